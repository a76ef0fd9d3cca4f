#pragma once

#include "central_sim.h"
#include "connection/fakes.h"
#include "connection/qt/qt_link.h"
#include "connection/qt/qt_ports.h"
#include "connection/session.h"
#include "matcher/matcher.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

// The session on the real TCP link, against the simulated central on 127.0.0.1. The
// response and capture timers are fakes, so silence is tested without waiting for it;
// the reassembly timer is real.
namespace brevast::connection::testing {

inline constexpr int kWaitMs = 10000;

template <class Predicate> bool waitUntil(Predicate done, int ms = kWaitMs)
{
    return brevast::testing::waitUntil(done, ms);
}
using brevast::testing::pause;

// A set of faults with one switch changed.
template <class Change> sim::Faults faultsWith(Change change)
{
    sim::Faults faults;
    change(faults);
    return faults;
}

// `View` records what the session shows: RecordingView, or a test's own that also acts on it.
template <class View> class SessionOnLoopback : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.listen(0)); }

    void connectSession()
    {
        session.connectTo("127.0.0.1", std::to_string(sim.port()));
        ASSERT_TRUE(waitUntil([&] { return view.connected; }, kWaitMs));
        view.messages.clear();
    }

    // Waits until the view holds `count` messages.
    bool waitMessages(std::size_t count)
    {
        return waitUntil([&] { return view.messages.size() >= count; }, kWaitMs);
    }

    // Waits until the central has taken `count` requests in all.
    bool waitRequests(int count)
    {
        return waitUntil([&] { return sim.requests().size() >= count; }, kWaitMs);
    }

    void fireResponseTimer()
    {
        responseTimer.fire([this] { session.responseTimerExpired(); });
    }
    void fireCaptureTimer()
    {
        captureTimer.fire([this] { session.captureTimerExpired(); });
    }

    sim::CentralSim sim;
    QtLink link;
    FakeTimer responseTimer;
    FakeTimer captureTimer;
    QtTimer reassemblyTimer{[this] {
        session.reassemblyTimerExpired();
    }};
    SystemClock clock;
    View view;
    matcher::LibraryMatcher matcher{BREVAST_STANDIN_MATCHER};
    Session session{link,  responseTimer, captureTimer, reassemblyTimer,
                    clock, matcher,       view.views()};

    SessionOnLoopback() { link.bind(session); }
};

using IntegrationTest = SessionOnLoopback<RecordingView>;

} // namespace brevast::connection::testing
