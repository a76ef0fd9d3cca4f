#include "registration.h"

#include "protocol/conversions.h"

#include <cstdint>

namespace brevast::registration {

namespace {

namespace p = brevast::protocol;

constexpr std::string_view kInvalidType = "Tipo de dispositivo inválido!";
constexpr std::string_view kInvalidId = "Campo ID inválido!";
constexpr std::string_view kInvalidCounter = "Campo Contador inválido!";
constexpr std::uint64_t kMaxFingerprintId = 65535;

bool isDecimalText(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// The value is non-zero exactly when some digit is; testing the digits avoids the
// 32-bit wrap that would make a long text of digits read as 0.
bool hasNonZeroDigit(std::string_view text)
{
    return text.find_first_not_of('0') != std::string_view::npos;
}

// The register button's validity test: a text that does not read as a number counts as 0.
bool readsAsNonZeroHex(std::string_view text)
{
    return p::isHexText(text) && hasNonZeroDigit(text);
}

bool readsAsNonZeroDecimal(std::string_view text)
{
    return isDecimalText(text) && hasNonZeroDigit(text);
}

// Decimal digits to their value modulo `modulus`, exact for any number of digits.
std::uint32_t decimalModulo(std::string_view text, std::uint32_t modulus)
{
    if (!isDecimalText(text))
        throw p::ConversionError(std::string(text), "decimal");
    std::uint32_t value = 0;
    for (char c : text)
        value = (value * 10u + static_cast<std::uint32_t>(c - '0')) % modulus;
    return value;
}

bool isAsciiDigit(char16_t code)
{
    return code >= u'0' && code <= u'9';
}

// An edit's text as it holds it: letters upper case, cut to its typing limit where it has one.
std::u16string heldText(std::u16string_view typed, std::size_t limit = std::u16string::npos)
{
    std::u16string held = toEditUpper(typed);
    if (held.size() > limit)
        held.resize(limit);
    return held;
}

// Serial and counter hold hex or decimal digits; anything else reaches the validity test as
// a character it refuses.
std::u16string u16(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string asciiText(std::u16string_view text)
{
    std::string ascii;
    ascii.reserve(text.size());
    for (char16_t c : text)
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
    return ascii;
}

} // namespace

bool keyPasses(KeyClass keys, char16_t code)
{
    if (code < 32)
        return true;
    if (isAsciiDigit(code))
        return true;
    if (keys == KeyClass::Decimal)
        return false;
    return (code >= u'A' && code <= u'F') || (code >= u'a' && code <= u'f');
}

KeyClass serialKeyClass(int typeIndex)
{
    return p::CodigoTipo(typeIndex) == "07" ? KeyClass::Decimal : KeyClass::Hexadecimal;
}

KeyClass counterKeyClass(int typeIndex)
{
    return p::CodigoTipo(typeIndex) == "05" ? KeyClass::Decimal : KeyClass::Hexadecimal;
}

int serialMaxLength(int typeIndex)
{
    return p::CodigoTipo(typeIndex) == "01" ? 7 : 6;
}

std::optional<std::string> serialLengthProblem(int typeIndex, std::string_view serial)
{
    const int limit = serialMaxLength(typeIndex);
    if (serial.size() <= static_cast<std::size_t>(limit))
        return std::nullopt;
    return "O serial aceita no máximo " + std::to_string(limit) + " caracteres!";
}

std::string blockEntry(int index)
{
    if (index < 26)
        return std::string(1, static_cast<char>('A' + index));
    return std::to_string(index - 25);
}

TypeState typeState(int typeIndex)
{
    // Every change starts from the same state and discards what was typed.
    TypeState s;
    s.serialCaption = "Serial (hexa):";
    s.serialLabelEnabled = true;
    s.serialText.clear();
    s.serialEnabled = true;
    s.serialMaxLength = 6;
    s.counterCaption = "Contador (hexa):";
    s.counterLabelEnabled = true;
    s.counterText.clear();
    s.counterEnabled = true;
    s.idVagoEnabled = false;
    s.convWieEnabled = true;
    s.vincularEnabled = false;

    const std::string code = p::CodigoTipo(typeIndex);
    if (code == "01") {
        s.serialMaxLength = 7;
        s.convWieEnabled = false;
    } else if (code == "05") {
        // A fingerprint is named by its ID alone; the serial is fixed.
        s.serialLabelEnabled = false;
        s.serialText = "000000";
        s.serialEnabled = false;
        s.counterCaption = "ID (dec):";
        s.idVagoEnabled = true;
        s.convWieEnabled = false;
        s.vincularEnabled = true;
    } else if (code == "07") {
        s.serialCaption = "Senha (dec):";
        s.counterLabelEnabled = false;
        s.counterText = "0000";
        s.counterEnabled = false;
        s.convWieEnabled = false;
    } else {
        s.counterLabelEnabled = false;
        s.counterText = "0000";
        s.counterEnabled = false;
    }
    s.serialKeys = serialKeyClass(typeIndex);
    s.counterKeys = counterKeyClass(typeIndex);
    return s;
}

std::u16string toEditUpper(std::u16string_view text)
{
    std::u16string out(text);
    for (char16_t& c : out) {
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 0x20);
        // à to þ, except ÷; ß and ÿ have no single Latin-1 capital, µ's lies outside.
        else if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            c = static_cast<char16_t>(c - 0x20);
    }
    return out;
}

std::string padWiegandFacility(std::string text)
{
    return p::padLeft(std::move(text), kWiegandFacilityMaxLength);
}

std::string padWiegandCard(std::string text)
{
    return p::padLeft(std::move(text), kWiegandCardMaxLength);
}

std::string wiegandSerial(std::string_view paddedFacility, std::string_view paddedCard)
{
    const std::uint32_t facility = decimalModulo(paddedFacility, 0x100);
    const std::uint32_t card = decimalModulo(paddedCard, 0x10000);
    return p::toHex(facility, 2) + p::toHex(card, 4);
}

WiegandConversion convertWiegand(std::string_view facility, std::string_view card)
{
    const auto problem = [](std::string_view caption, std::string_view text, int limit) {
        if (!isDecimalText(text))
            return std::string(caption) + " aceita apenas dígitos decimais: \"" +
                   std::string(text) + "\"";
        if (text.size() > static_cast<std::size_t>(limit))
            return std::string(caption) + " aceita no máximo " + std::to_string(limit) +
                   " dígitos: \"" + std::string(text) + "\"";
        return std::string();
    };
    WiegandConversion c;
    c.problem = problem("A facilidade", facility, kWiegandFacilityMaxLength);
    if (c.problem.empty())
        c.problem = problem("O cartão", card, kWiegandCardMaxLength);
    if (c.problem.empty())
        c.serial = wiegandSerial(padWiegandFacility(std::string(facility)),
                                 padWiegandCard(std::string(card)));
    return c;
}

Registration prepareRegistration(protocol::RecordInputs inputs)
{
    Registration r;
    const int maxSerial = serialMaxLength(inputs.typeIndex);
    r.serial = p::padLeft(std::move(inputs.serial), static_cast<std::size_t>(maxSerial));
    r.counter = p::padLeft(std::move(inputs.counter), kCounterMaxLength);

    const std::string code = p::CodigoTipo(inputs.typeIndex);
    if (code.empty()) {
        r.problem = kInvalidType;
        return r;
    }
    const bool fingerprint = code == "05";

    const bool valid = fingerprint ? readsAsNonZeroDecimal(r.counter) : readsAsNonZeroHex(r.serial);
    if (!valid) {
        r.problem = kInvalidField;
        return r;
    }

    // Texts the edits' limits and filters would have kept out (pasted, reported by the
    // central, or given on the command line) and that have no place in the record.
    if (std::optional<std::string> tooLong = serialLengthProblem(inputs.typeIndex, r.serial)) {
        r.problem = std::move(*tooLong);
        return r;
    }
    if (fingerprint) {
        if (!p::isHexText(r.serial)) {
            r.problem = kInvalidField;
            return r;
        }
        std::uint64_t id = 0;
        p::readDecimal(r.counter, id); // decimal digits: the validity test passed
        if (id > kMaxFingerprintId) {
            r.problem = kInvalidId;
            return r;
        }
    } else if (r.counter.size() > static_cast<std::size_t>(kCounterMaxLength) ||
               !p::isHexText(r.counter)) {
        r.problem = kInvalidCounter;
        return r;
    }

    inputs.serial = r.serial;
    inputs.counter = r.counter;
    try {
        r.record = p::buildRecord(inputs);
    } catch (const p::RecordError& e) {
        r.problem = e.what();
    }
    return r;
}

Registration registerTyped(const Typed& typed)
{
    const TypeState state = typeState(typed.typeIndex);
    p::RecordInputs inputs;
    inputs.typeIndex = typed.typeIndex;
    inputs.serial = asciiText(heldText(typed.serial.value_or(u16(state.serialText))));
    inputs.counter = asciiText(heldText(typed.counter.value_or(u16(state.counterText))));
    inputs.unit = typed.unit;
    inputs.block = typed.block;
    inputs.group = typed.group;
    inputs.receivers = typed.receivers;
    inputs.label = heldText(typed.label, kLabelMaxLength);
    inputs.plate = heldText(typed.plate, kPlateMaxLength);
    inputs.brand = typed.brand;
    inputs.color = typed.color;
    // The serial edit's typing limit: a longer serial is not what the edit can hold.
    if (std::optional<std::string> tooLong = serialLengthProblem(inputs.typeIndex, inputs.serial)) {
        Registration r;
        r.serial = inputs.serial;
        r.counter = inputs.counter;
        r.problem = std::move(*tooLong);
        return r;
    }
    return prepareRegistration(std::move(inputs));
}

} // namespace brevast::registration
