#include "protocol/answers.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace p = brevast::protocol;
using namespace std::chrono_literals;
using Millis = p::Reassembler::Millis;
using Frames = std::vector<p::Bytes>;

namespace {

constexpr Millis kLimit = p::Reassembler::kQuietLimit;

// Keeps a copy of every frame handed on; the span itself dies with the call.
struct Recorder {
    Frames frames;
    p::Reassembler::Sink sink()
    {
        return [this](std::span<const std::uint8_t> frame) {
            frames.emplace_back(frame.begin(), frame.end());
        };
    }
};

p::Bytes join(std::initializer_list<p::Bytes> parts)
{
    p::Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

p::Bytes slice(const p::Bytes& bytes, std::size_t from, std::size_t to)
{
    return p::Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// Puts the sum of the bytes before it into the last byte.
p::Bytes sealed(p::Bytes bytes)
{
    bytes.back() = p::checksum(std::span(bytes).first(bytes.size() - 1));
    return bytes;
}

p::Bytes withWrongSum(p::Bytes bytes)
{
    bytes.back() = static_cast<std::uint8_t>(bytes.back() + 1);
    return bytes;
}

struct Kind {
    const char* name;
    std::uint8_t command;
    std::size_t length;
    std::optional<std::uint8_t> item2;
};

const std::vector<Kind> kKinds = {
    {"EventReport", 0x04, 20, {}},  {"DeviceCount", 0x07, 5, {}},    {"ClockSet", 0x0B, 3, {}},
    {"Clock", 0x0C, 9, {}},         {"ReceiverUpdate", 0x1D, 4, {}}, {"Presented42", 0x2A, 11, {}},
    {"Presented46", 0x2E, 10, {}},  {"CaptureShort", 0x39, 7, {}},   {"CaptureLong", 0x39, 174, {}},
    {"FreeId", 0x3B, 6, {}},        {"Registration", 0x43, 5, 0x00}, {"Deletion", 0x43, 5, 0x04},
    {"DeviceRecord", 0x46, 42, {}}, {"LinkResult", 0x4A, 4, {}},
};

const Kind& kind(std::string_view name)
{
    return *std::find_if(kKinds.begin(), kKinds.end(),
                         [name](const Kind& k) { return name == k.name; });
}

// A valid frame of the kind, its filling drawn from the seed. The long capture answer's
// first seven bytes sum right only when asked to, since they could pass for the short one.
p::Bytes frameOf(const Kind& k, unsigned seed, bool shortSumHolds = false)
{
    p::Bytes bytes(k.length);
    bytes[1] = k.command;
    for (std::size_t i = 2; i + 1 < k.length; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed * 37 + i * 11);
    if (k.item2)
        bytes[2] = *k.item2;
    if (k.length == p::kLongestAnswer) {
        const auto head = std::span(bytes).first(p::kCaptureShort - 1);
        bytes[p::kCaptureShort - 1] = static_cast<std::uint8_t>(p::checksum(head) + !shortSumHolds);
    }
    return sealed(bytes);
}

p::Bytes eventReport(unsigned n)
{
    p::Bytes bytes(20);
    bytes[1] = 0x04; // event report
    for (std::size_t i = 2; i < 19; ++i)
        bytes[i] = static_cast<std::uint8_t>(n >> (8 * (i % 3)));
    return sealed(bytes);
}

// --- Garbage that no frame can be cut from ------------------------------------------------

struct Lcg {
    std::uint32_t state;
    std::uint8_t next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<std::uint8_t>(state >> 24);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }
};

// Whether some length of the command at `at` fits in the bytes with its sum holding.
bool frameStartsAt(std::span<const std::uint8_t> bytes, std::size_t at)
{
    const auto rest = bytes.subspan(at);
    if (rest.size() < 2)
        return false;
    const auto item2 = rest.size() > 2 ? std::optional(rest[2]) : std::nullopt;
    for (std::size_t length : p::answerLengths(rest[1], item2))
        if (length <= rest.size() && rest[length - 1] == p::checksum(rest.first(length - 1)))
            return true;
    return false;
}

bool isExactAnswer(std::span<const std::uint8_t> read)
{
    return p::matchAnswer(read).has_value();
}

// Random bytes, fake starts (a known command followed by too few bytes) and answers with
// a wrong checksum, then mended until no frame starts inside it, also with `after` behind
// it, and neither it alone nor it with `after` is a read that is exactly one answer.
p::Bytes garbage(std::size_t n, std::uint32_t seed, const p::Bytes& after = {})
{
    Lcg rng{seed};
    p::Bytes all;
    while (all.size() < n) {
        const Kind& k = kKinds[rng.below(kKinds.size())];
        switch (rng.below(3)) {
        case 0:
            for (std::size_t i = rng.below(8) + 1; i > 0; --i)
                all.push_back(rng.next());
            break;
        case 1:
            all.push_back(0x00);
            all.push_back(k.command);
            for (std::size_t i = rng.below(k.length - 2); i > 0; --i)
                all.push_back(rng.next());
            break;
        default: {
            const p::Bytes wrong = withWrongSum(frameOf(k, rng.next()));
            all.insert(all.end(), wrong.begin(), wrong.end());
        }
        }
    }
    all.resize(n);
    all.insert(all.end(), after.begin(), after.end());

    for (bool mended = true; mended;) {
        mended = false;
        for (std::size_t at = 0; at < n; ++at)
            for (; frameStartsAt(all, at); mended = true)
                ++all[at];
        for (; n >= 2 && (isExactAnswer(std::span(all).first(n)) || isExactAnswer(all));
             mended = true)
            ++all[1];
    }
    all.resize(n);
    return all;
}

// --- Reads on their own ------------------------------------------------------------------

struct LoneCase {
    const char* name;
    p::Bytes read;
    Frames atOnce;
    Frames atLimit;
};

TEST(Reassembler, TakesALoneReadThatIsExactlyOneAnswerAsItIs)
{
    const p::Bytes report = frameOf(kind("EventReport"), 1);
    const p::Bytes badReport = withWrongSum(report);
    const p::Bytes badLong = withWrongSum(frameOf(kind("CaptureLong"), 2));
    const p::Bytes badCount = withWrongSum(frameOf(kind("DeviceCount"), 3));
    const p::Bytes shortCapture = frameOf(kind("CaptureShort"), 4);
    const p::Bytes badShort = withWrongSum(shortCapture);
    const p::Bytes unknownSubCommand = sealed({0x00, 0x43, 0x01, 0x00, 0x00});
    const std::vector<LoneCase> cases = {
        {"event report", report, {report}, {}},
        {"event report, wrong sum", badReport, {badReport}, {}},
        {"device count, wrong sum", badCount, {badCount}, {}},
        {"long capture answer, wrong sum", badLong, {badLong}, {}},
        {"short capture answer", shortCapture, {shortCapture}, {}},
        {"short capture answer, wrong sum: held", badShort, {}, {badShort}},
        {"command 67 with an unknown sub-command", unknownSubCommand, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p::Reassembler reassembler;
        Recorder got;
        reassembler.push(c.read, 0ms, got.sink());
        EXPECT_EQ(got.frames, c.atOnce);
        reassembler.expire(kLimit, got.sink());
        Frames all = c.atOnce;
        all.insert(all.end(), c.atLimit.begin(), c.atLimit.end());
        EXPECT_EQ(got.frames, all);
        EXPECT_EQ(reassembler.waiting(), 0u);
    }
}

// What waits is given up at the limit, not a millisecond before, handing on only a held
// lone read.
TEST(Reassembler, GivesUpWhatWaitsAtTheQuietLimitOnly)
{
    const p::Bytes report = frameOf(kind("EventReport"), 5);
    const p::Bytes badShort = withWrongSum(frameOf(kind("CaptureShort"), 6));
    const std::vector<LoneCase> cases = {
        {"19 bytes of an event report", slice(report, 0, 19), {}, {}},
        {"short capture answer, wrong sum", badShort, {}, {badShort}},
        {"a lone zero byte", {0x00}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p::Reassembler reassembler;
        Recorder got;
        reassembler.push(c.read, 3000ms, got.sink());
        EXPECT_EQ(reassembler.waiting(), c.read.size());
        EXPECT_EQ(reassembler.deadline(), 3000ms + kLimit);

        reassembler.expire(3000ms + kLimit - 1ms, got.sink());
        EXPECT_TRUE(got.frames.empty());
        EXPECT_EQ(reassembler.waiting(), c.read.size());
        EXPECT_EQ(reassembler.deadline(), 3000ms + kLimit);

        reassembler.expire(3000ms + kLimit, got.sink());
        EXPECT_EQ(got.frames, c.atLimit);
        EXPECT_EQ(reassembler.waiting(), 0u);
        EXPECT_EQ(reassembler.deadline(), std::nullopt);
    }
}

// --- Split and joined reads --------------------------------------------------------------

TEST(Reassembler, CutsEveryAnswerSplitAtEveryByteOnce)
{
    for (const Kind& k : kKinds) {
        const p::Bytes frame = frameOf(k, 7);
        ASSERT_TRUE(isExactAnswer(frame)) << k.name;
        for (std::size_t at = 1; at < frame.size(); ++at) {
            SCOPED_TRACE(std::string(k.name) + " split at " + std::to_string(at));
            p::Reassembler reassembler;
            Recorder got;
            reassembler.push(slice(frame, 0, at), 0ms, got.sink());
            EXPECT_TRUE(got.frames.empty());
            reassembler.push(slice(frame, at, frame.size()), 10ms, got.sink());
            EXPECT_EQ(got.frames, Frames{frame});
            EXPECT_EQ(reassembler.waiting(), 0u);
            EXPECT_EQ(reassembler.deadline(), std::nullopt);
        }
    }
}

TEST(Reassembler, CutsOneToThreeJoinedFramesInOrder)
{
    for (std::size_t first = 0; first < kKinds.size(); ++first) {
        for (std::size_t count = 1; count <= 3; ++count) {
            Frames frames;
            p::Bytes read;
            std::string names;
            bool shortCaptureInside = false;
            for (std::size_t i = 0; i < count; ++i) {
                const Kind& k = kKinds[(first + 5 * i) % kKinds.size()];
                frames.push_back(frameOf(k, static_cast<unsigned>(first + i)));
                read.insert(read.end(), frames.back().begin(), frames.back().end());
                names += std::string(k.name) + " ";
                shortCaptureInside |= k.length == p::kCaptureShort && i + 1 < count;
            }
            SCOPED_TRACE(names);
            p::Reassembler reassembler;
            Recorder got;
            reassembler.push(read, 0ms, got.sink());
            // A short capture answer with bytes behind it may be the start of the long
            // one, so it and what follows wait for the limit; everything else is at once.
            if (shortCaptureInside) {
                ASSERT_LE(got.frames.size(), frames.size());
                EXPECT_TRUE(std::equal(got.frames.begin(), got.frames.end(), frames.begin()));
            } else {
                EXPECT_EQ(got.frames, frames);
            }
            reassembler.expire(kLimit, got.sink());
            EXPECT_EQ(got.frames, frames);
            EXPECT_EQ(reassembler.waiting(), 0u);
        }
    }
}

struct StepCase {
    const char* name;
    // Reads, each with its time; no read ({}) stands for a call of expire at that time. (Not
    // an empty read: g++ 12 at -O3 takes the copy of an empty vector for a memmove from null.)
    std::vector<std::pair<Millis, std::optional<p::Bytes>>> steps;
    Frames expected;
};

void runSteps(const StepCase& c)
{
    SCOPED_TRACE(c.name);
    p::Reassembler reassembler;
    Recorder got;
    for (const auto& [at, read] : c.steps) {
        if (!read)
            reassembler.expire(at, got.sink());
        else
            reassembler.push(*read, at, got.sink());
        EXPECT_LE(reassembler.waiting(), p::Reassembler::kMaxWaiting);
    }
    EXPECT_EQ(got.frames, c.expected);
    EXPECT_EQ(reassembler.waiting(), 0u);
}

TEST(Reassembler, SettlesBetweenTheTwoCaptureAnswerLengths)
{
    const p::Bytes both = frameOf(kind("CaptureLong"), 8, true);
    const p::Bytes longOne = frameOf(kind("CaptureLong"), 9);
    const p::Bytes head = slice(longOne, 0, 7);
    const p::Bytes report = frameOf(kind("EventReport"), 10);
    const p::Bytes bothAndReport = join({both, report});
    ASSERT_EQ(both[6], p::checksum(std::span(both).first(6)));
    ASSERT_NE(head[6], p::checksum(std::span(head).first(6)));

    const std::vector<StepCase> cases = {
        {"both sums hold, one read", {{0ms, bothAndReport}}, {both, report}},
        {"both sums hold, split after 8",
         {{0ms, slice(bothAndReport, 0, 8)}, {10ms, slice(bothAndReport, 8, 194)}},
         {both, report}},
        {"both sums hold, split after 173",
         {{0ms, slice(bothAndReport, 0, 173)}, {10ms, slice(bothAndReport, 173, 194)}},
         {both, report}},
        {"held short read, the long answer follows within the limit",
         {{0ms, head}, {999ms, slice(longOne, 7, 174)}},
         {longOne}},
        {"held short read, an event report follows within the limit",
         {{0ms, head}, {500ms, report}, {1500ms, {}}},
         {report}},
        {"held short read, nothing follows", {{0ms, head}, {1000ms, {}}}, {head}},
        // Pushed before any expiry, the report followed the held read in time, however late
        // it was read: the held start is no answer of its own then.
        {"held short read, the next read is pushed late",
         {{0ms, head}, {1500ms, report}, {2500ms, {}}},
         {report}},
    };
    for (const auto& c : cases)
        runSteps(c);
}

// --- Garbage -----------------------------------------------------------------------------

TEST(Reassembler, HuntsThroughGarbageToTheNextFrame)
{
    for (const p::Bytes& frame :
         {frameOf(kind("EventReport"), 11), frameOf(kind("CaptureLong"), 12)}) {
        for (std::size_t n = 1; n <= 2 * p::kLongestAnswer; ++n) {
            const p::Bytes junk = garbage(n, static_cast<std::uint32_t>(n), frame);
            const std::string size = std::to_string(n) + " bytes of garbage";
            runSteps({"same read", {{0ms, join({junk, frame})}, {kLimit, {}}}, {frame}});
            runSteps({"later read", {{0ms, junk}, {500ms, frame}, {500ms + kLimit, {}}}, {frame}});
            if (testing::Test::HasFailure())
                FAIL() << size << " before a " << frame.size() << "-byte frame";
        }
    }
}

TEST(Reassembler, KeepsWhatWaitsBoundedInGarbage)
{
    const p::Bytes junk = garbage(2001, 2001);
    for (std::size_t piece : {std::size_t{2001}, std::size_t{97}, std::size_t{1}}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        std::vector<std::pair<Millis, std::optional<p::Bytes>>> steps;
        for (std::size_t at = 0; at < junk.size(); at += piece)
            steps.emplace_back(Millis(at), slice(junk, at, std::min(at + piece, junk.size())));
        steps.emplace_back(Millis(junk.size()) + kLimit, std::nullopt);
        runSteps({"garbage", steps, {}});
    }
}

// --- Volume and time ---------------------------------------------------------------------

TEST(Reassembler, CutsTenThousandEventReportsFromOneRead)
{
    Frames reports;
    p::Bytes read;
    for (unsigned n = 0; n < 10000; ++n) {
        reports.push_back(eventReport(n));
        read.insert(read.end(), reports.back().begin(), reports.back().end());
    }
    p::Reassembler reassembler;
    Recorder got;
    reassembler.push(read, 0ms, got.sink());
    EXPECT_EQ(got.frames, reports);
    EXPECT_EQ(reassembler.waiting(), 0u);
}

struct DripCase {
    const char* name;
    // Index of the byte that comes a full limit after the one before it; none when 0.
    std::size_t gapBefore;
    bool expireAtDeadline;
    bool firstSurvives;
};

// Two event reports, one byte per read, 900 ms apart; their filling is no command byte, so
// what is left of a given-up report cannot start a frame.
TEST(Reassembler, WaitsForASlowDripUntilAByteIsLate)
{
    const p::Bytes first = p::encodeFrame("0004505152535455565758595A5B5C5D5E5F60");
    const p::Bytes second = frameOf(kind("EventReport"), 13);
    const p::Bytes drip = join({first, second});
    std::vector<DripCase> cases = {{"no gap", 0, true, true}};
    for (std::size_t gap = 1; gap < first.size(); ++gap) {
        cases.push_back({"gap, expire called", gap, true, false});
        // Nothing gave it up: the late byte was read after a pause, and still joins.
        cases.push_back({"gap, no expire called", gap, false, true});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " before byte " + std::to_string(c.gapBefore));
        p::Reassembler reassembler;
        Recorder got;
        Millis now{0};
        for (std::size_t i = 0; i < drip.size(); ++i) {
            const Millis step = i == c.gapBefore && i != 0 ? kLimit : 900ms;
            if (i > 0) {
                now += step;
                if (c.expireAtDeadline)
                    reassembler.expire(now, got.sink());
            }
            reassembler.push(std::span(drip).subspan(i, 1), now, got.sink());
            EXPECT_EQ(reassembler.deadline(),
                      reassembler.waiting() > 0 ? std::optional(now + kLimit) : std::nullopt);
        }
        reassembler.expire(now + kLimit, got.sink());
        EXPECT_EQ(got.frames, (c.firstSurvives ? Frames{first, second} : Frames{second}));
        EXPECT_EQ(reassembler.waiting(), 0u);
        EXPECT_EQ(reassembler.deadline(), std::nullopt);
    }
}

// What is given up is told as it goes, a run at a time, in order with the frames, each run
// with the reason its first byte went.
TEST(Reassembler, TellsEachRunGivenUpWithItsFirstReason)
{
    using GiveUp = p::Reassembler::GiveUp;
    const p::Bytes report = p::encodeFrame("0004010A12345610300015111711010101A000");
    const p::Bytes badClock = {0x00, 0x0C, 0x15, 0x11, 0x17, 0x10, 0x30, 0x00, 0x00};
    const struct {
        const char* name;
        std::vector<p::Bytes> reads; // then the limit passes
        std::vector<std::string> told;
    } cases[] = {
        {"garbage before a frame",
         {join({{0xFF, 0xFE}, report})},
         {"x FFFE 0", "< " + p::toFrameText(report)}},
        {"a clock answer whose sum is wrong, then a frame",
         {join({badClock, report})},
         {"x 000C151117103000"
          "00 1",
          "< " + p::toFrameText(report)}},
        {"mixed reasons are one run with the first",
         {join({{0xFF}, badClock, report})},
         {"x FF000C151117103000"
          "00 0",
          "< " + p::toFrameText(report)}},
        {"a start that the limit ends",
         {p::Bytes(report.begin(), report.begin() + 19)},
         {"x " + p::toFrameText(std::span(report).first(19)) + " 2"}},
        // The last byte of a read may start something: it waits for the next read.
        {"garbage split over two reads",
         {{0xFF, 0xFE}, join({{0xFD}, report})},
         {"x FF 0", "x FEFD 0", "< " + p::toFrameText(report)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> told;
        p::Reassembler reassembler;
        reassembler.onGivenUp([&](std::span<const std::uint8_t> bytes, GiveUp reason) {
            told.push_back("x " + p::toFrameText(bytes) + " " + std::to_string(int(reason)));
        });
        const p::Reassembler::Sink sink = [&](std::span<const std::uint8_t> frame) {
            told.push_back("< " + p::toFrameText(frame));
        };
        Millis now{0};
        for (const p::Bytes& read : c.reads)
            reassembler.push(read, now += 10ms, sink);
        reassembler.expire(now + kLimit, sink);
        EXPECT_EQ(told, c.told);
    }
}

// When the connection ends, what waits is told as one run, so that every byte pushed is in a
// frame or given up: a held capture start, a frame's first bytes, nothing at all.
TEST(Reassembler, AtTheEndWhatWaitsIsGivenUp)
{
    const p::Bytes badShort = withWrongSum(frameOf(kind("CaptureShort"), 14));
    const p::Bytes report = frameOf(kind("EventReport"), 15);
    const p::Bytes start(report.begin(), report.begin() + 7);
    const struct {
        const char* name;
        std::vector<p::Bytes> reads;
        std::vector<std::string> told;
    } cases[] = {
        {"a held capture answer", {badShort}, {"x " + p::toFrameText(badShort) + " end"}},
        {"a frame, then a start",
         {join({report, start})},
         {"< " + p::toFrameText(report), "x " + p::toFrameText(start) + " end"}},
        {"nothing waits", {report}, {"< " + p::toFrameText(report)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> told;
        p::Reassembler reassembler;
        reassembler.onGivenUp([&](std::span<const std::uint8_t> bytes, p::Reassembler::GiveUp why) {
            told.push_back("x " + p::toFrameText(bytes) + " " +
                           (why == p::Reassembler::GiveUp::ConnectionEnded ? "end" : "other"));
        });
        const p::Reassembler::Sink sink = [&](std::span<const std::uint8_t> frame) {
            told.push_back("< " + p::toFrameText(frame));
        };
        for (const p::Bytes& read : c.reads)
            reassembler.push(read, 10ms, sink);
        reassembler.end();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(reassembler.waiting(), 0u);
        EXPECT_EQ(reassembler.deadline(), std::nullopt);
    }
}

TEST(Reassembler, ClearForgetsWhatWaits)
{
    const p::Bytes badShort = withWrongSum(frameOf(kind("CaptureShort"), 14));
    const p::Bytes report = frameOf(kind("EventReport"), 15);
    p::Reassembler reassembler;
    Recorder got;
    reassembler.push(badShort, 0ms, got.sink());
    reassembler.clear();
    EXPECT_EQ(reassembler.waiting(), 0u);
    EXPECT_EQ(reassembler.deadline(), std::nullopt);
    // Still held, the capture start would keep this report waiting for the long answer.
    reassembler.push(report, 10ms, got.sink());
    EXPECT_EQ(got.frames, Frames{report});
}

} // namespace
