// brevast-bench-journal: the event journal with many reports. Each verb does one thing to a
// journal file and prints its figures on one line; anything else ends it with status 1 and
// the reason. The reports are the demonstration schedule's, decoded as the window shows
// them, each with a serial of its own among 10,000 (so a serial has one report in 10,000),
// a tenth of a second apart, from three centrals.
//
//   brevast-bench-journal build PATH --reports N
//       a new journal of N reports, stored through the Recorder; prints the seconds
//   brevast-bench-journal burst PATH --reports N [--one-transaction]
//       N more reports in a burst: handed to the Recorder one by one as the window's feed
//       hands them (a copy each), stored as it says they are due and at the end; with
//       --one-transaction, all in one Journal::append (the floor). Prints the seconds.
//   brevast-bench-journal query PATH [--runs N]
//       by serial, a listing of 100 reports, newest first, for N serials across the file;
//       the floor: the newest 100 reports. Prints both medians in milliseconds.
//   brevast-bench-journal window PATH
//       "Histórico de eventos" on PATH, on the current platform (offscreen in the
//       benchmarks): from its construction to its first page painted, then scrolled to the
//       end a page at a time. Prints the milliseconds, the peak resident memory in kilobytes
//       after the first page and after the end, and the rows shown at the end.
#include "journal/journal.h"
#include "protocol/event_report.h"
#include "sim_frames.h"
#include "ui/event_history.h"
#include "ui/history_table.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using brevast::journal::Entry;
using brevast::journal::Filter;
using brevast::journal::Journal;
using brevast::journal::Recorder;
using Clock = std::chrono::steady_clock;

constexpr int kCycle = 1000;
constexpr int kSerials = 10000;
constexpr std::int64_t kApart = 100;
// Names of centrals as the journal keeps them, "HOST:PORT"; nothing connects to them.
const char* const kCentrals[] = {"127.0.0.1:9000", "127.0.0.1:9001", "127.0.0.1:9002"};

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "brevast-bench-journal: %s\n", why.c_str());
    std::exit(1);
}

std::string serialText(int serial)
{
    char text[16];
    std::snprintf(text, sizeof text, "%07X", 0x1000000 + serial);
    return text;
}

// The reports, made from the schedule's first thousand.
class Reports {
public:
    Reports()
    {
        const QDateTime when(QDate(2017, 11, 15), QTime(10, 30, 0));
        for (int i = 0; i < kCycle; ++i) {
            const QByteArray report = brevast::sim::sampleEventReport(i, when);
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(report.constData());
            const auto items = brevast::protocol::ByteItems::from({bytes, std::size_t(20)});
            m_frames.emplace_back(bytes, bytes + 20);
            m_texts.push_back(brevast::protocol::decodeEventReport(*items));
        }
        m_start = QDateTime::currentMSecsSinceEpoch() - 2000000 * kApart;
    }

    Entry at(std::int64_t i) const
    {
        const std::size_t k = std::size_t(i % kCycle);
        Entry e;
        e.receivedUtcMs = m_start + i * kApart;
        e.central = kCentrals[i % 3];
        e.frame = m_frames[k];
        e.texts = m_texts[k];
        e.texts.serial = serialText(int(i % kSerials));
        return e;
    }

private:
    std::vector<brevast::protocol::Bytes> m_frames;
    std::vector<brevast::protocol::EventTexts> m_texts;
    std::int64_t m_start = 0;
};

std::unique_ptr<Journal> open(const std::string& path, bool writing)
{
    Journal::Opened opened =
        writing ? Journal::openForWriting(path) : Journal::openForReading(path);
    if (!opened.journal)
        fail(path + ": " + opened.reason);
    return std::move(opened.journal);
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands the reports to a Recorder as the feed does and stores them when due.
void record(Journal& journal, std::int64_t first, const std::vector<Entry>& entries)
{
    Recorder recorder(&journal);
    const Clock::time_point start = Clock::now();
    const auto now = [&] {
        return std::chrono::duration_cast<Recorder::Millis>(Clock::now() - start);
    };
    for (const Entry& entry : entries) {
        recorder.add(entry, now());
        if (const auto due = recorder.due(); due && *due <= now()) {
            if (const auto failure = recorder.flush(now()).failure)
                fail("report " + std::to_string(first) + ": " + *failure);
        }
    }
    if (const auto failure = recorder.flush(now()).failure)
        fail(*failure);
}

long option(int argc, char** argv, const char* name, long fallback)
{
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == name)
            return std::strtol(argv[i + 1], nullptr, 10);
    }
    return fallback;
}

bool flag(int argc, char** argv, const char* name)
{
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == name)
            return true;
    }
    return false;
}

int build(const std::string& path, long reports)
{
    const Reports made;
    auto journal = open(path, true);
    const Clock::time_point start = Clock::now();
    std::vector<Entry> chunk;
    for (std::int64_t i = 0; i < reports;) {
        chunk.clear();
        for (; i < reports && chunk.size() < 100000; ++i)
            chunk.push_back(made.at(i));
        record(*journal, i - std::int64_t(chunk.size()), chunk);
    }
    std::printf("%.6f\n", since(start));
    return 0;
}

int burst(const std::string& path, long reports, bool oneTransaction)
{
    const Reports made;
    auto journal = open(path, true);
    const std::int64_t first = journal->count({});
    std::vector<Entry> entries;
    entries.reserve(std::size_t(reports));
    for (std::int64_t i = 0; i < reports; ++i)
        entries.push_back(made.at(first + i));
    const Clock::time_point start = Clock::now();
    if (oneTransaction) {
        if (const auto failure = journal->append(entries))
            fail(*failure);
    } else {
        record(*journal, first, entries);
    }
    const double seconds = since(start);
    if (journal->count({}) != first + reports)
        fail("the burst was not stored whole");
    std::printf("%.6f\n", seconds);
    return 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int query(const std::string& path, long runs)
{
    auto journal = open(path, false);
    std::vector<double> bySerial, newest;
    for (long run = 0; run < runs; ++run) {
        Filter filter;
        filter.serial = serialText(int(run * 7919 % kSerials));
        Clock::time_point start = Clock::now();
        const auto found = journal->query(filter, Journal::Order::NewestFirst, 1000);
        bySerial.push_back(since(start));
        if (found.size() != 100)
            fail("serial " + *filter.serial + ": " + std::to_string(found.size()) +
                 " reports, not 100");
        start = Clock::now();
        const auto top = journal->query({}, Journal::Order::NewestFirst, 100);
        newest.push_back(since(start));
        if (top.size() != 100)
            fail("fewer than 100 reports in the file");
    }
    std::printf("%.6f %.6f\n", median(bySerial) * 1000, median(newest) * 1000);
    return 0;
}

long peakKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts the paints of a widget.
class Paints : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

int window(int argc, char** argv, const std::string& path)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    // The history remembers its size: in a folder of the benchmark's, not the user's.
    QStandardPaths::setTestModeEnabled(true);

    Paints paints;
    QElapsedTimer clock;
    clock.start();
    brevast::ui::EventHistory history(QString::fromStdString(path));
    QTableView* table = history.table();
    brevast::ui::HistoryTableModel* model = history.model();
    if (!model)
        fail(history.notice().toStdString());
    table->viewport()->installEventFilter(&paints);
    history.show();
    while (paints.count == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (clock.elapsed() > 60000)
            fail("the history was never painted");
    }
    const double firstPageMs = double(clock.nsecsElapsed()) / 1e6;
    const long firstPageKb = peakKb();

    // To the end as the operator would get there: the view at its end asks for the next page.
    int stalls = 0;
    while (model->canFetchMore({})) {
        const int rows = model->rowCount();
        table->scrollToBottom();
        QCoreApplication::processEvents();
        stalls = model->rowCount() == rows ? stalls + 1 : 0;
        if (stalls > 100)
            fail("the view stopped asking for pages at row " + std::to_string(rows));
    }
    // The last rows painted, their reports read.
    table->scrollToBottom();
    QCoreApplication::processEvents();
    table->viewport()->repaint();
    const QModelIndex last = model->index(model->rowCount() - 1, 0);
    if (model->rowCount() > 0 && !last.data().isValid())
        fail("the last row shows nothing");
    std::printf("%.3f %ld %ld %d\n", firstPageMs, firstPageKb, peakKb(), model->rowCount());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: brevast-bench-journal build|burst|query|window PATH ...\n");
        return 2;
    }
    const std::string verb = argv[1];
    const std::string path = argv[2];
    if (verb == "build")
        return build(path, option(argc, argv, "--reports", 1000000));
    if (verb == "burst")
        return burst(path, option(argc, argv, "--reports", 100000),
                     flag(argc, argv, "--one-transaction"));
    if (verb == "query")
        return query(path, option(argc, argv, "--runs", 21));
    if (verb == "window")
        return window(argc, argv, path);
    std::fprintf(stderr, "brevast-bench-journal: unknown verb %s\n", verb.c_str());
    return 2;
}
