#include "event_report.h"

#include "conversions.h"

#include <array>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

// The report, offset by offset:
//   2        shown only in the frame text
//   3        high digit: the event type (0 to 15); low digit: the credential digit
//   4 to 6   the serial (or password, or fingerprint ID in 5 and 6)
//   7 to 12  hour, minute, second, day, month, year, each as its two hex digits
//   13       high digit: the receiver type; low digit: the CAN address minus one
//   14, 15   the unit: hundreds and the rest, in binary
//   16       the block: 0 to 25 are the letters A to Z, above that numbers from 1
//   17       flags: bit 7 weak battery, bits 5-4 the output minus one, bit 3 double
//            passage, bits 2-0 the doorman's key minus one
//   18       a modifier of the type's name
//
// Reports can come in floods, so decoding allocates nothing once the texts exist: the texts
// of the bytes that stand alone (13, 16, 17) are made once for all 256 values, the frame
// and the date are written in place, and every text is copied into a string whose storage
// is kept from one report to the next.
namespace brevast::protocol {

namespace {

constexpr std::array<std::string_view, 16> kEventNames = {
    "Dispositivo acionado",
    "Passagem",
    "Equipamento ligado",
    "Desperta porteiro",
    "Mudança de programação",
    "Acionamento portaria",
    "Acionamento PC",
    "Receptores não atualizados",
    "Tentativa de clonagem",
    "Pânico",
    "SD Card interno removido",
    "Restore efetuado",
    "Evento de receptor",
    "Backup automático",
    "Backup manual",
    "Porteiro eletrônico",
};

std::string_view receiverName(int receiverType)
{
    switch (receiverType) {
    case 1:
        return "Receptor TX";
    case 2:
        return "Receptor TAG Ativo";
    case 3:
        return "Receptor CT/CTW";
    case 6:
        return "Receptor TP/UHF";
    default:
        return "Desconhecido";
    }
}

enum class Action { Append, Replace };

struct Modifier {
    int type;
    std::uint8_t item; // offset 18
    Action action;
    std::string_view text;
};

constexpr std::array<Modifier, 16> kModifiers = {{
    {0, 0xAA, Action::Append, "(FH)"},
    {3, 0xFF, Action::Append, " N.A."},
    {4, 0x55, Action::Replace, "Tervane formatado"},
    {4, 0xFF, Action::Append, " HTML"},
    {5, 0xCC, Action::Replace, "Entrada digital (Receptor)"},
    {6, 0x37, Action::Replace, "Pânico remoto"},
    {6, 0xFF, Action::Replace, "Abertura automática"},
    {9, 0xFF, Action::Append, " N.A."},
    {10, 0xFF, Action::Replace, "SD Card interno cheio"},
    {11, 0x05, Action::Replace, "Restore BM concluído"},
    {12, 0x00, Action::Replace, "TAG sem vaga"},
    {12, 0xF9, Action::Replace, "Porta violada"},
    {12, 0xFA, Action::Replace, "Porta fechou"},
    {12, 0xFB, Action::Replace, "Porta abriu"},
    {12, 0xFE, Action::Replace, "Nível reservatório"},
    {12, 0xFF, Action::Replace, "Porta aberta"},
}};

// The event types that fill a field, one bit per type.
constexpr std::uint16_t typeSet(std::initializer_list<int> types)
{
    std::uint16_t set = 0;
    for (int type : types)
        set = static_cast<std::uint16_t>(set | 1u << type);
    return set;
}
constexpr std::uint16_t kSerialTypes = typeSet({0, 8, 9, 12, 15});
constexpr std::uint16_t kDeviceTypes = typeSet({0, 1, 5, 6, 8, 9, 12, 15});
constexpr std::uint16_t kDwellingTypes = typeSet({0, 8, 9});
constexpr std::uint16_t kOutputTypes = typeSet({0, 5, 6, 8, 9, 12, 15});
constexpr std::uint16_t kBatteryTypes = typeSet({0, 9});
constexpr int kPorterType = 5;  // its output text names the key too
constexpr int kPassageType = 1; // bit 3 of the flags makes it a double passage

bool among(std::uint16_t types, int type)
{
    return (types >> type & 1u) != 0;
}

constexpr std::size_t kTypeOffset = 3;
constexpr std::size_t kReceiverOffset = 13;
constexpr std::size_t kBlockOffset = 16;
constexpr std::size_t kFlagsOffset = 17;
constexpr std::size_t kModifierOffset = 18;

const Modifier* findModifier(int type, std::uint8_t item)
{
    for (const Modifier& m : kModifiers) {
        if (m.type == type && m.item == item)
            return &m;
    }
    return nullptr;
}

// --- Texts of one byte: each of the 256 values' text is made once ---------------------

// Byte 13: the receiver and its CAN address, "Receptor TX 2".
std::string deviceText(std::uint8_t item)
{
    return std::string(receiverName(item >> 4)) + " " + toDecimal((item & 0xF) + 1);
}

// Byte 16: "Bloco A" to "Bloco Z", then "Bloco 1" on.
std::string blockText(std::uint8_t block)
{
    if (block <= 25)
        return "Bloco " + std::string(1, static_cast<char>('A' + block));
    return "Bloco " + toDecimal(block - 25);
}

// Byte 17: the output, bits 5-4.
std::string outputText(std::uint8_t flags)
{
    return "Saída " + toDecimal((flags >> 4 & 0x3) + 1);
}

// Byte 17 of the doorman's panel: the output and the key, bits 2-0.
std::string porterOutputText(std::uint8_t flags)
{
    return outputText(flags) + " | Tecla " + toDecimal((flags & 0x7) + 1);
}

using ByteTexts = std::array<std::string, 256>;

ByteTexts textsOfEveryValue(std::string (*text)(std::uint8_t))
{
    ByteTexts texts;
    for (std::size_t value = 0; value < texts.size(); ++value)
        texts[value] = text(static_cast<std::uint8_t>(value));
    return texts;
}

const ByteTexts& deviceTexts()
{
    static const ByteTexts texts = textsOfEveryValue(deviceText);
    return texts;
}
const ByteTexts& blockTexts()
{
    static const ByteTexts texts = textsOfEveryValue(blockText);
    return texts;
}
const ByteTexts& outputTexts()
{
    static const ByteTexts texts = textsOfEveryValue(outputText);
    return texts;
}
const ByteTexts& porterOutputTexts()
{
    static const ByteTexts texts = textsOfEveryValue(porterOutputText);
    return texts;
}

// --- Texts put together ------------------------------------------------------------------

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The item of every byte value: its two hexadecimal digits.
constexpr std::array<std::array<char, 2>, 256> kItems = [] {
    std::array<std::array<char, 2>, 256> items{};
    for (std::size_t value = 0; value < items.size(); ++value)
        items[value] = {kHexDigits[value >> 4], kHexDigits[value & 0xF]};
    return items;
}();

// A byte item written at `at`; returns where the next goes.
char* putItem(char* at, std::uint8_t byte)
{
    std::memcpy(at, kItems[byte].data(), 2);
    return at + 2;
}

// The storage of a text whose length is known before it is written: from the second
// report on, the string has that length already and is overwritten in place.
char* overwrite(std::string& text, std::size_t length)
{
    if (text.size() != length)
        text.resize(length);
    return text.data();
}

// A short text of items and numbers, put together before it is copied into its string.
class Text {
public:
    static constexpr std::size_t kCapacity = 16;

    Text& digit(int value) { return add(kHexDigits[value & 0xF]); }
    Text& item(std::uint8_t byte) { return add(kItems[byte][0]).add(kItems[byte][1]); }
    // Decimal, zero-padded to at least `digits` digits.
    Text& decimal(unsigned value, std::size_t digits = 1)
    {
        char reversed[10];
        std::size_t n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (std::size_t pad = n; pad < digits; ++pad)
            add('0');
        while (n > 0)
            add(reversed[--n]);
        return *this;
    }
    void into(std::string& out) const { out.assign(m_text, m_size); }

private:
    Text& add(char c)
    {
        // Every text made here is a handful of characters; more would be a fault.
        if (m_size == kCapacity)
            throw std::length_error("event report text too long");
        m_text[m_size++] = c;
        return *this;
    }
    char m_text[kCapacity];
    std::size_t m_size = 0;
};

} // namespace

EventTexts decodeEventReport(const ByteItems& items)
{
    EventTexts out;
    decodeEventReport(items, out);
    return out;
}

void decodeEventReport(const ByteItems& items, EventTexts& out)
{
    // Up to the flags every item is needed; the modifier may be missing, which matches no
    // modifier. A missing item is an empty text, which converts to no number.
    if (items.size() <= kFlagsOffset)
        throw ConversionError({}, "hexadecimal");
    const auto byte = [&items](std::size_t offset) {
        return items.byte(offset);
    };
    const bool hasModifier = items.size() > kModifierOffset;
    const std::size_t last = hasModifier ? kModifierOffset : kFlagsOffset;

    const int type = byte(kTypeOffset) >> 4;
    const int credentialDigit = byte(kTypeOffset) & 0xF;
    const int receiver = byte(kReceiverOffset) >> 4;
    const std::uint8_t flags = byte(kFlagsOffset);

    // Item 2, a blank, then items 3 to 18 without separators.
    char* at = overwrite(out.frame, 2 + 1 + 2 * (last - kTypeOffset + 1));
    at = putItem(at, byte(2));
    *at++ = ' ';
    for (std::size_t k = kTypeOffset; k <= last; ++k)
        at = putItem(at, byte(k));

    // The type's name, what the credential adds to it, and what the flags or the
    // modifier make of that.
    std::string_view name = kEventNames[static_cast<std::size_t>(type)];
    std::string_view credential;
    std::string_view appended;

    if (among(kSerialTypes, type)) {
        Text serial;
        if (receiver == 1) {
            serial.digit(credentialDigit).item(byte(4)).item(byte(5)).item(byte(6));
        } else if (receiver == 3 && credentialDigit == 5) {
            credential = " (BM)";
            serial.decimal(unsigned(byte(5)) << 8 | byte(6), 4);
        } else if (receiver == 3 && credentialDigit == 7) {
            credential = " (SN)";
            serial.item(byte(4)).item(byte(5)).item(byte(6));
        } else {
            serial.item(byte(4)).item(byte(5)).item(byte(6));
        }
        serial.into(out.serial);
    } else {
        out.serial.assign(kNoValue);
    }

    // Day/month/year hour:minute:second, each its item's two digits.
    at = overwrite(out.dataHora, 17);
    at = putItem(at, byte(10));
    *at++ = '/';
    at = putItem(at, byte(11));
    *at++ = '/';
    at = putItem(at, byte(12));
    *at++ = ' ';
    at = putItem(at, byte(7));
    *at++ = ':';
    at = putItem(at, byte(8));
    *at++ = ':';
    putItem(at, byte(9));

    if (among(kDeviceTypes, type))
        out.disp.assign(deviceTexts()[byte(kReceiverOffset)]);
    else
        out.disp.assign(kNoValue);

    if (among(kDwellingTypes, type)) {
        Text unit;
        unit.decimal(unsigned(byte(14)) * 100 + byte(15));
        unit.into(out.unid);
        out.bloco.assign(blockTexts()[byte(kBlockOffset)]);
    } else {
        out.unid.assign(kNoValue);
        out.bloco.assign(kNoValue);
    }

    if (type == kPorterType)
        out.saida.assign(porterOutputTexts()[flags]);
    else if (among(kOutputTypes, type))
        out.saida.assign(outputTexts()[flags]);
    else
        out.saida.assign(kNoValue);

    const bool weakBattery = (flags & 0x80) != 0;
    if (among(kBatteryTypes, type) && (receiver == 1 || receiver == 2))
        out.bat.assign(weakBattery ? "Bateria FRACA" : "Bateria OK");
    else
        out.bat.assign(kNoValue);

    if (type == kPassageType && (flags & 0x08) != 0)
        name = "Dupla passagem";
    if (const Modifier* m = hasModifier ? findModifier(type, byte(kModifierOffset)) : nullptr) {
        if (m->action == Action::Append) {
            appended = m->text;
        } else {
            name = m->text;
            credential = {};
        }
    }
    out.tipo.assign(name);
    out.tipo.append(credential);
    out.tipo.append(appended);
}

} // namespace brevast::protocol
