#include "event_report.h"

#include "conversions.h"

#include <array>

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
namespace brevast::protocol {

namespace {

std::string_view receiverName(int receiverType)
{
    for (const ReceiverName& r : kReceiverNames) {
        if (r.type == receiverType)
            return r.name;
    }
    return kUnknownReceiver;
}

template <std::size_t N> bool among(int type, const std::array<int, N>& types)
{
    for (int t : types) {
        if (t == type)
            return true;
    }
    return false;
}

constexpr std::size_t kTypeOffset = 3;
constexpr std::size_t kTimeOffset = 7;
constexpr std::size_t kUnitOffset = 14;
constexpr std::size_t kFlagsOffset = 17;
constexpr std::size_t kModifierOffset = 18;

// The types that name a dwelling (unit and block).
bool namesDwelling(int type)
{
    return among(type, kTypesWithUnit);
}

// Two decimal digits as the central writes them (0x26 for 26); nothing for a hex digit.
std::optional<int> decimalDigits(std::uint8_t item)
{
    if ((item >> 4) > 9 || (item & 0xF) > 9)
        return std::nullopt;
    return (item >> 4) * 10 + (item & 0xF);
}

std::optional<std::string> isoDateTime(std::span<const std::uint8_t, 6> items)
{
    int v[6] = {};
    for (std::size_t i = 0; i < 6; ++i) {
        const std::optional<int> value = decimalDigits(items[i]);
        if (!value)
            return std::nullopt;
        v[i] = *value;
    }
    const int hour = v[0], minute = v[1], second = v[2], day = v[3], month = v[4];
    const int year = 2000 + v[5];
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (hour > 23 || minute > 59 || second > 59 || month < 1 || month > 12 || day < 1 ||
        day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    const auto two = [](int value) {
        return toDecimal(value, 2);
    };
    return std::to_string(year) + "-" + two(month) + "-" + two(day) + "T" + two(hour) + ":" +
           two(minute) + ":" + two(second);
}

} // namespace

EventTexts decodeEventReport(const ByteItems& items)
{
    // Up to the flags every item is needed; the modifier may be missing, which matches no
    // modifier. A missing item is an empty text, which converts to no number.
    if (items.size() <= kFlagsOffset)
        throw ConversionError({}, "hexadecimal");

    EventTexts out;
    const int type = items.byte(kTypeOffset) >> 4;
    const int credentialDigit = items.byte(kTypeOffset) & 0xF;
    const int receiver = items.byte(13) >> 4;
    const std::uint8_t flags = items.byte(kFlagsOffset);

    out.frame = items.item(2) + " " + items.join(3, kModifierOffset);
    out.tipo = kEventNames[static_cast<std::size_t>(type)];

    // The serial comes before the rest so that " (BM)" and " (SN)" sit right after the type
    // name; the double passage and the modifiers below then build on that text.
    if (among(type, kTypesWithSerial)) {
        if (receiver == 1) {
            out.serial = items.item(3).substr(1) + items.join(4, 6);
        } else if (receiver == 3 && credentialDigit == 5) {
            out.tipo += " (BM)";
            out.serial = toDecimal(items.byte(5) << 8 | items.byte(6), 4);
        } else if (receiver == 3 && credentialDigit == 7) {
            out.tipo += " (SN)";
            out.serial = items.join(4, 6);
        } else {
            out.serial = items.join(4, 6);
        }
    } else {
        out.serial = kNoValue;
    }

    out.dataHora = items.item(10) + "/" + items.item(11) + "/" + items.item(12) + " " +
                   items.item(7) + ":" + items.item(8) + ":" + items.item(9);

    if (among(type, kTypesWithDevice))
        out.disp =
            std::string(receiverName(receiver)) + " " + toDecimal((items.byte(13) & 0xF) + 1);
    else
        out.disp = kNoValue;

    if (namesDwelling(type)) {
        out.unid = toDecimal(items.byte(kUnitOffset) * 100 + items.byte(kUnitOffset + 1));
        const int block = items.byte(16);
        out.bloco = block <= 25 ? "Bloco " + std::string(1, static_cast<char>('A' + block))
                                : "Bloco " + toDecimal(block - 25);
    } else {
        out.unid = kNoValue;
        out.bloco = kNoValue;
    }

    if (among(type, kTypesWithOutput))
        out.saida = "Saída " + toDecimal((flags >> 4 & 0x3) + 1);
    else
        out.saida = kNoValue;
    if (type == 5)
        out.saida += " | Tecla " + toDecimal((flags & 0x7) + 1);

    if (among(type, kTypesWithBattery) && (receiver == 1 || receiver == 2))
        out.bat = (flags & 0x80) == 0 ? "Bateria OK" : "Bateria FRACA";
    else
        out.bat = kNoValue;

    if (type == 1 && (flags & 0x08) != 0)
        out.tipo = "Dupla passagem";

    if (items.size() > kModifierOffset) {
        for (const EventModifier& m : kEventModifiers) {
            if (m.type == type && m.item == items.byte(kModifierOffset)) {
                if (m.replaces)
                    out.tipo = m.text;
                else
                    out.tipo += m.text;
                break;
            }
        }
    }
    return out;
}

EventNumbers eventNumbers(std::span<const std::uint8_t> report)
{
    EventNumbers out;
    if (report.size() <= kTypeOffset)
        return out;
    const int type = report[kTypeOffset] >> 4;
    out.type = type;
    if (report.size() >= kTimeOffset + 6)
        out.dateTime = isoDateTime(report.subspan(kTimeOffset).first<6>());
    if (namesDwelling(type) && report.size() >= kUnitOffset + 2)
        out.unit = report[kUnitOffset] * 100 + report[kUnitOffset + 1];
    return out;
}

} // namespace brevast::protocol
