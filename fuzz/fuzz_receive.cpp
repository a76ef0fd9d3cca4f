// The receive path: a session over fake ports is fed a byte stream cut into reads, with timer
// expiries, operator requests and link events in between. A second reassembler, fed the same
// reads at the same times, stands beside the session's own so its frames can be checked.
//
// Input: byte 0 is the length n of a program, bytes 1 to n the program, the rest the bytes
// the central sends. Each program byte is one step:
//   0x00-0xAF  a read of (byte + 1) bytes, 1 to 176
//   0xB0-0xB7  the clock moves (low 3 bits + 1) * 125 ms; a reassembly timer that is due fires
//   0xB8-0xBF  the reassembly timer fires now, due or not
//   0xC0-0xC7  the response timer fires
//   0xC8-0xCF  the capture timer fires
//   0xD0-0xD7  an operator request (requests[low 3 bits])
//   0xD8-0xDF  the operator closes a message box or answers the open question
//   0xE0-0xE7  a link event (linkEvents[low 3 bits])
//   0xE8-0xEF  another operator request (moreRequests[low 3 bits])
//   0xF0-0xFF  a long read of 177 + (low 4 bits) * 96 bytes
// Once the program ends, what is left goes in one read, and the quiet limit passes.
//
// Invariants: no exception leaves the session; nothing is written to a closed link; the
// second reassembler's buffer stays within its bound, and every frame it cuts is one the
// answer table accepts and a piece of the received bytes, in arrival order; the session shows
// exactly the event reports among those frames; while connected, bytes wait only under an
// armed reassembly timer due at their deadline; every text shown is UTF-8.

#include "connection/ports.h"
#include "connection/session.h"
#include "fuzz_check.h"
#include "matcher/matcher.h"
#include "protocol/answers.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"
#include "protocol/records.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace brevast;
using std::chrono::milliseconds;

class FuzzClock : public connection::Clock {
public:
    connection::LocalTime localTime() const override { return {15, 11, 2017, 10, 30, 0}; }
    milliseconds steadyNow() const override { return steady; }
    std::chrono::microseconds utcNow() const override { return steady; }
    milliseconds steady{100000};
};

class FuzzTimer : public connection::Timer {
public:
    explicit FuzzTimer(const FuzzClock& clock) : m_clock(clock) {}
    void start(milliseconds interval) override
    {
        active = true;
        due = m_clock.steady + interval;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    bool active = false;
    milliseconds due{0};

private:
    const FuzzClock& m_clock;
};

class FuzzLink : public connection::Link {
public:
    void open(const std::string&, std::uint16_t) override { connected = false; }
    void close() override { connected = false; }
    bool isOpen() const override { return connected; }
    bool hasUnreadBytes() const override { return false; }
    void write(std::span<const std::uint8_t> bytes) override
    {
        FUZZ_CHECK(connected);
        FUZZ_CHECK(!bytes.empty());
    }
    connection::Endpoints endpoints() const override { return {}; }
    bool connected = false;
};

class FuzzView : public connection::EveryView {
public:
    void showMessage(const std::string& text, std::function<void()> closed) override
    {
        FUZZ_CHECK(brevast::fuzz::isUtf8(text));
        boxes.push_back(std::move(closed));
    }
    void setBusy(bool) override {}
    void setConnected(bool) override {}
    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t>) override
    {
        for (const protocol::EventField& field : protocol::kEventFields)
            FUZZ_CHECK(brevast::fuzz::isUtf8(texts.*field.text));
        events.push_back(texts.frame);
    }
    void clearDevices() override {}
    void showDeviceCount(int count) override { FUZZ_CHECK(count >= 0 && count <= 0xFFFF); }
    void appendDevice(const std::string& recordText) override
    {
        FUZZ_CHECK(protocol::isRecordText(recordText));
    }
    void confirm(const std::string& question, const std::string& caption,
                 std::function<void(bool)> answered) override
    {
        FUZZ_CHECK(brevast::fuzz::isUtf8(question) && brevast::fuzz::isUtf8(caption));
        openQuestion = std::move(answered);
    }
    void presentDevice(const protocol::PresentedDevice& device) override
    {
        FUZZ_CHECK(device.typeIndex >= 0 &&
                   device.typeIndex < static_cast<int>(protocol::kDeviceTypeEntries.size()));
    }
    void setCounterText(const std::string& text) override
    {
        FUZZ_CHECK(brevast::fuzz::isUtf8(text));
    }
    void setDigitalMessage(const std::string& text) override
    {
        FUZZ_CHECK(brevast::fuzz::isUtf8(text));
    }

    std::deque<std::function<void()>> boxes;
    std::function<void(bool)> openQuestion;
    std::vector<std::string> events;
};

// Two captures agree when their first template bytes do, so the fuzzer can reach both verdicts.
class FuzzMatcher : public matcher::Matcher {
public:
    bool available() override { return true; }
    int AvzMatch(const matcher::Capture& first, const matcher::Capture& second, int, int) override
    {
        return first[0] == second[0] ? 0 : 1;
    }
};

// The worked example of a remote control's record.
constexpr const char* kExampleRecord =
    "11ABCDEF0A1B0101010203434153412020202020202020202020202020000603"
    "41424331323334";

class Harness {
public:
    Harness()
    {
        run([&] {
            session.connectTo("127.0.0.1", "9000");
            link.connected = true;
            session.linkConnected();
        });
        mirror.clear();
    }

    void read(std::span<const std::uint8_t> bytes)
    {
        // A closed socket reads nothing.
        if (bytes.empty() || !link.connected)
            return;
        received.insert(received.end(), bytes.begin(), bytes.end());
        run([&] { session.linkRead(bytes); });
        mirror.push(bytes, clock.steady, mirrorSink);
    }

    void pass(milliseconds time)
    {
        clock.steady += time;
        if (reassemblyTimer.active && clock.steady >= reassemblyTimer.due)
            fireReassembly();
    }

    void fireReassembly()
    {
        if (!reassemblyTimer.active)
            return;
        reassemblyTimer.active = false;
        run([&] { session.reassemblyTimerExpired(); });
        mirror.expire(clock.steady, mirrorSink);
    }

    void fireResponse()
    {
        if (!responseTimer.active)
            return;
        responseTimer.active = false;
        run([&] { session.responseTimerExpired(); });
    }

    void fireCapture()
    {
        if (!captureTimer.active)
            return;
        captureTimer.active = false;
        run([&] { session.captureTimerExpired(); });
    }

    void request(unsigned which)
    {
        run([&] {
            switch (which) {
            case 0:
                session.readClock();
                break;
            case 1:
                session.sendClock();
                break;
            case 2:
                session.readDevices();
                break;
            case 3:
                session.requestFreeId();
                break;
            case 4:
                session.registerDevice(kExampleRecord);
                break;
            case 5:
                session.linkFingerprints("12");
                break;
            case 6:
                session.updateReceivers();
                break;
            default:
                session.deleteDevice(std::string(kExampleRecord));
                break;
            }
        });
    }

    void moreRequest(unsigned which)
    {
        run([&] {
            switch (which) {
            case 0:
                session.fireRelay(3, 7, 4, false);
                break;
            case 1:
                session.remoteMode();
                break;
            case 2:
                session.close();
                // The link's end gives up what waits: it can never be completed.
                mirror.clear();
                break;
            case 3:
                session.linkFingerprints("0");
                break;
            case 4:
                session.registerDevice("not a record");
                break;
            case 5:
                session.linkFingerprints("65535");
                break;
            case 6:
                session.deleteDevice(std::nullopt);
                break;
            default:
                session.fireRelay(0, 0, 1, true);
                break;
            }
        });
    }

    void operatorActs(unsigned how)
    {
        if (how & 1u) {
            if (view.boxes.empty())
                return;
            std::function<void()> closed = std::move(view.boxes.front());
            view.boxes.pop_front();
            if (closed)
                run(closed);
            return;
        }
        if (!view.openQuestion)
            return;
        std::function<void(bool)> answered = std::move(view.openQuestion);
        view.openQuestion = nullptr;
        run([&] { answered((how & 2u) != 0); });
    }

    void linkEvent(unsigned which)
    {
        switch (which) {
        case 0:
            // The central closed: the socket is gone by the time the session hears of it.
            link.connected = false;
            run([&] { session.linkLost(); });
            if (const std::optional<milliseconds> deadline = mirror.deadline())
                mirror.expire(std::max(*deadline, clock.steady), mirrorSink);
            break;
        case 1:
            run([&] { session.linkError(104); });
            break;
        case 2:
            link.connected = false;
            run([&] { session.linkError(32); });
            break;
        case 3:
            run([&] { session.disconnect(); });
            mirror.clear();
            break;
        case 4:
            run([&] { session.connectTo("127.0.0.1", "9000"); });
            mirror.clear();
            link.connected = true;
            run([&] { session.linkConnected(); });
            break;
        case 5:
            // Refused before any attempt: what waits is not touched.
            run([&] { session.connectTo("256.1.1.1", "9000"); });
            break;
        case 6:
            run([&] { session.connectTo("127.0.0.1", "0"); });
            break;
        default:
            run([&] { session.linkError(110); });
            link.connected = false;
            break;
        }
    }

    void checkState() const
    {
        FUZZ_CHECK(mirror.waiting() <= protocol::Reassembler::kMaxWaiting);
        FUZZ_CHECK(view.events == expectedEvents);
        if (link.connected) {
            if (const std::optional<milliseconds> deadline = mirror.deadline())
                FUZZ_CHECK(reassemblyTimer.active && reassemblyTimer.due == *deadline);
        }
    }

    // The end of the input: no byte follows, so the quiet limit passes for whatever waits.
    void finish()
    {
        pass(protocol::Reassembler::kQuietLimit);
        checkState();
        if (link.connected)
            FUZZ_CHECK(mirror.waiting() == 0 && !reassemblyTimer.active);
    }

private:
    template <class Body> void run(Body&& body)
    {
        try {
            body();
        } catch (...) {
            brevast::fuzz::fail("no exception leaves the session", __FILE__, __LINE__);
        }
    }

    void mirrorFrame(std::span<const std::uint8_t> frame)
    {
        const std::optional<protocol::Answer> answer = protocol::matchAnswer(frame);
        FUZZ_CHECK(answer.has_value());
        FUZZ_CHECK(frame.size() <= protocol::kLongestAnswer);
        // A frame is received bytes, in order: never made up, never reordered.
        const auto from = received.begin() + static_cast<std::ptrdiff_t>(cursor);
        const auto at = std::search(from, received.end(), frame.begin(), frame.end());
        FUZZ_CHECK(at != received.end());
        cursor = static_cast<std::size_t>(at - received.begin()) + frame.size();
        if (*answer == protocol::Answer::EventReport)
            expectedEvents.push_back(
                protocol::decodeEventReport(*protocol::ByteItems::from(frame)).frame);
    }

public:
    FuzzLink link;
    FuzzClock clock;
    FuzzTimer responseTimer{clock};
    FuzzTimer captureTimer{clock};
    FuzzTimer reassemblyTimer{clock};
    FuzzView view;
    FuzzMatcher matcher;
    connection::Session session{link,  responseTimer, captureTimer, reassemblyTimer,
                                clock, matcher,       view.views()};

private:
    protocol::Reassembler mirror;
    protocol::Reassembler::Sink mirrorSink = [this](std::span<const std::uint8_t> frame) {
        mirrorFrame(frame);
    };
    std::vector<std::uint8_t> received;
    std::size_t cursor = 0;
    std::vector<std::string> expectedEvents;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::span<const std::uint8_t> input(data, size);
    const std::size_t programLength = std::min<std::size_t>(input[0], size - 1);
    const std::span<const std::uint8_t> program = input.subspan(1, programLength);
    std::span<const std::uint8_t> stream = input.subspan(1 + programLength);

    Harness h;
    const auto take = [&stream](std::size_t count) {
        const std::span<const std::uint8_t> piece = stream.first(std::min(count, stream.size()));
        stream = stream.subspan(piece.size());
        return piece;
    };

    for (const std::uint8_t step : program) {
        const unsigned low = step & 0x07u;
        if (step < 0xB0)
            h.read(take(step + 1u));
        else if (step < 0xB8)
            h.pass(milliseconds((low + 1) * 125));
        else if (step < 0xC0)
            h.fireReassembly();
        else if (step < 0xC8)
            h.fireResponse();
        else if (step < 0xD0)
            h.fireCapture();
        else if (step < 0xD8)
            h.request(low);
        else if (step < 0xE0)
            h.operatorActs(low);
        else if (step < 0xE8)
            h.linkEvent(low);
        else if (step < 0xF0)
            h.moreRequest(low);
        else
            h.read(take(177u + (step & 0x0Fu) * 96u));
        h.checkState();
    }
    h.read(take(stream.size()));
    h.checkState();
    h.finish();
    return 0;
}
