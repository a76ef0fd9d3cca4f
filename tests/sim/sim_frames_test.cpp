/*
 * Checks the frames a simulated central sends and the memory it keeps its records in. Where the
 * protocol code has a decoder, a built frame is passed back through it, so builder and decoder
 * have to agree on the texts; fixed bytes pin the layout where the two could be wrong together.
 * The memory tests load records as texts, act on them as bytes, and read the texts back to see
 * what was stored, removed or left alone. Status bytes and the order of the checks behind them are
 * part of what is pinned.
 */
#include "device_memory.h"
#include "protocol/answers.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim_frames.h"

#include <QByteArray>
#include <QDateTime>
#include <gtest/gtest.h>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace p = brevast::protocol;
namespace sim = brevast::sim;
using Record = sim::DeviceMemory::Record;

namespace {

// fromHex skips what is not a hex digit, so the blanks in the expected frames only group the
// fields.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// A view, not a copy: the byte array has to outlive the span and stay unchanged while it is used.
std::span<const std::uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// The last byte is compared with the checksum of all those before it. The frame must not be empty,
// as size() - 1 would wrap around; the tests assert the length before they call this.
bool checksumHolds(const QByteArray& frame)
{
    return p::checksum(span(frame).first(span(frame).size() - 1)) ==
           static_cast<std::uint8_t>(frame.back());
}

// A record text from its first digits, zeros after.
std::string recordText(std::string head)
{
    // resize pads a short head with zeros and would cut a head longer than a record.
    head.resize(p::kRecordDigits, '0');
    return head;
}

// The ID takes the four hex digits after the first eight: 20 gives 530000000014, then zeros.
std::string fingerprint(int id)
{
    return recordText("53000000" + p::toHex(static_cast<std::uint32_t>(id), 4));
}

// The text must decode to no more bytes than a Record holds, because std::copy does not check the
// room. Bytes that the text does not reach stay zero.
Record recordOf(const std::string& text)
{
    Record r{};
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(text));
    std::copy(bytes.begin(), bytes.end(), r.begin());
    return r;
}

// Starts at byte 4, after the marker, the two bytes of the finger and the capture's number, so
// only the features are compared. Both templates need the full length.
int sameFeatures(const QByteArray& a, const QByteArray& b)
{
    int same = 0;
    for (int i = 4; i < sim::kTemplateBytes; ++i)
        same += a[i] == b[i] ? 1 : 0;
    return same;
}

// In a report this moment reads as the digits 103000 and then 151117: time first, then day, month
// and year.
const QDateTime kWhen(QDate(2017, 11, 15), QTime(10, 30, 0));

} // namespace

TEST(SimFingerTemplate, LayoutAndHowCapturesAgree)
{
    // Both ends of the 16-bit range, and neighbours that differ only in the lowest bit.
    for (int finger : {0, 1, 1000, 1001, 65535}) {
        SCOPED_TRACE(finger);
        const auto f = static_cast<std::uint16_t>(finger);
        const QByteArray v0 = sim::fingerTemplate(f, 0);
        const QByteArray v1 = sim::fingerTemplate(f, 1);
        const QByteArray v2 = sim::fingerTemplate(f, 2);
        ASSERT_EQ(v0.size(), sim::kTemplateBytes);
        EXPECT_EQ(static_cast<std::uint8_t>(v1[0]), sim::kTemplateMarker);
        // The finger is stored high byte first: 1000 is 03 E8, and 3 * 256 + 232 gives 1000 again.
        // Without the casts a signed char would turn E8 into a negative number.
        EXPECT_EQ(static_cast<std::uint8_t>(v1[1]) << 8 | static_cast<std::uint8_t>(v1[2]), finger);
        EXPECT_EQ(v2[3], 2);
        // The same finger and capture number give the same bytes on every call, which lets other
        // tests build a template again and compare.
        EXPECT_EQ(v0, sim::fingerTemplate(f, 0));
        // Against capture 0 the number of changed features is exact; between captures 1 and 2 it
        // is only an upper limit.
        EXPECT_EQ(sameFeatures(v0, v1), sim::kTemplateFeatures - sim::kChangedFeatures);
        EXPECT_GE(sameFeatures(v1, v2), sim::kTemplateFeatures - sim::kChangedFeatures);
        // f ^ 1 is the neighbouring finger, 1000 for 1001 and the other way round. Two different
        // fingers may still agree in a few features by chance, so the test sets a limit instead of
        // asking for none.
        EXPECT_LT(sameFeatures(v0, sim::fingerTemplate(static_cast<std::uint16_t>(f ^ 1), 0)), 17);
    }
}

TEST(SimCaptureAnswers, CarryTheTemplateOrTheRegisteredId)
{
    const QByteArray withTemplate = sim::captureTemplateAnswer(1000, 1);
    // Four bytes of header, the template from offset 4, and the checksum at the end.
    ASSERT_EQ(withTemplate.size(), 174);
    EXPECT_EQ(withTemplate.left(4), hex("00390000"));
    EXPECT_EQ(withTemplate.mid(4, sim::kTemplateBytes), sim::fingerTemplate(1000, 1));
    EXPECT_TRUE(checksumHolds(withTemplate));
    // The ID goes high byte first, 12 as 000C, and the checksum is the sum of the other bytes: 39
    // + 0C = 45.
    EXPECT_EQ(sim::captureRegisteredAnswer(12), hex("003900 00 000C 45"));
}

TEST(SimEventReports, RelayReportIsTheType6Report)
{
    // The 6 in the fourth byte is the report's type. The bytes add up to 112 in hex, of which the
    // checksum keeps the low byte, 12.
    EXPECT_EQ(sim::relayEventReport(1, 1, 3, kWhen),
              hex("0004 0060 000000 103000 151117 11 000000 20 00 12"));
    // The CAN number is counted from 0 in the call and from 1 in the text, so 7 reads as 8, while
    // the relay is shown as it was given.
    const struct {
        int type, can, relay;
        const char* disp;
        const char* saida;
    } cases[] = {
        {1, 1, 3, "Receptor TX 2", "Saída 3"},
        {3, 0, 1, "Receptor CT/CTW 1", "Saída 1"},
        {6, 7, 4, "Receptor TP/UHF 8", "Saída 4"},
    };
    for (const auto& c : cases) {
        const QByteArray report = sim::relayEventReport(c.type, c.can, c.relay, kWhen);
        ASSERT_EQ(report.size(), 20);
        EXPECT_TRUE(checksumHolds(report));
        // The result of from is used unchecked because the length was asserted just above.
        const p::EventTexts texts = p::decodeEventReport(*p::ByteItems::from(span(report)));
        EXPECT_EQ(texts.tipo, "Acionamento PC");
        EXPECT_EQ(texts.dataHora, "15/11/17 10:30:00");
        EXPECT_EQ(texts.disp, c.disp);
        EXPECT_EQ(texts.saida, c.saida);
    }
}

TEST(SimEventReports, ScheduleCyclesThroughEveryTypeWithValidFrames)
{
    std::set<std::string> tipos;
    bool fingerprintSerial = false;
    // Twelve rounds through the 16 type values. One round is not enough, since more than 16 texts
    // are expected below and some types therefore have to show several.
    for (int seq = 0; seq < 16 * 12; ++seq) {
        const QByteArray report = sim::sampleEventReport(seq, kWhen);
        ASSERT_EQ(report.size(), 20);
        EXPECT_EQ(report[1], 0x04);
        EXPECT_TRUE(checksumHolds(report)) << seq;
        // The type is the high half of the byte. The cast comes before the shift because from type
        // 8 on a signed char would be negative and the shift would keep the sign.
        EXPECT_EQ(static_cast<std::uint8_t>(report[3]) >> 4, seq % 16);
        const p::EventTexts texts = p::decodeEventReport(*p::ByteItems::from(span(report)));
        EXPECT_EQ(texts.dataHora, "15/11/17 10:30:00");
        tipos.insert(texts.tipo);
        // One fingerprint report anywhere in the schedule is enough; once set, the flag stays set.
        fingerprintSerial = fingerprintSerial || texts.tipo.find("(BM)") != std::string::npos;
    }
    for (const char* tipo : {"Dispositivo acionado",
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
                             "Dupla passagem",
                             "Pânico remoto",
                             "Porta fechou",
                             "Restore BM concluído"})
        EXPECT_TRUE(tipos.contains(tipo)) << tipo;
    EXPECT_TRUE(fingerprintSerial);
}

TEST(SimPresentedDevices, BuildTheReportsTheToolDecodes)
{
    // Short serials and counters are filled with zeros from the left: "ABC" goes as 000ABC and "1"
    // as 0001. Type 1 takes a seventh digit, sent in a byte of its own, so A123456 becomes 0A
    // 123456. Lowercase digits come back as uppercase.
    const struct {
        std::optional<QByteArray> frame;
        const char* bytes;
        int typeIndex;
        const char* serial;
        const char* counter;
    } cases[] = {
        {sim::presented42(1, "A123456", "0007"), "002A 01 0A 123456 0007 00 D8", 0, "A123456",
         "0007"},
        {sim::presented42(2, "ABC", "1"), "002A 02 00 000ABC 0001 00 F3", 1, "000ABC", "0001"},
        {sim::presented46(6, "12abef"), "002E 06 0000 12ABEF 00 E0", 4, "12ABEF", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_TRUE(c.frame);
        EXPECT_EQ(*c.frame, hex(c.bytes));
        const auto items = *p::ByteItems::from(span(*c.frame));
        // A case without a counter is a 46 report, so the counter's presence chooses the decoder.
        const auto device =
            (c.counter ? p::presentedDevice42(items) : p::presentedDevice46(items)).device;
        ASSERT_TRUE(device);
        EXPECT_EQ(device->typeIndex, c.typeIndex);
        EXPECT_EQ(device->serial, c.serial);
        if (c.counter) {
            EXPECT_EQ(device->counter, c.counter);
        }
    }
    // Refused are one digit too many for type 1, one too many for type 2, a letter that is not
    // hex, a counter of five digits and a minus sign. Each has to give no frame rather than a
    // shortened one.
    EXPECT_FALSE(sim::presented42(1, "12345678", "0"));
    EXPECT_FALSE(sim::presented42(2, "1234567", "0"));
    EXPECT_FALSE(sim::presented42(2, "12G", "0"));
    EXPECT_FALSE(sim::presented42(2, "12", "12345"));
    EXPECT_FALSE(sim::presented46(2, "-12"));
}

TEST(SimDeviceMemory, RegistrationStatuses)
{
    const std::string remote = recordText("11ABCDEF0A1B0101");
    const std::string password = recordText("7312345600000039");
    // The last rows fix the order of the checks: an unknown type is answered FE even when the
    // memory is full, and a key already stored is answered 02 before the lack of room is answered
    // 01. The row with 5F and FF differs from the stored fingerprint in everything but the type
    // digit and the ID, and is still a duplicate.
    const struct {
        const char* name;
        std::vector<std::string> stored;
        std::size_t capacity;
        std::string record;
        std::uint8_t status;
    } cases[] = {
        {"new remote control", {password}, 65535, remote, 0x00},
        {"same serial, other fields", {remote}, 65535, recordText("11ABCDEF99990202"), 0x02},
        {"other serial", {remote}, 65535, recordText("11ABCDEE0A1B0101"), 0x00},
        {"fingerprint ID taken", {fingerprint(20)}, 65535, recordText("5F0000000014FF"), 0x02},
        {"fingerprint ID free", {fingerprint(20)}, 65535, fingerprint(21), 0x00},
        {"password of the same unit", {password}, 65535, password, 0x02},
        {"password of another unit", {password}, 65535, recordText("7312345600000040"), 0x00},
        {"type digit 0", {}, 65535, recordText("01ABCDEF"), 0xFE},
        {"type digit 4", {}, 65535, recordText("41ABCDEF"), 0xFE},
        {"type digit 8", {}, 65535, recordText("81ABCDEF"), 0xFE},
        {"full", {password}, 1, remote, 0x01},
        {"no room at all", {}, 0, remote, 0x01},
        {"full, but unknown type", {password}, 1, recordText("41ABCDEF"), 0xFE},
        {"full, and already there", {remote}, 1, remote, 0x02},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeviceMemory memory;
        ASSERT_TRUE(memory.setTexts(c.stored));
        memory.setCapacity(c.capacity);
        EXPECT_EQ(memory.registerRecord(recordOf(c.record)), c.status);
        // Only status 00 changes the memory, and the new record goes to the end.
        auto expected = c.stored;
        if (c.status == 0x00)
            expected.push_back(c.record);
        EXPECT_EQ(memory.texts(), expected);
    }
}

TEST(SimDeviceMemory, DeletionByKey)
{
    const std::string remote = recordText("11ABCDEF0A1B0101");
    const std::string other = recordText("11ABCDEF77770303"); // same key as remote
    const std::string password = recordText("73123456000000390102");
    sim::DeviceMemory memory;
    // Loading accepts two records with the same key, which registration would refuse with 02. That
    // is how this test gets a pair for a removal to choose from.
    ASSERT_TRUE(memory.setTexts({remote, fingerprint(20), other, password}));

    // Deletion matches a key made from the record, not the record itself, so each text passes
    // through deleteKey first.
    const auto key = [](const std::string& text) {
        return recordOf(p::deleteKey(text));
    };
    EXPECT_EQ(memory.remove(key(fingerprint(20))), 0x00);
    // The key went with the first removal, so asking again finds nothing and answers 03.
    EXPECT_EQ(memory.remove(key(fingerprint(20))), 0x03);
    EXPECT_EQ(memory.remove(key(remote)), 0x00); // the first of the two
    EXPECT_EQ(memory.texts(), (std::vector<std::string>{other, password}));
    EXPECT_EQ(memory.remove(key(recordText("7312345600000040"))), 0x03);
    EXPECT_EQ(memory.remove(recordOf(password)), 0x03); // a record is not its key
    EXPECT_EQ(memory.remove(key(password)), 0x00);
    EXPECT_EQ(memory.texts(), (std::vector<std::string>{other}));
    EXPECT_EQ(memory.registerRecord(recordOf(password)), 0x00); // its key is free again
}

TEST(SimDeviceMemory, FreeFingerprintId)
{
    std::vector<std::string> upToLast;
    // Stops at 65534 because FFFF is the answer for no free ID and cannot be given out as one.
    for (int id = 1; id <= 65534; ++id)
        upToLast.push_back(fingerprint(id));
    // The gap is stored out of order, so the lowest free ID must not depend on the records' order.
    // The type 2 record has 0001 in the digits where a fingerprint keeps its ID, yet ID 1 stays
    // free.
    const struct {
        const char* name;
        std::vector<std::string> stored;
        std::uint16_t freeId;
    } cases[] = {
        {"empty", {}, 1},
        {"gap", {fingerprint(2), fingerprint(1), fingerprint(4)}, 3},
        {"ID 0 is not a candidate", {fingerprint(0)}, 1},
        {"other types do not hold IDs", {recordText("20ABCDEF0001")}, 1},
        {"all taken", upToLast, 0xFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::DeviceMemory memory;
        ASSERT_TRUE(memory.setTexts(c.stored));
        EXPECT_EQ(memory.freeFingerprintId(), c.freeId);
    }
}

TEST(SimDeviceMemory, SetTextsRefusesWhatIsNotARecord)
{
    sim::DeviceMemory memory;
    ASSERT_TRUE(memory.setTexts({fingerprint(1)}));
    // One bad text refuses the whole list, the valid one before it included, and the earlier
    // contents stay.
    EXPECT_FALSE(memory.setTexts({fingerprint(2), "12"}));
    EXPECT_FALSE(memory.setTexts({recordText("G")}));
    // One record more than the memory can hold, each valid by itself.
    EXPECT_FALSE(memory.setTexts(std::vector<std::string>(65536, fingerprint(3))));
    EXPECT_EQ(memory.texts(), std::vector<std::string>{fingerprint(1)});
    ASSERT_TRUE(memory.setTexts({recordText("ab")}));
    EXPECT_EQ(memory.texts(), std::vector<std::string>{recordText("AB")});
}

TEST(SimDeviceMemory, FillGivesDistinctValidRecordsDeterministically)
{
    sim::DeviceMemory memory;
    // More than there is room for; filling stops at the limit instead of failing.
    memory.fill(70000);
    ASSERT_EQ(memory.size(), sim::DeviceMemory::kMaxRecords);
    const auto texts = memory.texts();
    std::set<std::string> keys;
    std::set<int> types;
    for (const auto& text : texts) {
        keys.insert(p::deleteKey(text));
        types.insert(text[0] - '0');
    }
    // A set keeps one of each key, so equal sizes mean that no two records share one.
    EXPECT_EQ(keys.size(), texts.size());
    EXPECT_EQ(types, (std::set<int>{1, 2, 3, 5, 6, 7}));

    sim::DeviceMemory again;
    again.fill(3);
    // The records do not depend on how many were asked for: a short fill is the beginning of a
    // long one.
    EXPECT_EQ(again.texts(), std::vector<std::string>(texts.begin(), texts.begin() + 3));

    // With the memory full, a new password is answered 01 while the last record, at index 65534,
    // is answered 02.
    EXPECT_EQ(memory.registerRecord(recordOf(recordText("7399999900009999"))), 0x01);
    EXPECT_EQ(memory.registerRecord(memory.at(65534)), 0x02);
}
