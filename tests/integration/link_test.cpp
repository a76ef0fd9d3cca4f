#include "integration.h"
#include "sim_frames.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <optional>
#include <sys/socket.h>

// The TCP link itself against centrals on 127.0.0.1: a flood read in slices that leave room
// for the operator, the bytes it has not read yet, and a reset met while sending.
namespace brevast::connection::testing {
namespace {

using Strings = std::vector<std::string>;

const QDateTime kSimTime(QDate(2017, 11, 15), QTime(10, 30, 0));

// A megabyte of event reports in one write: far more than one read of the system's buffers.
constexpr int kFlood = 50000;
// A click must not wait for everything the system holds, which during a flood is tens of
// thousands of bytes: at most this many reports may be shown before it is handled.
constexpr std::size_t kReportsBeforeAClick = 1000;

// Records what the session shows and runs `onEvent` after each event report.
class EventHookView : public RecordingView {
public:
    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report) override
    {
        RecordingView::showEvent(texts, report);
        if (onEvent)
            onEvent();
    }
    std::function<void()> onEvent;
};

using LinkTest = SessionOnLoopback<EventHookView>;

QByteArray flood()
{
    QByteArray bytes;
    bytes.reserve(kFlood * 20);
    for (int i = 0; i < kFlood; ++i)
        bytes += sim::sampleEventReport(i, kSimTime);
    return bytes;
}

// The event report's frame text as "Eventos" shows it.
std::string frameText(int sequence)
{
    const QByteArray report = sim::sampleEventReport(sequence, kSimTime);
    return (report.mid(2, 1).toHex().toUpper() + " " + report.mid(3, 16).toHex().toUpper())
        .toStdString();
}

// What Qt itself says while it lives: warnings such as a read from a closed device.
class QtMessages {
public:
    QtMessages() : m_previous(qInstallMessageHandler(&QtMessages::record)) { s_texts = &texts; }
    ~QtMessages()
    {
        qInstallMessageHandler(m_previous);
        s_texts = nullptr;
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;

    std::vector<std::string> texts;

private:
    static void record(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        if (s_texts)
            s_texts->push_back(text.toStdString());
    }
    static inline std::vector<std::string>* s_texts = nullptr;
    QtMessageHandler m_previous;
};

// The operator's click (a posted event) is handled after a slice of the flood, not after
// everything the system holds; the rest of the flood waits on the link meanwhile. Every
// report is shown once and in order, and the central's close only after the last of them.
TEST_F(LinkTest, AFloodLeavesRoomForAClickAndArrivesWholeInOrderBeforeTheClose)
{
    connectSession();
    std::optional<std::size_t> shownAtClick;
    bool unreadAtClick = false;
    view.onEvent = [&] {
        if (view.events.size() == 1)
            QTimer::singleShot(0, [&] {
                shownAtClick = view.events.size();
                unreadAtClick = link.hasUnreadBytes();
            });
    };
    // The flood is one frame to the central's faults; the central closes after it.
    sim.setFaults(faultsWith([](sim::Faults& f) { f.closeAfterFrames = 1; }));
    sim.sendFrame(flood());
    ASSERT_TRUE(waitMessages(1)) << view.events.size();
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    ASSERT_TRUE(shownAtClick.has_value());
    EXPECT_LE(*shownAtClick, kReportsBeforeAClick);
    EXPECT_TRUE(unreadAtClick);
    ASSERT_EQ(view.events.size(), std::size_t(kFlood));
    for (int i = 0; i < kFlood; ++i)
        ASSERT_EQ(view.events[std::size_t(i)].frame, frameText(i)) << i;
}

// "Desconectar" in the middle of a flood: what the link has not read yet is dropped.
TEST_F(LinkTest, DesconectarInAFloodDropsWhatWasNotReadYet)
{
    connectSession();
    std::optional<std::size_t> shownAtDisconnect;
    view.onEvent = [&] {
        if (view.events.size() == 1)
            QTimer::singleShot(0, [&] {
                session.disconnect();
                shownAtDisconnect = view.events.size();
            });
    };
    sim.sendFrame(flood());
    ASSERT_TRUE(waitUntil([&] { return shownAtDisconnect.has_value(); }));
    pause(300);
    EXPECT_EQ(view.events.size(), *shownAtDisconnect);
    EXPECT_LT(view.events.size(), std::size_t(kFlood));
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.connected);
}

// Bytes the system holds count as unread until the link has handed them over.
TEST_F(LinkTest, UnreadBytesAreThoseTheSystemHoldsUntilTheLinkReadsThem)
{
    connectSession();
    EXPECT_FALSE(link.hasUnreadBytes());
    // Written to the system within the call; this thread's event loop has not run since.
    ASSERT_TRUE(sim.sendEventReport(sim::sampleEventReport(0, kSimTime)));
    QElapsedTimer waited;
    waited.start();
    while (!link.hasUnreadBytes() && waited.elapsed() < 2000)
        QThread::msleep(1);
    EXPECT_TRUE(link.hasUnreadBytes());
    EXPECT_TRUE(view.events.empty());
    ASSERT_TRUE(waitUntil([&] { return view.events.size() == 1; }));
    EXPECT_FALSE(link.hasUnreadBytes());
}

// A central that answers the first request with a count of ten and resets the connection
// at once, so the session's next request meets the reset while it is being sent.
class CountThenReset {
public:
    CountThenReset()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                socket->write(sim::sealed(QByteArray::fromHex("0007000A")));
                socket->flush();
                const linger reset{1, 0};
                setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                           sizeof reset);
                socket->abort();
            });
        });
    }
    std::uint16_t port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// The answer that came before the reset is handled, the reset ends the connection once, and
// the link stops watching the socket before it closes it: a notifier left on a closed
// descriptor is what Qt would warn of ("QSocketNotifier: Invalid socket").
TEST_F(LinkTest, AResetMetWhileSendingIsOneLostConnectionAndNothingReadAfterIt)
{
    CountThenReset central;
    const QtMessages qt;
    session.connectTo("127.0.0.1", std::to_string(central.port()));
    ASSERT_TRUE(waitUntil([&] { return view.connected; }));
    session.readDevices();
    ASSERT_TRUE(waitMessages(1));
    pause(50);
    EXPECT_EQ(view.deviceCount, 10);
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_FALSE(view.connected);
    EXPECT_EQ(qt.texts, Strings{});
}

} // namespace
} // namespace brevast::connection::testing
