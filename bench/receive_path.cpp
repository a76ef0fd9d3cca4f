// brevast-bench-receive: the receive path, and what it is made of, on the same reads.
//
// One million event reports, each with random contents and a sound checksum, are laid end
// to end and cut into reads of random sizes, as a socket might deliver them. The path is the
// session's linkRead with fake ports: reassembly, dispatch by the command table and event
// decoding, up to the view that receives the nine texts. Beside it, the reassembler alone
// cutting those reads into frames, the decoder alone on the frames already cut, and the same
// path with a trace listener, or with a capture written to a pcapng file (--capture).
#include "capture/capture_sink.h"
#include "connection/ports.h"
#include "connection/session.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

namespace {

namespace c = brevast::connection;
namespace p = brevast::protocol;

constexpr std::size_t kReports = 1'000'000;
constexpr std::size_t kReportSize = 20;
// Reads from one byte (a frame in pieces) to a hundred frames at once.
constexpr std::size_t kLongestRead = 2000;

struct Workload {
    p::Bytes stream;
    std::vector<std::span<const std::uint8_t>> reads;
    // The same stream as the link reads a flood: slices of 4,096 bytes (QtLink::kSliceBytes,
    // which this program does not link), each a segment of a capture.
    std::vector<std::span<const std::uint8_t>> slices;
};

const Workload& workload()
{
    static const Workload w = [] {
        Workload out;
        std::mt19937 random(20240601);
        std::uniform_int_distribution<int> byte(0, 255);
        out.stream.reserve(kReports * kReportSize);
        for (std::size_t i = 0; i < kReports; ++i) {
            const std::size_t start = out.stream.size();
            out.stream.push_back(0x00);
            out.stream.push_back(0x04); // event report
            for (std::size_t k = 2; k < kReportSize - 1; ++k)
                out.stream.push_back(static_cast<std::uint8_t>(byte(random)));
            out.stream.push_back(p::checksum(std::span(out.stream).subspan(start)));
        }
        std::uniform_int_distribution<std::size_t> readSize(1, kLongestRead);
        const std::span<const std::uint8_t> all(out.stream);
        for (std::size_t at = 0; at < all.size();) {
            const std::size_t size = std::min(readSize(random), all.size() - at);
            out.reads.push_back(all.subspan(at, size));
            at += size;
        }
        constexpr std::size_t kSlice = 4096;
        for (std::size_t at = 0; at < all.size(); at += kSlice)
            out.slices.push_back(all.subspan(at, std::min(kSlice, all.size() - at)));
        return out;
    }();
    return w;
}

class NoLink : public c::Link {
public:
    void open(const std::string&, std::uint16_t) override {}
    void close() override {}
    bool isOpen() const override { return true; }
    bool hasUnreadBytes() const override { return false; }
    void write(std::span<const std::uint8_t>) override {}
    c::Endpoints endpoints() const override { return {0x7F000001, 50000, 0x7F000001, 9000}; }
};

class NoTimer : public c::Timer {
public:
    void start(std::chrono::milliseconds) override { m_active = true; }
    void stop() override { m_active = false; }
    bool isActive() const override { return m_active; }

private:
    bool m_active = false;
};

class StillClock : public c::Clock {
public:
    c::LocalTime localTime() const override { return {}; }
    std::chrono::milliseconds steadyNow() const override { return std::chrono::milliseconds(1); }
    std::chrono::microseconds utcNow() const override { return std::chrono::microseconds(1); }
};

// Counts the reports and keeps the texts alive, so no decoding can be left out; counts the
// message boxes, which a sound stream never opens.
class CountingView : public c::EventView, public c::MessageView {
public:
    void showEvent(const p::EventTexts& texts, std::span<const std::uint8_t>) override
    {
        benchmark::DoNotOptimize(texts.bat.data());
        ++events;
    }
    void showMessage(const std::string&, std::function<void()>) override { ++messages; }
    void confirm(const std::string&, const std::string&, std::function<void(bool)>) override {}
    void setBusy(bool) override {}

    std::size_t events = 0;
    std::size_t messages = 0;
};

class NoMatcher : public brevast::matcher::Matcher {
public:
    bool available() override { return false; }
    int AvzMatch(const brevast::matcher::Capture&, const brevast::matcher::Capture&, int,
                 int) override
    {
        return 1;
    }
};

void finish(benchmark::State& state, std::size_t frames)
{
    if (frames != kReports)
        state.SkipWithError("not every report came through");
    state.counters["reports_per_second"] =
        benchmark::Counter(double(kReports), benchmark::Counter::kIsIterationInvariantRate);
}

void ReassemblerAlone(benchmark::State& state)
{
    const Workload& w = workload();
    std::size_t frames = 0;
    const p::Reassembler::Sink sink = [&frames](std::span<const std::uint8_t> frame) {
        benchmark::DoNotOptimize(frame.data());
        ++frames;
    };
    for (auto _ : state) {
        frames = 0;
        p::Reassembler reassembler;
        for (const auto read : w.reads)
            reassembler.push(read, std::chrono::milliseconds(1), sink);
    }
    finish(state, frames);
}

// A trace listener that nobody reads: it only counts what it is told.
class UnreadTrace : public c::TraceView {
public:
    void trace(const c::TraceEvent& event) override
    {
        benchmark::DoNotOptimize(event.bytes.data());
        ++events;
    }
    std::size_t events = 0;
};

// `listener` gives each run's trace listener (none, the same one, or a new one); the reads
// are the workload's random ones, or the link's slices.
void receivePath(benchmark::State& state, const std::function<c::TraceView*()>& listener,
                 const UnreadTrace* counted = nullptr, bool slices = false)
{
    const Workload& w = workload();
    const auto& reads = slices ? w.slices : w.reads;
    NoLink link;
    NoTimer responseTimer, captureTimer, reassemblyTimer;
    StillClock clock;
    CountingView view;
    NoMatcher matcher;
    for (auto _ : state) {
        view.events = 0;
        c::Views views;
        views.events = &view;
        views.messages = &view;
        views.trace = listener ? listener() : nullptr;
        c::Session session(link, responseTimer, captureTimer, reassemblyTimer, clock, matcher,
                           views);
        for (const auto read : reads)
            session.linkRead(read);
    }
    if (view.messages != 0)
        state.SkipWithError("the session reported an error");
    if (counted && counted->events < view.events)
        state.SkipWithError("the trace was not told of every report");
    finish(state, view.events);
}

void ReceivePath(benchmark::State& state)
{
    receivePath(state, {});
}

// The same path with a trace listener attached, as the window always has one.
void ReceivePathTraced(benchmark::State& state)
{
    UnreadTrace trace;
    receivePath(
        state, [&trace] { return &trace; }, &trace);
}

// The same path captured to a pcapng file, each read a segment written at once as --capture
// does; a new file for each run.
void capturedPath(benchmark::State& state, bool slices)
{
    namespace capture = brevast::capture;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("brevast-bench-capture-" + std::to_string(std::random_device()()) + ".pcapng");
    std::unique_ptr<capture::CaptureFile> file;
    std::unique_ptr<capture::CaptureSink> sink;
    receivePath(
        state,
        [&]() -> c::TraceView* {
            sink.reset();
            file = std::make_unique<capture::CaptureFile>(path);
            sink = std::make_unique<capture::CaptureSink>(
                [out = file.get()](std::span<const std::uint8_t> blocks) { out->write(blocks); });
            return sink.get();
        },
        nullptr, slices);
    if (file->failure())
        state.SkipWithError("the capture could not be written");
    sink.reset();
    file.reset();
    std::filesystem::remove(path);
}

void ReceivePathCaptured(benchmark::State& state)
{
    capturedPath(state, false);
}

// A flood as the link reads it, without and with the capture: a write to the file per read.
void ReceivePathSlices(benchmark::State& state)
{
    receivePath(state, {}, nullptr, true);
}

void ReceivePathSlicesCaptured(benchmark::State& state)
{
    capturedPath(state, true);
}

// Not a floor: the decoder alone on the same reports, already cut, to tell what the path's
// time is made of.
void DecodingAlone(benchmark::State& state)
{
    const Workload& w = workload();
    const std::span<const std::uint8_t> all(w.stream);
    for (auto _ : state) {
        for (std::size_t at = 0; at < all.size(); at += kReportSize) {
            const p::EventTexts texts =
                p::decodeEventReport(*p::ByteItems::from(all.subspan(at, kReportSize)));
            benchmark::DoNotOptimize(texts.bat.data());
        }
    }
    finish(state, kReports);
}

} // namespace

BENCHMARK(ReassemblerAlone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceivePath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceivePathTraced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceivePathCaptured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceivePathSlices)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReceivePathSlicesCaptured)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(DecodingAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
