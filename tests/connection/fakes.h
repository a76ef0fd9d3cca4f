/*
 * Replaces everything a Session talks to and builds a test fixture around it. What the session
 * does lands in plain public fields of the fakes, for a test to compare. The other direction is
 * driven by hand: a test first sets the state of a fake, such as link.connected, and then calls
 * the session method that reports the change. Timers, message boxes and questions keep still until
 * fire, closeBox or answer runs what they hold. The fixture wires one set of fakes into one
 * session, and connect comes first in tests that need an open connection.
 */
#pragma once

#include "connection/ports.h"
#include "connection/session.h"
#include "protocol/conversions.h"
#include "protocol/frame.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

// Fake ports for the session: everything is recorded, and timers fire only when a test
// says so.
namespace brevast::connection::testing {

class FakeLink : public Link {
public:
    void open(const std::string& host, std::uint16_t port) override
    {
        opens.push_back({host, port});
        // Opening does not connect. A test sets connected and calls session.linkConnected()
        // itself, so it can look at the session while the attempt is still under way.
        connected = false;
    }
    void close() override
    {
        ++closes;
        connected = false;
    }
    bool isOpen() const override { return connected; }
    bool hasUnreadBytes() const override { return unread; }
    void write(std::span<const std::uint8_t> bytes) override
    {
        // The span does not own its bytes, so a copy is kept, one entry for each write.
        writes.emplace_back(bytes.begin(), bytes.end());
    }
    Endpoints endpoints() const override { return ends; }

    struct Open {
        std::string host;
        std::uint16_t port;
    };
    std::vector<Open> opens;
    std::vector<protocol::Bytes> writes;
    int closes = 0;
    bool connected = false;
    // Set to make the session believe that bytes have arrived which it has not been given through
    // linkRead yet.
    bool unread = false;
    // 192.0.2.1:50000 to 192.0.2.10:9000, documentation addresses nothing connects to.
    Endpoints ends{0xC0000201, 50000, 0xC000020A, 9000};
};

class FakeTimer : public Timer {
public:
    void start(std::chrono::milliseconds interval) override
    {
        active = true;
        this->interval = interval;
        // Starting a running timer replaces its interval and counts again, so a test can tell a
        // rearmed timer from one left alone.
        ++starts;
    }
    // The interval and the count survive a stop, so both can still be checked afterwards.
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    // The timer runs out: `expired` is what the session's port would call.
    template <class Expired> void fire(Expired expired)
    {
        ASSERT_TRUE(active);
        // Cleared before the callback, because the callback may start the timer again. Cleared
        // afterwards, it would wipe out that new start.
        active = false;
        expired();
    }

    bool active = false;
    std::chrono::milliseconds interval{0};
    int starts = 0;
};

class FakeClock : public Clock {
public:
    LocalTime localTime() const override
    {
        ++readings;
        return time;
    }
    std::chrono::milliseconds steadyNow() const override { return steady; }
    std::chrono::microseconds utcNow() const override { return utc; }

    // The three times are independent: changing one leaves the others as they were, and none of
    // them moves unless a test moves it.
    LocalTime time{15, 11, 2017, 10, 30, 0};
    // 2017-11-15 12:30:00 UTC.
    std::chrono::microseconds utc{1510749000000000};
    std::chrono::milliseconds steady{100000};
    // Mutable because localTime is const. It lets a test prove that a whole date and time came
    // from one reading.
    mutable int readings = 0;
};

// Every view of the session in one, recording what it was told.
class RecordingView : public EveryView {
public:
    void showMessage(const std::string& text, std::function<void()> closed) override
    {
        messages.push_back(text);
        // The callback is kept instead of run, so the box counts as open while the session goes
        // on. It may be empty, which closeBox allows for.
        openBoxes.push_back(std::move(closed));
    }
    void setBusy(bool on) override { busy = on; }
    void setConnected(bool on) override
    {
        connected = on;
        ++lookChanges;
    }
    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report) override
    {
        events.push_back(texts);
        reports.emplace_back(report.begin(), report.end());
    }
    void clearDevices() override
    {
        devices.clear();
        ++clears;
    }
    void showDeviceCount(int count) override { deviceCount = count; }
    void appendDevice(const std::string& recordText) override { devices.push_back(recordText); }
    void confirm(const std::string& question, const std::string& caption,
                 std::function<void(bool)> answered) override
    {
        questions.push_back(caption + ": " + question);
        // One question is held at a time: a second one replaces the callback of the first, while
        // the texts of both stay in questions.
        pendingAnswer = std::move(answered);
    }
    void presentDevice(const protocol::PresentedDevice& device) override
    {
        presented.push_back(device);
    }
    void setCounterText(const std::string& text) override { counterText = text; }
    void setDigitalMessage(const std::string& text) override { digitalMessages.push_back(text); }

    // The operator answers the open question.
    void answer(bool yes)
    {
        ASSERT_TRUE(pendingAnswer);
        // Moved out and reset before the call, so that a question asked from inside the callback
        // is stored and not overwritten. The explicit nullptr is needed because a moved-from
        // std::function is left in an unspecified state.
        auto answered = std::move(pendingAnswer);
        pendingAnswer = nullptr;
        answered(yes);
    }

    // The operator closes the oldest open box.
    void closeBox()
    {
        ASSERT_FALSE(openBoxes.empty());
        // Taken out of the list before it runs, since the callback may show another message and so
        // change openBoxes.
        auto closed = std::move(openBoxes.front());
        openBoxes.erase(openBoxes.begin());
        if (closed)
            closed();
    }

    std::vector<std::string> messages;
    std::vector<std::function<void()>> openBoxes;
    std::vector<protocol::EventTexts> events;
    std::vector<protocol::Bytes> reports;
    bool busy = false;
    bool connected = false;
    int lookChanges = 0;
    std::vector<std::string> devices;
    int clears = 0;
    // Empty until a count is shown, which keeps "never told" apart from a count of 0. Clearing the
    // devices does not reset it.
    std::optional<int> deviceCount;
    std::vector<std::string> questions;
    std::function<void(bool)> pendingAnswer;
    std::vector<protocol::PresentedDevice> presented;
    std::string counterText;
    std::vector<std::string> digitalMessages;
};

// A comparison that says what the test wants and records what it was given.
class FakeMatcher : public matcher::Matcher {
public:
    bool available() override { return loadable; }
    // The call is recorded before the outcome is chosen, so a comparison that fails is in calls as
    // well. The outcomes are 0 for compatible, 1 for not compatible and -1 for a failure, which
    // also makes available() return false from then on.
    int AvzMatch(const matcher::Capture& first, const matcher::Capture& second, int securityLevel,
                 int threshold) override
    {
        calls.push_back({first, second, securityLevel, threshold});
        // As a helper program that ends in the middle of a comparison.
        if (failsWhileComparing) {
            loadable = false;
            return -1;
        }
        return compatible ? 0 : 1;
    }

    struct Call {
        matcher::Capture first, second;
        int securityLevel, threshold;
    };
    std::vector<Call> calls;
    bool loadable = true;
    bool compatible = true;
    bool failsWhileComparing = false;
};

// Takes the digits two at a time and adds no checksum, so a test can give a wrong one or none. A
// last odd digit is dropped, and the bound is written as i + 1 because size() - 1 would wrap
// around on an empty text.
inline protocol::Bytes bytes(const std::string& hex)
{
    protocol::Bytes out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(protocol::HexToInt(hex.substr(i, 2))));
    return out;
}

// A frame text with its checksum, as the central would send it.
inline protocol::Bytes frame(const std::string& text)
{
    return protocol::encodeFrame(text);
}

// A session over fakes, connected unless a test says otherwise.
class SessionTest : public ::testing::Test {
protected:
    // Writes and messages are cleared at the end so that a test sees just its own. The recorded
    // opens and the other view fields are kept.
    void connect()
    {
        session.connectTo("127.0.0.1", "9000");
        link.connected = true;
        session.linkConnected();
        link.writes.clear();
        view.messages.clear();
    }
    void receive(const protocol::Bytes& chunk) { session.linkRead(chunk); }
    void fireResponseTimer()
    {
        responseTimer.fire([this] { session.responseTimerExpired(); });
    }
    void fireCaptureTimer()
    {
        captureTimer.fire([this] { session.captureTimerExpired(); });
    }
    // Lets the reassembly limit pass and its timer fire.
    void passReassemblyLimit()
    {
        // The clock moves even when the timer is not running, so this can follow any read, whether
        // or not it left an incomplete frame behind. Unlike fire, it does not fail on an idle
        // timer.
        clock.steady += std::chrono::milliseconds(1000);
        if (reassemblyTimer.active) {
            reassemblyTimer.active = false;
            session.reassemblyTimerExpired();
        }
    }
    // The writes as hex text in the order they were made, such as "000C0C" for the clock request.
    std::vector<std::string> sent() const
    {
        std::vector<std::string> texts;
        for (const auto& w : link.writes)
            texts.push_back(protocol::toFrameText(w));
        return texts;
    }

    FakeLink link;
    FakeTimer responseTimer;
    FakeTimer captureTimer;
    FakeTimer reassemblyTimer;
    FakeClock clock;
    RecordingView view;
    FakeMatcher matcher;
    // Declared last because members are built in order and destroyed in reverse: the fakes exist
    // before the session is given them and outlive it.
    Session session{link,  responseTimer, captureTimer, reassemblyTimer,
                    clock, matcher,       view.views()};
};

} // namespace brevast::connection::testing
