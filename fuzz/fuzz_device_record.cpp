// The device record text: its decoding into the texts of the device list, its delete key and
// the vehicle code tables. Input: any text, taken as it is; and, when it has 39 bytes or
// more, those bytes written as a record text (in lower case when byte 39 is odd), so every
// value of every field is reached.
//
// Invariants: a text is refused (RecordError) exactly when it is not 78 hex digits, and a code
// exactly when it is not hex (ConversionError); no other error escapes; a record decodes to
// UTF-8 texts that agree with its bytes, the same in either case; its delete key is 78
// uppercase digits that keep the identifying fields and zero the rest.

#include "fuzz_check.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/records.h"

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace brevast::protocol;
using brevast::fuzz::isUtf8;

std::array<std::string, 11> textsOf(const RecordTexts& t)
{
    return {t.tipo, t.serial, t.conta, t.unid, t.bloco,  t.grupo,
            t.hab,  t.label,  t.acion, t.bat,  t.veiculo};
}

template <class Call> bool refused(Call&& call)
{
    try {
        call();
        return false;
    } catch (const RecordError&) {
        return true;
    }
}

std::size_t codePoints(std::string_view utf8)
{
    std::size_t count = 0;
    for (char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

bool isUpperHex(std::string_view text)
{
    return isHexText(text) && text.find_first_of("abcdef") == std::string_view::npos;
}

void checkCodes(std::string_view text)
{
    bool brandRefused = false;
    bool colourRefused = false;
    try {
        FUZZ_CHECK(!MarcaVeiculo(text).empty());
    } catch (const ConversionError&) {
        brandRefused = true;
    }
    try {
        FUZZ_CHECK(!CorVeiculo(text).empty());
    } catch (const ConversionError&) {
        colourRefused = true;
    }
    FUZZ_CHECK(brandRefused == !isHexText(text) && colourRefused == !isHexText(text));
}

void checkRecord(std::span<const std::uint8_t> bytes, bool lowerCase)
{
    std::string record = toFrameText(bytes);
    FUZZ_CHECK(isRecordText(record));
    if (lowerCase) {
        for (char& c : record)
            c = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    }

    const RecordTexts texts = decodeRecord(record);
    for (const std::string& text : textsOf(texts))
        FUZZ_CHECK(isUtf8(text));
    FUZZ_CHECK(textsOf(decodeRecord(toFrameText(bytes))) == textsOf(texts));

    FUZZ_CHECK(!texts.tipo.empty());
    FUZZ_CHECK(texts.unid == std::to_string(bytes[6] * 100 + bytes[7]));
    FUZZ_CHECK(texts.grupo == std::to_string(bytes[9]));
    std::size_t receivers = 0;
    for (int bit = 0; bit < 8; ++bit)
        receivers += (bytes[10] >> bit) & 1u;
    std::size_t shown = 0;
    for (char c : texts.hab)
        shown += c == ' ' ? 1 : 0;
    FUZZ_CHECK(shown == receivers);
    FUZZ_CHECK(codePoints(texts.label) == kLabelLength);
    if (bytes[30] == kNoVehicleBrand)
        FUZZ_CHECK(texts.veiculo == "SEM VEICULO");

    const std::string key = deleteKey(record);
    FUZZ_CHECK(isRecordText(key) && isUpperHex(key));
    const std::string upper = toFrameText(bytes);
    std::size_t kept = 8;
    if (upper[0] == '5') {
        FUZZ_CHECK(key.substr(0, 12) == "53000000" + upper.substr(8, 4));
        kept = 12;
    } else if (upper[0] == '7') {
        FUZZ_CHECK(key.substr(0, 16) == "73" + upper.substr(2, 6) + "0000" + upper.substr(12, 4));
        kept = 16;
    } else {
        FUZZ_CHECK(key.substr(0, 8) == upper.substr(0, 8));
    }
    FUZZ_CHECK(key.find_first_not_of('0', kept) == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const bool valid = isRecordText(text);
    FUZZ_CHECK(refused([&] { decodeRecord(text); }) == !valid);
    FUZZ_CHECK(refused([&] { deleteKey(text); }) == !valid);
    checkCodes(text);

    if (size >= kRecordBytes) {
        const std::span<const std::uint8_t> bytes(data, kRecordBytes);
        checkRecord(bytes, size > kRecordBytes && (data[kRecordBytes] & 1u) != 0);
    }
    return 0;
}
