// The rules of the registration page: the control states per type, the key classes, the
// upper-casing of the edits and the Wiegand converter. Input, read with InputReader: a type
// index (one signed byte), a key code (one number), a text of up to 40 characters for the
// edits, then the facility and the card texts (up to 12 bytes each).
//
// Invariants: an index outside the type list gets the state of the types without a counter,
// and every state agrees with the per-type rules; a key that passes as decimal passes as hex,
// control codes and digits always pass, and nothing else does; upper-casing keeps the length,
// keeps Latin-1 Latin-1, leaves no ASCII lower-case letter and is idempotent; the Wiegand
// padding only prepends zeros, and the serial is six hex digits, the facility modulo 256 and
// the card modulo 65536, or a conversion error when a text is not decimal digits.

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "protocol/conversions.h"
#include "registration/registration.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace brevast::registration;
using brevast::fuzz::InputReader;
using brevast::fuzz::isUtf8;
namespace protocol = brevast::protocol;

void checkTypeState(int index)
{
    const TypeState state = typeState(index);
    if (index < 0 || index > 5)
        FUZZ_CHECK(state == typeState(1));
    FUZZ_CHECK(state.serialMaxLength == serialMaxLength(index));
    FUZZ_CHECK(state.serialMaxLength == 6 || state.serialMaxLength == 7);
    FUZZ_CHECK(state.serialKeys == serialKeyClass(index));
    FUZZ_CHECK(state.counterKeys == counterKeyClass(index));
    FUZZ_CHECK(isUtf8(state.serialCaption) && isUtf8(state.counterCaption));
    FUZZ_CHECK(state.serialText.size() <= static_cast<std::size_t>(state.serialMaxLength));
    FUZZ_CHECK(state.counterText.size() <= static_cast<std::size_t>(kCounterMaxLength));
}

void checkKey(char16_t code)
{
    const bool decimal = keyPasses(KeyClass::Decimal, code);
    const bool hex = keyPasses(KeyClass::Hexadecimal, code);
    const bool control = code < 32;
    const bool digit = code >= u'0' && code <= u'9';
    const bool letter = (code >= u'A' && code <= u'F') || (code >= u'a' && code <= u'f');
    FUZZ_CHECK(decimal == (control || digit));
    FUZZ_CHECK(hex == (control || digit || letter));
}

void checkUpper(const std::u16string& text)
{
    const std::u16string shown = toEditUpper(text);
    FUZZ_CHECK(shown.size() == text.size());
    FUZZ_CHECK(toEditUpper(shown) == shown);
    for (std::size_t i = 0; i < text.size(); ++i) {
        FUZZ_CHECK(!(shown[i] >= u'a' && shown[i] <= u'z'));
        if (text[i] <= 0xFF)
            FUZZ_CHECK(shown[i] <= 0xFF);
        else
            FUZZ_CHECK(shown[i] == text[i]);
    }
}

bool isDecimal(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The value of decimal digits modulo m, summed from the right with powers of ten: not the
// way the converter computes it.
std::uint32_t moduloOf(std::string_view digits, std::uint32_t m)
{
    std::uint32_t sum = 0;
    std::uint32_t power = 1 % m;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum = (sum + static_cast<std::uint32_t>(*it - '0') * power) % m;
        power = power * 10u % m;
    }
    return sum;
}

void checkPadding(const std::string& text, const std::string& padded, std::size_t width)
{
    FUZZ_CHECK(padded.size() == std::max(text.size(), width));
    FUZZ_CHECK(padded.compare(padded.size() - text.size(), text.size(), text) == 0);
    FUZZ_CHECK(padded.find_first_not_of('0') >= padded.size() - text.size());
}

void checkWiegand(const std::string& facility, const std::string& card)
{
    const std::string paddedFacility = padWiegandFacility(facility);
    const std::string paddedCard = padWiegandCard(card);
    checkPadding(facility, paddedFacility, kWiegandFacilityMaxLength);
    checkPadding(card, paddedCard, kWiegandCardMaxLength);

    const bool decimal = isDecimal(paddedFacility) && isDecimal(paddedCard);
    try {
        const std::string serial = wiegandSerial(paddedFacility, paddedCard);
        FUZZ_CHECK(decimal);
        FUZZ_CHECK(serial == protocol::toHex(moduloOf(paddedFacility, 0x100), 2) +
                                 protocol::toHex(moduloOf(paddedCard, 0x10000), 4));
    } catch (const protocol::ConversionError&) {
        FUZZ_CHECK(!decimal);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    InputReader in({data, size});
    checkTypeState(static_cast<std::int8_t>(in.byte()));
    checkKey(static_cast<char16_t>(in.word()));
    checkUpper(in.text16(40));
    const std::string facility = in.text(12);
    const std::string card = in.text(12);
    checkWiegand(facility, card);
    return 0;
}
