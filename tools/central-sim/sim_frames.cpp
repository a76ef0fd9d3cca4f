/*
 * Builds the frames the simulator sends, each starting with 0x00 and a command byte and ending in
 * a checksum that sealed() computes over the bytes before it. Event reports have a fixed size and
 * are filled in place, then closed by seal(), while the other frames are appended field by field.
 * Sample events and finger templates depend only on their arguments, so the same call gives the
 * same bytes.
 */
#include "sim_frames.h"

#include "protocol/commands.h"
#include "protocol/conversions.h"
#include "protocol/frame.h"

#include <array>
#include <span>
#include <vector>

namespace brevast::sim {

namespace p = brevast::protocol;

namespace {

std::uint8_t byteOf(int value)
{
    return static_cast<std::uint8_t>(value & 0xFF);
}

// A 20-byte event report with the date and time fields filled; the rest is the caller's.
QByteArray stampedReport(const QDateTime& when)
{
    // The last of the 20 bytes is the place of the checksum, filled later by seal(). Fields left
    // alone stay zero.
    QByteArray report(20, '\0');
    report[1] = static_cast<char>(p::codeOf(p::Command::EventReport));
    const QTime time = when.time();
    const QDate date = when.date();
    report[7] = static_cast<char>(toBcd(time.hour()));
    report[8] = static_cast<char>(toBcd(time.minute()));
    report[9] = static_cast<char>(toBcd(time.second()));
    report[10] = static_cast<char>(toBcd(date.day()));
    report[11] = static_cast<char>(toBcd(date.month()));
    report[12] = static_cast<char>(toBcd(date.year() % 100));
    return report;
}

void seal(QByteArray& frame)
{
    frame[frame.size() - 1] = 0;
    // The placeholder byte is cut off before sealed() sums and appends, so the length stays the
    // same and the placeholder is not counted.
    frame = sealed(frame.left(frame.size() - 1));
}

// Hexadecimal digits only, zeros put in front up to `digits`; nothing when the text is
// longer or holds anything else.
std::optional<std::vector<std::uint8_t>> hexBytes(const QString& text, int digits)
{
    // Empty text is accepted and gives all zeros. Each element of the result is one digit, not a
    // byte: "1A2" with four digits gives 0, 1, 10, 2.
    if (text.size() > digits)
        return std::nullopt;
    const std::string padded = p::padLeft(text.toStdString(), static_cast<std::size_t>(digits));
    if (!text.isEmpty() && !p::isHexText(text.toStdString()))
        return std::nullopt;
    std::vector<std::uint8_t> nibbles;
    for (char c : padded)
        nibbles.push_back(static_cast<std::uint8_t>(p::HexToInt(std::string_view(&c, 1))));
    return nibbles;
}

class XorShift32 {
public:
    // State zero would yield zero for ever, so it is replaced by a fixed seed.
    explicit XorShift32(std::uint32_t seed) : m_state(seed != 0 ? seed : 0x6D2B79F5u) {}
    std::uint32_t next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    std::uint8_t nextByte() { return static_cast<std::uint8_t>(next() >> 24); }

private:
    std::uint32_t m_state;
};

// What one event type puts into its report. sampleEventReport leaves the bits of a false field at
// zero and takes the modifiers in turn, so the list must not be empty.
struct EventShape {
    bool serial;
    bool receiver;
    bool dwelling;
    bool output;
    std::vector<std::uint8_t> modifiers; // the first one is "no modifier"
};

// Which fields each event type carries, and the modifier bytes it knows.
const std::array<EventShape, 16>& eventShapes()
{
    // The position is the event type, so the order of the rows matters.
    static const std::array<EventShape, 16> shapes = {{
        {true, true, true, true, {0x01, 0xAA}},                                // 0
        {false, true, false, false, {0x01}},                                   // 1
        {false, false, false, false, {0x01}},                                  // 2
        {false, false, false, false, {0x01, 0xFF}},                            // 3
        {false, false, false, false, {0x01, 0x55, 0xFF}},                      // 4
        {false, true, false, true, {0x01, 0xCC}},                              // 5
        {false, true, false, true, {0x01, 0x37, 0xFF}},                        // 6
        {false, false, false, false, {0x01}},                                  // 7
        {true, true, true, true, {0x01}},                                      // 8
        {true, true, true, true, {0x01, 0xFF}},                                // 9
        {false, false, false, false, {0x01, 0xFF}},                            // 10
        {false, false, false, false, {0x01, 0x05}},                            // 11
        {true, true, false, true, {0x01, 0x00, 0xF9, 0xFA, 0xFB, 0xFE, 0xFF}}, // 12
        {false, false, false, false, {0x01}},                                  // 13
        {false, false, false, false, {0x01}},                                  // 14
        {true, true, false, true, {0x01}},                                     // 15
    }};
    return shapes;
}

} // namespace

QByteArray sealed(QByteArray withoutChecksum)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(withoutChecksum.constData());
    const std::uint8_t sum =
        p::checksum(std::span(data, static_cast<std::size_t>(withoutChecksum.size())));
    withoutChecksum.append(static_cast<char>(sum));
    return withoutChecksum;
}

std::uint8_t toBcd(int value)
{
    // The second remainder brings negative values into 0 to 99: -3 becomes 97. Hundreds are lost:
    // 1234 gives 0x34.
    const int v = ((value % 100) + 100) % 100;
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

std::optional<int> fromBcd(std::uint8_t byte)
{
    // A half above 9 is no decimal digit: 0x59 gives 59, 0x5A gives nothing.
    const int high = byte >> 4;
    const int low = byte & 0x0F;
    if (high > 9 || low > 9)
        return std::nullopt;
    return high * 10 + low;
}

QByteArray clockAnswer(const QDateTime& when)
{
    const QDate date = when.date();
    const QTime time = when.time();
    QByteArray frame;
    frame.append('\0');
    frame.append(static_cast<char>(p::codeOf(p::Command::ReadClock)));
    // Date before time here, the reverse of the event report.
    for (int field :
         {date.day(), date.month(), date.year() % 100, time.hour(), time.minute(), time.second()})
        frame.append(static_cast<char>(toBcd(field)));
    return sealed(frame);
}

QByteArray relayEventReport(int receiverType, int can, int relay, const QDateTime& when)
{
    QByteArray report = stampedReport(when);
    report[3] = static_cast<char>(0x60);
    report[13] = static_cast<char>(byteOf((receiverType & 0x0F) << 4 | (can & 0x0F)));
    // Relays count from 1 and the field from 0: relay 3 gives 0x20. Only two bits are kept, so
    // relay 5 would look like relay 1.
    report[17] = static_cast<char>(byteOf(((relay - 1) & 0x03) << 4));
    seal(report);
    return report;
}

QByteArray sampleEventReport(int sequence, const QDateTime& when)
{
    static constexpr std::array<int, 4> kReceiverTypes = {1, 2, 3, 6};
    const int seq = sequence < 0 ? -sequence : sequence;
    // The type changes with every report and the round after 16 of them: sequence 37 gives type 5,
    // round 2 and receiver type 6.
    const int type = seq % 16;
    const int round = seq / 16;
    const EventShape& shape = eventShapes()[static_cast<std::size_t>(type)];
    const int receiver = kReceiverTypes[static_cast<std::size_t>((round + type) % 4)];

    QByteArray report = stampedReport(when);
    report[2] = 0x01;
    int lowDigit = 0;
    if (shape.serial) {
        // The formula of DeviceMemory::generated, so the serial equals the one computed there for
        // index seq. Unsigned arithmetic may wrap, which leaves the 24 bits that are sent
        // unaffected.
        const auto serial = static_cast<std::uint32_t>(seq) * 0x5BD1E9u + 0x2A61F3u;
        report[4] = static_cast<char>(byteOf(static_cast<int>(serial >> 16)));
        report[5] = static_cast<char>(byteOf(static_cast<int>(serial >> 8)));
        report[6] = static_cast<char>(byteOf(static_cast<int>(serial)));
        if (receiver == 1) {
            lowDigit = 1 + round % 9;
        } else if (receiver == 3) {
            // Card readers also report fingerprints (an ID) and passwords (decimal digits).
            static constexpr std::array<int, 3> kCredential = {0, 5, 7};
            // For 5 and 7 the serial written above is replaced; for 0 it stays.
            lowDigit = kCredential[static_cast<std::size_t>(round % 3)];
            if (lowDigit == 5) {
                const int id = 1 + seq % 250;
                report[4] = 0;
                report[5] = static_cast<char>(byteOf(id >> 8));
                report[6] = static_cast<char>(byteOf(id));
            } else if (lowDigit == 7) {
                // toBcd keeps the last two digits of each quotient: sequence 12320 gives 0x01,
                // 0x23, 0x20.
                report[4] = static_cast<char>(toBcd(seq / 10000));
                report[5] = static_cast<char>(toBcd(seq / 100));
                report[6] = static_cast<char>(toBcd(seq));
            }
        }
    }
    report[3] = static_cast<char>(byteOf(type << 4 | lowDigit));
    if (shape.receiver)
        report[13] = static_cast<char>(byteOf(receiver << 4 | seq % 8));
    if (shape.dwelling) {
        // Split into hundreds and rest so that each fits a byte: sequence 8 gives unit 901, stored
        // as 9 and 1.
        const int unit = 100 * (1 + seq % 12) + 1 + seq % 4;
        report[14] = static_cast<char>(byteOf(unit / 100));
        report[15] = static_cast<char>(byteOf(unit % 100));
        report[16] = static_cast<char>(byteOf(seq % 30));
    }
    // Several fields share this byte. Sequence 5 shows three: output 1 gives 0x10, the battery bit
    // 0x80 and the key 5, together 0x95.
    int flags = 0;
    if (shape.output)
        flags |= (seq % 4) << 4;
    if (seq % 5 == 0)
        flags |= 0x80; // weak battery now and then
    if (type == 1 && round % 2 == 1)
        flags |= 0x08; // double passage
    if (type == 5)
        flags |= seq % 8; // key of the doorman's panel
    report[17] = static_cast<char>(byteOf(flags));
    // Round 0 takes the first modifier, later rounds the others in turn: type 4 gives 0x01, 0x55,
    // 0xFF and then 0x01 again.
    report[18] = static_cast<char>(
        shape.modifiers[static_cast<std::size_t>(round) % shape.modifiers.size()]);
    seal(report);
    return report;
}

std::optional<QByteArray> presented42(std::uint8_t type, const QString& serial,
                                      const QString& counter)
{
    // Type 1 has an odd digit count, so its first digit gets a byte of its own and the rest pair
    // up: "1A2B3C4" gives 01 A2 B3 C4. For other types that byte is zero, which keeps the frame
    // length equal.
    const int serialDigits = type == 1 ? 7 : 6;
    const auto serialNibbles = hexBytes(serial, serialDigits);
    const auto counterNibbles = hexBytes(counter, 4);
    if (!serialNibbles || !counterNibbles)
        return std::nullopt;
    const auto& s = *serialNibbles;
    const auto& c = *counterNibbles;
    const std::size_t first = type == 1 ? 1 : 0;
    QByteArray frame;
    frame.append('\0');
    frame.append(static_cast<char>(p::codeOf(p::Command::PresentedDevice42)));
    frame.append(static_cast<char>(type));
    frame.append(static_cast<char>(type == 1 ? s[0] : 0));
    for (std::size_t i = first; i < s.size(); i += 2)
        frame.append(static_cast<char>(s[i] << 4 | s[i + 1]));
    frame.append(static_cast<char>(c[0] << 4 | c[1]));
    frame.append(static_cast<char>(c[2] << 4 | c[3]));
    frame.append('\0');
    return sealed(frame);
}

std::optional<QByteArray> presented46(std::uint8_t type, const QString& serial)
{
    // Shorter serials get zeros in front and longer ones give no frame: "2B3" is sent as 00 02 B3.
    const auto nibbles = hexBytes(serial, 6);
    if (!nibbles)
        return std::nullopt;
    const auto& s = *nibbles;
    QByteArray frame;
    frame.append('\0');
    frame.append(static_cast<char>(p::codeOf(p::Command::PresentedDevice46)));
    frame.append(static_cast<char>(type));
    frame.append(2, '\0');
    for (std::size_t i = 0; i < s.size(); i += 2)
        frame.append(static_cast<char>(s[i] << 4 | s[i + 1]));
    frame.append('\0');
    return sealed(frame);
}

QByteArray fingerTemplate(std::uint16_t finger, std::uint8_t variant)
{
    QByteArray tpl(kTemplateBytes, '\0');
    tpl[0] = static_cast<char>(kTemplateMarker);
    tpl[1] = static_cast<char>(finger >> 8);
    tpl[2] = static_cast<char>(finger & 0xFF);
    tpl[3] = static_cast<char>(variant);

    // Seeded by the finger alone, so every variant starts from the same features.
    XorShift32 features(finger * 2654435761u ^ 0x9E3779B9u);
    for (int i = 0; i < kTemplateFeatures; ++i)
        tpl[4 + i] = static_cast<char>(features.nextByte());
    if (variant == 0)
        return tpl;

    // The same positions for every variant of a finger, so any two captures of it differ
    // in at most kChangedFeatures places.
    XorShift32 positions((finger + 1u) * 0x85EBCA6Bu ^ 0xC2B2AE35u);
    std::array<bool, kTemplateFeatures> chosen{};
    XorShift32 values(finger * 2654435761u ^ variant * 0x27D4EB2Fu ^ 0x165667B1u);
    // Only a new position counts, so exactly kChangedFeatures different places change. The loop
    // can end only if that is not more than kTemplateFeatures.
    for (int changed = 0; changed < kChangedFeatures;) {
        const auto at = static_cast<std::size_t>(positions.next() % kTemplateFeatures);
        if (chosen[at])
            continue;
        chosen[at] = true;
        ++changed;
        // Between 1 and 255, never 0, so the XOR really changes the byte.
        const auto delta = static_cast<std::uint8_t>(1 + values.next() % 255);
        const int index = 4 + static_cast<int>(at);
        tpl[index] = static_cast<char>(static_cast<std::uint8_t>(tpl[index]) ^ delta);
    }
    return tpl;
}

QByteArray captureTemplateAnswer(std::uint16_t finger, std::uint8_t variant)
{
    QByteArray frame;
    frame.append('\0');
    frame.append(static_cast<char>(p::codeOf(p::Command::Capture)));
    frame.append(2, '\0');
    frame.append(fingerTemplate(finger, variant));
    return sealed(frame);
}

QByteArray captureRegisteredAnswer(std::uint16_t id)
{
    QByteArray frame;
    frame.append('\0');
    frame.append(static_cast<char>(p::codeOf(p::Command::Capture)));
    frame.append(2, '\0');
    // The two-byte ID stands where captureTemplateAnswer puts the template, so the two answers
    // differ in length.
    frame.append(static_cast<char>(id >> 8));
    frame.append(static_cast<char>(id & 0xFF));
    return sealed(frame);
}

} // namespace brevast::sim
