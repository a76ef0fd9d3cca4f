// The simulated central over real TCP, on 127.0.0.1 only. Waits are bounded by signals
// (QSignalSpy::wait); the limits only keep a broken build from hanging.
#include "central_sim.h"
#include "requests.h"
#include "sim_frames.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpSocket>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <utility>

namespace sim = brevast::sim;
using namespace brevast::sim::test;
using sim::CentralSim;

namespace {

// Used for each wait on its own, not for a whole test.
constexpr int kLimitMs = 5000;
const QDateTime kWhen(QDate(2017, 11, 15), QTime(10, 30, 0));

// The tool's end of a connection: every read is kept, as one chunk each.
class Peer {
public:
    explicit Peer(std::uint16_t port)
    {
        // Connected before any spy on readyRead exists. Slots run in the order they were
        // connected, so the bytes are in m_buffer by the time a wait in take() ends.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { drain(); });
        QSignalSpy connected(&m_socket, &QTcpSocket::connected);
        m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        // The wait runs an event loop, in which other sockets of this thread are served too. On a
        // timeout the constructor still finishes, and callers check connected().
        m_connected = connected.wait(kLimitMs);
        // Turns off the gathering of small writes, so that a short request does not wait for the
        // acknowledgement of the one before. It is set here because the option needs an open
        // socket.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    bool connected() const { return m_connected; }
    QTcpSocket& socket() { return m_socket; }

    void send(const QByteArray& bytes)
    {
        m_socket.write(bytes);
        // Hands the bytes to the system now; otherwise they would stay in Qt's buffer until the
        // event loop next runs.
        m_socket.flush();
    }

    // The next n bytes received; fewer only if they did not come in time.
    QByteArray take(qsizetype n)
    {
        // Bytes already received are used first, so take(0), or a take that the buffer covers,
        // returns without waiting. Anything beyond n stays for the next call.
        while (m_buffer.size() < n) {
            QSignalSpy readable(&m_socket, &QTcpSocket::readyRead);
            if (!readable.wait(kLimitMs))
                break;
        }
        const QByteArray out = m_buffer.left(n);
        m_buffer.remove(0, out.size());
        return out;
    }

    // Proves that nothing else was sent before it: the next answer is the count's.
    QByteArray fence()
    {
        // The answer is five bytes, 00 07, the count and the checksum. Only the first two are
        // kept, so the result is the same for any number of records. Had another frame come first,
        // its bytes would show up here instead. The request also enters the central's log, so
        // expected logs have to include it.
        send(request("0007"));
        return take(5).left(2);
    }

    // Whatever has been received and not taken yet.
    QByteArray takeAll()
    {
        // Picks up what the socket holds but has not yet announced through readyRead.
        drain();
        return std::exchange(m_buffer, {});
    }

    QList<QByteArray> reads() const { return m_reads; }
    void forgetReads() { m_reads.clear(); }
    void drain()
    {
        // One entry in m_reads is one readAll(), not one write of the central: TCP may merge
        // writes. Empty reads are left out, so takeAll() adds no entry when nothing is there.
        const QByteArray bytes = m_socket.readAll();
        if (bytes.isEmpty())
            return;
        m_reads.append(bytes);
        m_buffer.append(bytes);
    }

private:
    QTcpSocket m_socket;
    bool m_connected = false;
    QByteArray m_buffer;
    QList<QByteArray> m_reads;
};

// Connects a peer and waits until the central has it too (needed before a broadcast).
std::unique_ptr<Peer> connectPeer(CentralSim& central)
{
    // The spy must exist before the peer, whose constructor runs the event loop and may already
    // let the central accept it.
    QSignalSpy accepted(&central, &CentralSim::clientConnected);
    auto peer = std::make_unique<Peer>(central.port());
    // wait() counts only signals that come during the wait, so without this check an early one
    // would cost the full limit.
    if (accepted.isEmpty())
        accepted.wait(kLimitMs);
    return peer;
}

void startCentral(CentralSim& central)
{
    // ASSERT_TRUE returns from the function it stands in, which is why this helper is void. The
    // port is known only after listen(), so call this before making a Peer.
    ASSERT_TRUE(central.listen());
    central.setClock(kWhen);
    central.setClockFrozen(true);
}

class CentralSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startCentral(central);
        peer = connectPeer(central);
        // A fatal failure here makes the framework skip the test body, so tests may use peer
        // without checking it.
        ASSERT_TRUE(peer->connected());
    }

    // Declared before peer and so destroyed after it: the client's end goes away first.
    CentralSim central;
    std::unique_ptr<Peer> peer;
};

// What Peer::fence() returns when nothing unexpected came before the count's answer.
const QByteArray kFence = hex("0007");

} // namespace

// Every request's answer is the model's (central_model_test); these rows show that an
// answer, a silence and the longest request cross the sockets and reach the log.
TEST(CentralSimExchanges, AnswersReachTheAskerOverTcp)
{
    using Setup = std::function<void(CentralSim&)>;
    const Setup none = [](CentralSim&) {
    };
    const auto records = [](QStringList texts) {
        return [texts](CentralSim& c) {
            ASSERT_TRUE(c.setRecords(texts));
        };
    };
    const struct {
        const char* name;
        Setup setup;
        QByteArray request;
        const char* answer; // empty: no answer
    } cases[] = {
        {"read clock", none, request("000C"), "000C15111710300089"},
        {"sub-command 2 of 67", records({kRemote}), request("004302" + kRemote), ""},
        {"link", records({fingerprint(20)}), linkRequest(20), "004A004A"},
    };
    // A central and a connection for each row, with the setup done before the client connects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CentralSim central;
        startCentral(central);
        c.setup(central);
        Peer peer(central.port());
        ASSERT_TRUE(peer.connected());
        peer.send(c.request);
        // For a silent row this is empty and take() returns at once; it is the fence after it that
        // shows the silence.
        const QByteArray expected = hex(c.answer);
        EXPECT_EQ(peer.take(expected.size()).toHex(), expected.toHex());
        EXPECT_EQ(peer.fence(), kFence);
        EXPECT_EQ(central.requests(), (QList<QByteArray>{c.request, request("0007")}));
    }
}

TEST_F(CentralSimTest, SetClockMovesTheClockItAnswersWith)
{
    peer->send(request("000B010318090507"));
    ASSERT_EQ(peer->take(3), hex("000B0B"));
    EXPECT_EQ(central.clock(), QDateTime(QDate(2018, 3, 1), QTime(9, 5, 7)));
    peer->send(request("000C"));
    EXPECT_EQ(peer->take(9), request("000C010318090507"));
}

TEST_F(CentralSimTest, LateUpdateAnswerLetsLaterAnswersGoFirst)
{
    central.setUpdateDelay(50);
    // Both requests leave in one write. The clock's 9 bytes come first and the 4 of the update
    // follow when its 50 ms are over, 13 in all.
    peer->send(request("001D") + request("000C"));
    EXPECT_EQ(peer->take(13).toHex(), (request("000C151117103000") + request("001D00")).toHex());
}

TEST_F(CentralSimTest, DownloadFollowsThePrompts)
{
    const QStringList texts = {kRemote, fingerprint(20), kPassword};
    ASSERT_TRUE(central.setRecords(texts));
    const auto answer = [](const QString& text) {
        return request("0046" + text);
    };

    peer->send(request("0046"));
    // 42 bytes: the two of the command, a record of 39 and the checksum.
    EXPECT_EQ(peer->take(42), answer(texts[0]));
    peer->send(hex("0000")); // two prompts in one read: the last is alone at its end
    EXPECT_EQ(peer->take(84), answer(texts[1]) + answer(texts[2]));
    peer->send(hex("00"));       // nothing left
    peer->send(request("002B")); // end of the reading
    // One fence covers both silences, since the prompt and the end of the reading were sent before
    // it.
    EXPECT_EQ(peer->fence(), kFence);
    // The two prompts that shared a read are logged as two requests, and the unanswered one is
    // there as well.
    EXPECT_EQ(central.requests(), (QList<QByteArray>{request("0046"), hex("00"), hex("00"),
                                                     hex("00"), request("002B"), request("0007")}));

    peer->send(hex("00")); // no download under way: ignored
    EXPECT_EQ(peer->fence(), kFence);
    peer->send(request("0046")); // a new reading starts over
    EXPECT_EQ(peer->take(42), answer(texts[0]));
}

TEST_F(CentralSimTest, RequestsAreCutFromTheStreamWhateverTheReads)
{
    QSignalSpy handled(&central, &CentralSim::requestReceived);
    peer->send(hex("FF7E00")); // noise, then the start of a request
    // The first 0C completes the command begun above and the second is its checksum. 00 07 then
    // starts a count request that still lacks its last byte.
    peer->send(hex("0C0C0007"));
    // Waiting until the first request is handled keeps the rest from joining this read, so the
    // count request is really cut in two. A timeout ends the loop.
    while (handled.size() < 1 && handled.wait(kLimitMs)) {
    }
    peer->send(hex("07") + request("001D") + request("003B0000"));
    EXPECT_EQ(peer->take(9), request("000C151117103000"));
    EXPECT_EQ(peer->take(5), request("00070000"));
    EXPECT_EQ(peer->take(4), request("001D00"));
    EXPECT_EQ(peer->take(6), request("003B000001"));
    const QList<QByteArray> expected = {request("000C"), request("0007"), request("001D"),
                                        request("003B0000")};
    // The noise bytes FF 7E appear nowhere in the log.
    EXPECT_EQ(central.requests(), expected);
    ASSERT_EQ(handled.size(), 4);
    // The signal carries the same bytes as the log, in the same order.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(handled[i][0].toByteArray(), expected[i]);
}

TEST_F(CentralSimTest, RelayWithEventSendsTheActivationReportToEveryClient)
{
    auto other = connectPeer(central);
    peer->send(request("000D01010301"));
    const QByteArray report = hex("0004006000000010300015111711000000200012");
    // The asker gets the report like any other client, and no separate answer before it.
    EXPECT_EQ(peer->take(20), report);
    EXPECT_EQ(other->take(20), report);
    // With the event byte at 00 the command is logged but nothing is sent, as the fence shows.
    peer->send(request("000D06070400"));
    EXPECT_EQ(peer->fence(), kFence);
    EXPECT_EQ(central.relayLog(), (QList<sim::RelayCommand>{{1, 1, 3, true}, {6, 7, 4, false}}));
}

TEST_F(CentralSimTest, UnsolicitedFramesReachEveryClientAnswersOnlyTheAsker)
{
    auto other = connectPeer(central);
    ASSERT_EQ(central.clientCount(), 2);
    other->send(request("000C"));
    EXPECT_EQ(other->take(9), request("000C151117103000"));

    // 20 bytes with a valid checksum: the others add up to 1DCh, hence DC at the end.
    const QByteArray event = hex("000401 0A123456 103000 151117 11 0101 01 A0 00 DC");
    ASSERT_TRUE(central.sendEventReport(event));
    // Cut to 19 bytes it is refused. Neither this nor the seven-digit number below may leave bytes
    // on the wire, or the comparison with "all" would fail.
    EXPECT_FALSE(central.sendEventReport(event.left(19)));
    ASSERT_TRUE(central.presentDevice42(1, "A123456", "0007"));
    ASSERT_TRUE(central.presentDevice46(6, "12ABEF"));
    EXPECT_FALSE(central.presentDevice46(6, "12ABEFF"));
    // Sent as it stands: two bytes that are no complete report still arrive unchanged.
    central.sendFrame(hex("0102"));
    const QByteArray all = event + *sim::presented42(1, "A123456", "0007") +
                           *sim::presented46(6, "12ABEF") + hex("0102");
    // The other client has already taken its clock answer, so both buffers must begin with the
    // event.
    for (Peer* p : {peer.get(), other.get()})
        EXPECT_EQ(p->take(all.size()).toHex(), all.toHex());
    // The clock answer went to the asker alone.
    EXPECT_EQ(peer->fence(), kFence);
}

TEST_F(CentralSimTest, EventScheduleSendsValidReports)
{
    central.startEvents(1);
    const QByteArray first = peer->take(20);
    const QByteArray second = peer->take(20);
    central.stopEvents();
    // Reports are numbered from 0 at the start of the schedule and bear the frozen time. No fence
    // follows, as further reports may have been sent before the stop.
    EXPECT_EQ(first, sim::sampleEventReport(0, kWhen));
    EXPECT_EQ(second, sim::sampleEventReport(1, kWhen));
}

TEST_F(CentralSimTest, CapturesFollowTheDefaultAndTheScript)
{
    peer->send(request("0039").repeated(4));
    // By default each finger is captured twice before the next number: 1000 with 0 and 1, then
    // 1001 with 0 and 1.
    const std::uint16_t fingers[] = {1000, 1000, 1001, 1001};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(peer->take(174), sim::captureTemplateAnswer(fingers[k], k % 2)) << k;

    // Three scripted results for four requests. The silent one uses up a request without an
    // answer, so three answers come back.
    central.scriptCaptures(
        {sim::CaptureRegistered{12}, sim::CaptureSilent{}, sim::CaptureTemplate{7, 3}});
    peer->send(request("0039").repeated(4));
    EXPECT_EQ(peer->take(7), hex("00390000000C45"));
    EXPECT_EQ(peer->take(174), sim::captureTemplateAnswer(7, 3));
    // Scripted captures do not move the default on: it goes from 1001 straight to 1002.
    EXPECT_EQ(peer->take(174), sim::captureTemplateAnswer(1002, 0)); // the default resumes

    // Puts the default back to its first finger and first capture.
    central.resetCaptures();
    peer->send(request("0039"));
    EXPECT_EQ(peer->take(174), sim::captureTemplateAnswer(1000, 0));
}

TEST(CentralSimFaults, ShapeTheBytesAsTold)
{
    const QByteArray clock = request("000C151117103000");
    const QByteArray count = request("00070000");
    const QByteArray update = request("001D00");
    QByteArray wrongClock = clock;
    // Index 8 is the last of the nine bytes, the checksum: 89h becomes 8Ah and the rest stays
    // right.
    wrongClock[8] = static_cast<char>(wrongClock[8] + 1);
    // Builds a Faults with one change from its defaults, so that a row shows just the fault it is
    // about.
    const auto faults = [](auto change) {
        sim::Faults f;
        change(f);
        return f;
    };
    // minReads is a lower bound because TCP may merge pieces: 9 bytes in pieces of 4 are sent as
    // 4, 4 and 1, yet may arrive in two reads.
    const struct {
        const char* name;
        sim::Faults faults;
        QByteArray requests;
        QByteArray answers;
        int minReads;
    } cases[] = {
        {"pieces of 4", faults([](sim::Faults& f) { f.pieceSize = 4; }), request("000C"), clock, 2},
        {"pieces of 1, two answers", faults([](sim::Faults& f) { f.pieceSize = 1; }),
         request("000C") + request("001D"), clock + update, 2},
        {"wrong checksum", faults([](sim::Faults& f) { f.wrongChecksum = true; }), request("000C"),
         wrongClock, 1},
        {"silent clock", faults([](sim::Faults& f) { f.silentCommands = {0x0C}; }),
         request("000C") + request("001D"), update, 1},
        {"silent events", faults([](sim::Faults& f) { f.silentCommands = {0x04}; }),
         request("000D01010301") + request("001D"), update, 1},
        {"delay keeps the order", faults([](sim::Faults& f) { f.delayMs = 20; }),
         request("000C") + request("0007") + request("001D"), clock + count + update, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CentralSim central;
        startCentral(central);
        central.setFaults(c.faults);
        Peer peer(central.port());
        ASSERT_TRUE(peer.connected());
        peer.send(c.requests);
        EXPECT_EQ(peer.take(c.answers.size()).toHex(), c.answers.toHex());
        // Checked before the fence, whose own answer would add to the reads.
        EXPECT_GE(peer.reads().size(), c.minReads);
        // The faults still apply to this answer. A wrong checksum does not disturb it, because the
        // fence drops the last byte.
        EXPECT_EQ(peer.fence(), kFence);
    }
}

TEST_F(CentralSimTest, JoinedFramesArriveInOneReadAndNothingHeldIsLost)
{
    sim::Faults faults;
    faults.joinFrames = true;
    central.setFaults(faults);
    // The first answer is held back (a poll finds nothing) until the second is due.
    QSignalSpy handled(&central, &CentralSim::requestReceived);
    peer->send(request("000C"));
    ASSERT_TRUE(handled.wait(kLimitMs));
    // waitForReadyRead() looks at the socket without running the event loop.
    EXPECT_FALSE(peer->socket().waitForReadyRead(0));
    peer->send(request("0007"));
    const QByteArray both = request("000C151117103000") + request("00070000");
    EXPECT_EQ(peer->take(both.size()), both);
    ASSERT_FALSE(peer->reads().isEmpty());
    // The length alone would not prove the joining; both answers must be in the first chunk read.
    EXPECT_EQ(peer->reads().first().toHex(), both.toHex());

    peer->send(request("001D")); // alone: flushed after the hold
    EXPECT_EQ(peer->take(4), request("001D00"));
}

// Every answer twice: in one write with its original, or held until the next request and
// sent before that request's answer. Reports the central sends unasked are sent once.
TEST_F(CentralSimTest, RepeatedAnswersComeInTheSameReadOrAfterTheNextRequest)
{
    const QByteArray clock = request("000C151117103000");
    const QByteArray count = request("00070000");
    sim::Faults faults;
    faults.repeatAnswers = sim::Faults::Repeat::SameRead;
    central.setFaults(faults);
    peer->send(request("000C"));
    EXPECT_EQ(peer->take(2 * clock.size()), clock + clock);
    // This holds because nothing was read on this connection before.
    EXPECT_EQ(peer->reads().first(), clock + clock);

    faults.repeatAnswers = sim::Faults::Repeat::AfterNextRequest;
    // New faults take effect on the open connection.
    central.setFaults(faults);
    QSignalSpy handled(&central, &CentralSim::requestReceived);
    peer->send(request("000C"));
    EXPECT_EQ(peer->take(clock.size()), clock);
    // The report goes out while the clock's copy is held: it neither releases the copy nor gets
    // one of its own.
    ASSERT_TRUE(central.sendEventReport(sim::sampleEventReport(0, kWhen)));
    EXPECT_EQ(peer->take(20), sim::sampleEventReport(0, kWhen)) << "a report is not repeated";
    EXPECT_FALSE(peer->socket().waitForReadyRead(50)) << "the copy waits for a request";
    peer->send(request("0007"));
    // The held clock answer comes first, then the new one. The copy of the count is now held in
    // its turn.
    EXPECT_EQ(peer->take(clock.size() + count.size()), clock + count);
    peer->send(request("0007"));
    // The held copy of the first count, then the answer to the second.
    EXPECT_EQ(peer->take(2 * count.size()), count + count);
}

TEST_F(CentralSimTest, CloseAfterFramesClosesTheConnection)
{
    sim::Faults faults;
    faults.closeAfterFrames = 2;
    central.setFaults(faults);
    // Both spies are set up before the requests, since the two ends may notice the closing in
    // either order.
    QSignalSpy closed(&peer->socket(), &QTcpSocket::disconnected);
    QSignalSpy gone(&central, &CentralSim::clientDisconnected);
    peer->send(request("000C").repeated(3));
    ASSERT_TRUE(closed.wait(kLimitMs));
    // Takes everything instead of a fixed length, so that a third answer would be noticed. What
    // arrived before the closing can still be read after it.
    EXPECT_EQ(peer->takeAll(), request("000C151117103000").repeated(2));
    // The central may have reported the loss while the test waited for its own end to close.
    if (gone.isEmpty()) {
        ASSERT_TRUE(gone.wait(kLimitMs));
    }
    EXPECT_EQ(central.clientCount(), 0);

    Peer again(central.port()); // the count starts over on a new connection
    ASSERT_TRUE(again.connected());
    again.send(request("0007"));
    EXPECT_EQ(again.take(5), request("00070000"));
}

int main(int argc, char** argv)
{
    // Sockets and the waits of QSignalSpy need an application object, so it is made before the
    // tests run and outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
