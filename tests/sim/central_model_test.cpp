// The simulated central's behaviour without sockets: requests in, frames out.
#include "central_model.h"
#include "protocol/records.h"
#include "requests.h"
#include "sim_frames.h"

#include <QByteArray>
#include <QDateTime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace sim = brevast::sim;
using namespace brevast::sim::test;
using sim::CentralModel;
using sim::Output;

namespace {

// In a clock answer this reads 15 11 17 10 30 00: day, month, year, then the time, two decimal
// digits to a byte. An activation report puts the time first: 10 30 00 15 11 17.
const QDateTime kWhen(QDate(2017, 11, 15), QTime(10, 30, 0));

// "HEX" for a frame to the asker at once, otherwise where or when it goes before it.
std::vector<std::string> describe(const QList<Output>& outputs)
{
    std::vector<std::string> out;
    for (const Output& o : outputs) {
        std::string text = o.frame.toHex().toUpper().toStdString();
        // The delay is put in front before the recipient, so a late broadcast would read "to
        // everyone: in 250 ms: ...".
        if (o.delayMs > 0)
            text = "in " + std::to_string(o.delayMs) + " ms: " + text;
        if (o.to == Output::To::Everyone)
            text = "to everyone: " + text;
        out.push_back(text);
    }
    return out;
}

// A central with its clock stopped at kWhen.
void stopClock(CentralModel& central)
{
    // Stopping the clock makes the bytes of clock answers and activation reports the same on every
    // run.
    central.setClock(kWhen);
    central.setClockFrozen(true);
}

QString deleteKeyOf(const QString& record)
{
    // The key comes from the protocol library's own function, so a delete request names a record
    // by the same rule wherever it is built.
    return QString::fromStdString(brevast::protocol::deleteKey(record.toStdString()));
}

} // namespace

TEST(CentralModelExchanges, AnswerBytesOfEveryRequest)
{
    using Setup = std::function<void(CentralModel&)>;
    const Setup none = [](CentralModel&) {
    };
    // The list is captured by value because the setup runs later, from the loop below, when the
    // arguments of the row are gone.
    const auto records = [](QStringList texts) {
        return [texts](CentralModel& c) {
            ASSERT_TRUE(c.setRecords(texts));
        };
    };
    // An empty "sent" means the central stays silent. The last byte of an answer is the low byte
    // of the sum of the others: 07 + FF + FF = 205h gives the 05 of 0007FFFF05. The request()
    // helper appends that byte; hex() sends a lone prompt without one.
    const struct {
        const char* name;
        Setup setup;
        QByteArray request;
        std::vector<std::string> sent;
    } cases[] = {
        {"read clock", none, request("000C"), {"000C15111710300089"}},
        {"set clock", none, request("000B010318090507"), {"000B0B"}},
        {"set clock, day not BCD", none, request("000B1A0318090507"), {}},
        {"set clock, 30 February", none, request("000B300218090507"), {}},
        {"remote mode", none, request("0023FFFF"), {}},
        {"relay without event", none, request("000D01000100"), {}},
        {"relay with event",
         none,
         request("000D01010301"),
         {"to everyone: 0004006000000010300015111711000000200012"}},
        {"relay to CAN 9", none, request("000D01090101"), {}},
        {"relay 5", none, request("000D01010501"), {}},
        {"relay, event byte 2", none, request("000D01010302"), {}},
        {"update receivers", none, request("001D"), {"001D001D"}},
        {"update receivers fails",
         [](CentralModel& c) { c.setUpdateStatus(0x03); },
         request("001D"),
         {"001D0320"}},
        {"update receivers, later",
         [](CentralModel& c) { c.setUpdateDelay(250); },
         request("001D"),
         {"in 250 ms: 001D001D"}},
        {"count", records({kRemote, kPassword, fingerprint(1)}), request("0007"), {"000700030A"}},
        {"count of a full memory",
         [](CentralModel& c) { c.fillRecords(65535); },
         request("0007"),
         {"0007FFFF05"}},
        {"read, empty memory", none, request("0046"), {}},
        {"end of reading", none, request("002B"), {}},
        {"prompt without download", none, hex("00"), {}},
        {"free ID",
         records({fingerprint(1), fingerprint(2), fingerprint(4)}),
         request("003B0000"),
         {"003B0000033E"}},
        {"free ID, biometry full",
         [](CentralModel& c) { c.setBiometryFull(true); },
         request("003B0000"),
         {"003B00FFFF39"}},
        {"register", records({kPassword}), request("004300" + kRemote), {"0043000043"}},
        {"register again", records({kRemote}), request("004300" + kRemote), {"0043000245"}},
        {"register unknown type", none, request("004300" + recordText("41ABCDEF")), {"004300FE41"}},
        {"register, memory full",
         [](CentralModel& c) { c.setCapacity(0); },
         request("004300" + kRemote),
         {"0043000144"}},
        {"delete",
         records({fingerprint(20)}),
         request("004304" + deleteKeyOf(fingerprint(20))),
         {"0043040047"}},
        {"delete, not found",
         records({fingerprint(21)}),
         request("004304" + deleteKeyOf(fingerprint(20))),
         {"004304034A"}},
        {"sub-command 2 of 67", records({kRemote}), request("004302" + kRemote), {}},
        {"capture, already registered",
         [](CentralModel& c) { c.scriptCaptures({sim::CaptureRegistered{12}}); },
         request("0039"),
         {"00390000000C45"}},
        {"capture, silent",
         [](CentralModel& c) { c.scriptCaptures({sim::CaptureSilent{}}); },
         request("0039"),
         {}},
        {"link", records({fingerprint(20)}), linkRequest(20), {"004A004A"}},
        {"link, ID not found", records({fingerprint(21), kRemote}), linkRequest(20), {"004A034D"}},
        {"link, wrong size", records({fingerprint(20)}), linkRequest(20, "02A5"), {"004AFF49"}},
        {"link, overridden",
         [](CentralModel& c) { c.setLinkStatusOverride(0x05); },
         linkRequest(20),
         {"004A054F"}},
    };
    // Each row gets a new central and connection, so no records, scripts or log entries carry
    // over. The clock is stopped before the row's own setup runs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CentralModel central;
        stopClock(central);
        c.setup(central);
        sim::ConnectionState connection;
        // The model returns its outputs at once, with the delay as a value, so the 250 ms row
        // costs no waiting.
        EXPECT_EQ(describe(central.handle(connection, c.request)), c.sent);
        // A request is logged once even when it is refused or gets no answer.
        EXPECT_EQ(central.requests(), QList<QByteArray>{c.request});
    }
}

TEST(CentralModelExchanges, WhatTheRequestsChange)
{
    CentralModel central;
    stopClock(central);
    ASSERT_TRUE(central.setRecords({kPassword, fingerprint(20)}));
    sim::ConnectionState connection;
    // The requests run in order on one central: set the clock to 1 March 2018 09:05:07, add a
    // remote, delete fingerprint 20, then three relay commands.
    for (const QByteArray& r :
         {request("000B010318090507"), request("004300" + kRemote),
          request("004304" + deleteKeyOf(fingerprint(20))), request("000D06070400"),
          request("000D01010301"), request("000D01090101")})
        central.handle(connection, r);
    EXPECT_EQ(central.clock(), QDateTime(QDate(2018, 3, 1), QTime(9, 5, 7)));
    // The new record goes to the end and the deleted one leaves no gap.
    EXPECT_EQ(central.records(), (QStringList{kPassword, kRemote}));
    // The fields follow the order of the request bytes: 06 07 04 00 becomes {6, 7, 4, false}, the
    // last byte being the event flag. The command to CAN 9 is refused and leaves no entry.
    EXPECT_EQ(central.relayLog(), (QList<sim::RelayCommand>{{6, 7, 4, false}, {1, 1, 3, true}}));
}

TEST(CentralModelDownload, EachConnectionFollowsItsOwnPrompts)
{
    CentralModel central;
    const QStringList texts = {kRemote, fingerprint(20), kPassword};
    ASSERT_TRUE(central.setRecords(texts));
    // The answer to a prompt has the same form as the answer to 0046 itself: the command, the
    // record and the checksum.
    const auto record = [&texts](int i) {
        return request("0046" + texts[i]).toHex().toUpper().toStdString();
    };
    // The place in the download is kept here, not in the central: both connections read the same
    // records, each from its own position.
    sim::ConnectionState a;
    sim::ConnectionState b;
    // The order of the steps matters: each expected answer depends on the earlier steps of the
    // same connection, and the two are interleaved to show that neither moves the other on.
    const struct {
        sim::ConnectionState* connection;
        QByteArray request;
        std::vector<std::string> sent;
    } steps[] = {
        {&a, request("0046"), {record(0)}},
        {&b, hex("00"), {}}, // no download on this connection
        {&a, hex("00"), {record(1)}},
        {&b, request("0046"), {record(0)}},
        {&a, hex("00"), {record(2)}},
        {&a, hex("00"), {}}, // nothing left
        {&b, hex("00"), {record(1)}},
        {&b, request("002B"), {}},
        {&b, hex("00"), {}},                // the reading has ended
        {&a, request("0046"), {record(0)}}, // a new reading starts over
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(describe(central.handle(*steps[i].connection, steps[i].request)), steps[i].sent);
    }
    // The last step began a new reading on a; b ended its own with 002B.
    EXPECT_TRUE(a.downloading());
    EXPECT_FALSE(b.downloading());
}

TEST(CentralModelClock, RunsWithTimeUntilStopped)
{
    QDateTime now(QDate(2024, 6, 1), QTime(8, 0, 0));
    // The central asks this function for the time, so the test moves time by assigning to now and
    // never sleeps.
    CentralModel central([&now] { return now; });
    sim::ConnectionState connection;
    const auto readClock = [&] {
        return describe(central.handle(connection, request("000C")));
    };

    central.setClock(kWhen);
    // 90 seconds after 10:30:00 the answer must say 10 31 30. The checksum rises with it: 89h +
    // 01h + 30h = BAh.
    now = now.addSecs(90);
    EXPECT_EQ(readClock(), std::vector<std::string>{"000C151117103130BA"});

    // Freezing holds the time reached so far, 10:31:30, not the one last set. The hour that
    // follows leaves no trace.
    central.setClockFrozen(true);
    now = now.addSecs(3600);
    EXPECT_EQ(central.clock(), kWhen.addSecs(90));
    ASSERT_EQ(describe(central.handle(connection, request("000B010318090507"))),
              std::vector<std::string>{"000B0B"});
    // A set clock request changes a frozen clock but does not start it, so these five seconds do
    // not count.
    now = now.addSecs(5);
    EXPECT_EQ(central.clock(), QDateTime(QDate(2018, 3, 1), QTime(9, 5, 7)));

    // The clock goes on from the value it was frozen at, without catching up: only the five
    // seconds after this call are added, giving 09:05:12.
    central.setClockFrozen(false);
    now = now.addSecs(5);
    EXPECT_EQ(central.clock(), QDateTime(QDate(2018, 3, 1), QTime(9, 5, 12)));
}

// A long demonstration or soak must not grow the log for ever; tests read its newest part.
TEST(CentralModelLog, KeepsTheNewestRequestsOnly)
{
    CentralModel central;
    sim::ConnectionState connection;
    // Even numbers read the clock and odd ones ask for the count, so the two ends of the log can
    // be told apart.
    for (int i = 0; i < 1500; ++i)
        central.handle(connection, i % 2 ? request("0007") : request("000C"));
    const QList<QByteArray> log = central.requests();
    ASSERT_EQ(log.size(), 1000);
    // The 500 oldest are gone: the log starts at request 500, a clock reading.
    EXPECT_EQ(log.front(), request("000C"));
    // The newest is request 1499, an odd number.
    EXPECT_EQ(log.back(), request("0007"));
}
