// brevast-bench-restore PORT RECORDS: restores RECORDS records, made up here, into the
// central listening on 127.0.0.1:PORT (an empty central-sim), one at a time as
// `devices restore` registers them (its RegisterJob), and measures the client's own share of each
// exchange: the time from a registration's status cut from the stream to the next registration
// handed to the link. Prints the 50th and 99th percentiles of those gaps in nanoseconds, then the
// seconds of the whole restore. Exits 1 unless every record was restored.
#include "connection/qt/session_host.h"
#include "jobs/register.h"
#include "matcher/matcher.h"
#include "protocol/commands.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace c = brevast::connection;
using Clock = std::chrono::steady_clock;

// Each status answer's arrival and each registration's sending, to the nanosecond.
class Gaps : public c::TraceView {
public:
    void trace(const c::TraceEvent& event) override
    {
        if (!event.row || event.row->command != brevast::protocol::Command::Register)
            return;
        const Clock::time_point now = Clock::now();
        if (event.kind == c::TraceEvent::Kind::Received)
            m_status = now;
        else if (event.kind == c::TraceEvent::Kind::Sent && m_status)
            m_gaps.push_back(double((now - *m_status).count()));
    }
    std::vector<double>& gaps() { return m_gaps; }

private:
    std::optional<Clock::time_point> m_status;
    std::vector<double> m_gaps;
};

// Nothing to show: the run is measured, not watched.
class Unseen : public c::EveryView {
public:
    void setConnected(bool connected) override { m_connected = connected; }
    void showMessage(const std::string&, std::function<void()> closed) override
    {
        if (closed)
            closed();
    }
    void confirm(const std::string&, const std::string&, std::function<void(bool)>) override {}
    void setBusy(bool) override {}
    void showEvent(const brevast::protocol::EventTexts&, std::span<const std::uint8_t>) override {}
    void clearDevices() override {}
    void showDeviceCount(int) override {}
    void appendDevice(const std::string&) override {}
    void presentDevice(const brevast::protocol::PresentedDevice&) override {}
    void setCounterText(const std::string&) override {}
    void setDigitalMessage(const std::string&) override {}
    bool connected() const { return m_connected; }

private:
    bool m_connected = false;
};

// Distinct control records: serial and counter from the index.
std::string madeRecord(int i)
{
    char text[79];
    std::snprintf(text, sizeof text, "1%07X%04X", i, i & 0xFFFF);
    std::string record(text);
    return record + std::string(78 - record.size(), '0');
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: brevast-bench-restore PORT RECORDS\n");
        return 2;
    }
    const int records = std::atoi(argv[2]);
    std::vector<std::string> made;
    for (int i = 0; i < records; ++i)
        made.push_back(madeRecord(i));

    Unseen unseen;
    Gaps gaps;
    c::Views views = unseen.views();
    views.trace = &gaps;
    brevast::matcher::LibraryMatcher matcher;
    c::SessionHost host(views, matcher);
    int code = 1;
    Clock::time_point start;
    brevast::jobs::RegisterJob restore(
        host.session(), made, {}, [&](const brevast::jobs::RegisterSummary& summary) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (summary.registered == std::size_t(records) &&
                gaps.gaps().size() + 1 == made.size()) {
                std::printf("%.0f %.0f %.6f\n", percentile(gaps.gaps(), 0.5),
                            percentile(gaps.gaps(), 0.99), seconds);
                code = 0;
            } else {
                std::fprintf(stderr, "restored %zu of %d\n", summary.registered, records);
            }
            app.quit();
        });
    QTimer connected;
    QObject::connect(&connected, &QTimer::timeout, [&] {
        if (!unseen.connected())
            return;
        connected.stop();
        start = Clock::now();
        restore.start();
    });
    connected.start(1);
    host.session().connectTo("127.0.0.1", argv[1]);
    QCoreApplication::exec();
    return code;
}
