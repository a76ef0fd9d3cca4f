#include "cli/cli_run.h"
#include "connection/qt/session_host.h"
#include "integration.h"
#include "own_network.h"

#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <unistd.h>

// Link health for real: the simulated central and a session (and the CLI) in a network
// namespace of the test's own, and nftables dropping the link's packets there, as a central
// without power or a pulled cable would. Only root can make either; as anybody else the
// tests skip. Nothing leaves the namespace: its only interface is its loopback.
namespace brevast::connection::testing {
namespace {

using Strings = std::vector<std::string>;
using netns::OwnNetwork;

const QDateTime kSimTime(QDate(2017, 11, 15), QTime(10, 30, 0));

void report(const char* what, const QElapsedTimer& since)
{
    std::printf("[ measured ] %s: %.1f s\n", what, double(since.elapsed()) / 1000.0);
}

class LinkHealthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: it makes a network namespace of its own and nftables "
                            "rules in it";
        network.emplace();
        ASSERT_EQ(network->failure(), "");
        central.emplace();
        ASSERT_TRUE(central->listen(0));
        central->setClockFrozen(true);
        central->setClock(kSimTime);
        host.emplace(view.views(), matcher);
    }
    // The session and the central close their sockets before the thread leaves the
    // namespace, which then has nothing left in it.
    void TearDown() override
    {
        host.reset();
        central.reset();
        network.reset();
    }

    Session& session() { return host->session(); }
    std::string port() const { return std::to_string(central->port()); }

    void connectSession()
    {
        view.messages.clear();
        session().connectTo("127.0.0.1", port());
        ASSERT_TRUE(waitUntil([&] { return view.connected; }));
    }

    bool waitMessage(std::string_view text, int ms)
    {
        return waitUntil(
            [&] {
                return std::find(view.messages.begin(), view.messages.end(), text) !=
                       view.messages.end();
            },
            ms);
    }

    // After the link was lost, the central is reachable again and the session works.
    void reconnectAndReadTheClock()
    {
        ASSERT_EQ(network->stopDropping(), "");
        central->setFaults({});
        connectSession();
        session().readClock();
        ASSERT_TRUE(waitUntil([&] { return !view.messages.empty(); }));
        EXPECT_EQ(view.messages, Strings{"15/11/17 10:30:00"});
    }

    RecordingView view;
    matcher::LibraryMatcher matcher;
    std::optional<OwnNetwork> network;
    std::optional<sim::CentralSim> central;
    std::optional<SessionHost> host;
};

TEST_F(LinkHealthTest, ADeadLinkIsNoticedWhileIdle)
{
    connectSession();
    ASSERT_EQ(network->dropPort(central->port()), "");
    QElapsedTimer lost;
    lost.start();
    ASSERT_TRUE(waitMessage("Conexão perdida!", 20000)) << "still connected after 20 s";
    report("packet loss while idle -> \"Conexão perdida!\"", lost);
    pause(100);
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.busy);
    reconnectAndReadTheClock();
}

// A long run of `events` against a central that is gone ends as lost, long before its time.
TEST_F(LinkHealthTest, ADeadLinkEndsTheCliListeningForEvents)
{
    std::string dropped = "not yet";
    QElapsedTimer lost;
    QTimer::singleShot(500, [&] {
        dropped = network->dropPort(central->port());
        lost.start();
    });
    const cli::testing::CliRun cli =
        cli::testing::runCli({"events", "--seconds", "60", "--host=127.0.0.1",
                              QString::fromStdString("--port=" + port())});
    ASSERT_EQ(dropped, "");
    report("packet loss while brevast-cli listens -> \"Conexão perdida!\"", lost);
    EXPECT_LT(lost.elapsed(), 20000);
    EXPECT_EQ(cli.code, 1);
    EXPECT_EQ(cli.err.toStdString(), "Conexão perdida!\n");
    EXPECT_EQ(cli.out.toStdString(), "");
}

// In the middle of a download: the command's own timeout may say so first, never after;
// the records received are kept.
TEST_F(LinkHealthTest, ADeadLinkIsNoticedWithACommandWaitingAndTheRecordsAreKept)
{
    central->fillRecords(200);
    central->setFaults(faultsWith([](sim::Faults& f) { f.delayMs = 20; }));
    connectSession();
    session().readDevices();
    ASSERT_TRUE(waitUntil([&] { return view.devices.size() >= 10; }));
    ASSERT_EQ(network->dropPort(central->port()), "");
    QElapsedTimer lost;
    lost.start();
    const std::size_t received = view.devices.size();
    ASSERT_TRUE(waitMessage("Conexão perdida!", 20000)) << "still connected after 20 s";
    report("packet loss with a command waiting -> \"Conexão perdida!\"", lost);
    pause(100);
    EXPECT_TRUE(view.messages == Strings{"Conexão perdida!"} ||
                view.messages == (Strings{"SEM RESPOSTA do comando!", "Conexão perdida!"}))
        << ::testing::PrintToString(view.messages);
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.busy);
    ASSERT_GE(view.devices.size(), received);
    ASSERT_LT(view.devices.size(), 200u);
    const QStringList records = central->records();
    for (std::size_t i = 0; i < view.devices.size(); ++i)
        EXPECT_EQ(QString::fromStdString(view.devices[i]), records[qsizetype(i)]) << i;
    reconnectAndReadTheClock();
}

// The window's session and the CLI alike.
TEST_F(LinkHealthTest, AConnectionAttemptToADroppedPortGivesUpWithCode110)
{
    ASSERT_EQ(network->dropPort(central->port()), "");
    QElapsedTimer attempt;
    attempt.start();
    session().connectTo("127.0.0.1", port());
    ASSERT_TRUE(waitUntil([&] { return !view.messages.empty(); }, 8000)) << "no end in 8 s";
    report("connection attempt to a dropped port -> code 110 (window's session)", attempt);
    EXPECT_EQ(view.messages, Strings{"Erro de Socket. Código: 110"});
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.busy);

    attempt.restart();
    const cli::testing::CliRun cli = cli::testing::runCli(
        {"clock", "read", "--host=127.0.0.1", QString::fromStdString("--port=" + port())});
    report("connection attempt to a dropped port -> code 110 (brevast-cli)", attempt);
    EXPECT_LT(attempt.elapsed(), 8000);
    EXPECT_EQ(cli.code, 1);
    EXPECT_EQ(cli.err.toStdString(), "Erro de Socket. Código: 110\n");
}

// A refusal is reported with the number the system gives for it, whatever Qt would call it.
TEST_F(LinkHealthTest, AnAttemptTheNetworkTurnsDownGivesTheSystemsNumber)
{
    struct Case {
        const char* rule;
        const char* message;
    };
    const Case cases[] = {
        {"reject with tcp reset", "Erro de Socket. Código: 111"},                  // ECONNREFUSED
        {"reject with icmp type host-unreachable", "Erro de Socket. Código: 113"}, // EHOSTUNREACH
        {"reject with icmp type net-unreachable", "Erro de Socket. Código: 101"},  // ENETUNREACH
        {"reject with icmp type prot-unreachable", "Erro de Socket. Código: 92"},  // ENOPROTOOPT
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ASSERT_EQ(network->turnDownPort(central->port(), c.rule), "");
        view.messages.clear();
        session().connectTo("127.0.0.1", port());
        ASSERT_TRUE(waitUntil([&] { return !view.messages.empty(); }, 8000));
        EXPECT_EQ(view.messages, Strings{c.message});
        EXPECT_FALSE(view.connected);
        ASSERT_EQ(network->stopDropping(), "");
    }
}

} // namespace
} // namespace brevast::connection::testing
