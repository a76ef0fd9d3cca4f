// A central that drops, stays dead and returns, for real: broker, central, consumer and
// brevast-gateway in a network namespace of the test's own, nftables dropping and then
// refusing the central's packets there. Root only; skipped otherwise.
#include "gateway_env.h"
#include "integration/own_network.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>

namespace brevast::gateway::testing {
namespace {

// A central's failure line: when it came and the wait it announced.
struct Failure {
    qint64 ms = 0;
    double wait = 0;
};

std::vector<Failure> failures(const GatewayRun& gateway, const std::string& central)
{
    static const QRegularExpression announced(QStringLiteral("nova tentativa em (\\d+),(\\d) s$"));
    std::vector<Failure> found;
    for (const GatewayRun::Line& line : gateway.lines()) {
        if (!line.text.startsWith(QString::fromStdString("central " + central + " ")))
            continue;
        const auto match = announced.match(line.text);
        if (match.hasMatch())
            found.push_back(
                {line.ms, match.captured(1).toDouble() + match.captured(2).toDouble() / 10});
    }
    return found;
}

TEST(GatewayLinkHealth, ACentralThatDiesGoesOfflineAndIsRetriedWithBackoffUntilItReturns)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root: it makes a network namespace of its own and nftables rules "
                        "in it";
    netns::OwnNetwork network;
    ASSERT_EQ(network.failure(), "");
    Folder folder;
    std::optional<Broker> broker(std::in_place, folder);
    ASSERT_TRUE(broker->start());
    std::optional<sim::CentralSim> central(std::in_place);
    ASSERT_TRUE(central->listen(0));
    const std::string config = folder.file("gateway.ini");
    writeFile(config, gatewayIni(folder.file("eventos.sqlite"), broker->port(),
                                 {{"portaria", central->port()}}));
    std::optional<Subscriber> subscriber(std::in_place, broker->port(),
                                         Subscriber::fresh("teste-netns", "brevast/#"));
    ASSERT_TRUE(subscriber->waitSubscribed());
    std::optional<GatewayRun> gateway(std::in_place, config);
    const std::string state = "brevast/jardins/portaria/estado";
    const auto stateIs = [&](const char* value) {
        return subscriber->last(state) == std::optional<std::string>(value);
    };
    ASSERT_TRUE(waitUntil([&] { return stateIs("online"); })) << gateway->errors().toStdString();

    ASSERT_EQ(network.dropPort(central->port()), "");
    QElapsedTimer dead;
    dead.start();
    ASSERT_TRUE(waitUntil([&] { return stateIs("offline"); }, 20000))
        << gateway->errors().toStdString();
    const double offlineAfter = double(dead.elapsed()) / 1000.0;
    std::printf("[ measured ] packets dropped -> \"offline\": %.1f s\n", offlineAfter);
    EXPECT_LE(offlineAfter, 15.0);

    // Still dead, but quick to say so: each attempt is refused at once, so the time between
    // two failures is the wait the gateway announced.
    ASSERT_EQ(network.stopDropping(), "");
    ASSERT_EQ(network.turnDownPort(central->port(), "reject with tcp reset"), "");
    ASSERT_TRUE(waitUntil([&] { return failures(*gateway, "portaria").size() >= 4; }, 30000))
        << gateway->errors().toStdString();
    ASSERT_EQ(network.stopDropping(), "");
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(waitUntil([&] { return stateIs("online"); }, 20000))
        << gateway->errors().toStdString();
    std::printf("[ measured ] central reachable again -> \"online\": %.1f s\n",
                double(back.elapsed()) / 1000.0);

    const std::vector<Failure> seen = failures(*gateway, "portaria");
    ASSERT_GE(seen.size(), 4u);
    for (std::size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(n);
        const double base = std::pow(2.0, double(n));
        EXPECT_GE(seen[n].wait, base);
        EXPECT_LE(seen[n].wait, base * 1.2 + 0.05);
        std::printf("[ measured ] failure %zu: announced %.1f s", n + 1, seen[n].wait);
        if (n + 1 < seen.size())
            std::printf(", next failure after %.2f s",
                        double(seen[n + 1].ms - seen[n].ms) / 1000.0);
        std::printf("\n");
    }
    // The first retry may have met the drop rule still; from the second on, each refusal
    // comes when announced.
    for (std::size_t n = 1; n + 1 < 4; ++n) {
        const double gap = double(seen[n + 1].ms - seen[n].ms) / 1000.0;
        EXPECT_NEAR(gap, seen[n].wait, 0.6) << n;
    }
    gateway->signal(SIGTERM);
    EXPECT_EQ(gateway->waitExit(), 0);
    // Everything made in the namespace goes before the thread leaves it.
    gateway.reset();
    subscriber.reset();
    central.reset();
    broker.reset();
}

} // namespace
} // namespace brevast::gateway::testing
