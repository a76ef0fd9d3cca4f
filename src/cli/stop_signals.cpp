#include "stop_signals.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <mutex>
#include <windows.h>
#endif

namespace brevast::cli {

#ifdef Q_OS_UNIX

namespace {

// The pipe's writing end, for the handler; -1 while nobody listens.
volatile std::sig_atomic_t g_wakeFd = -1;

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a request to stop: nothing is lost by not writing.
    if (write(g_wakeFd, &byte, 1) < 0) {
    }
    errno = saved;
}

} // namespace

struct StopSignals::Saved {
    int pipe[2] = {-1, -1};
    struct sigaction interrupt {};
    struct sigaction terminate {};
};

StopSignals::StopSignals(std::function<void()> stop)
    : m_saved(std::make_unique<Saved>()), m_stop(std::move(stop))
{
    if (pipe(m_saved->pipe) != 0) {
        m_saved->pipe[0] = m_saved->pipe[1] = -1;
        return; // the signals keep their ordinary effect
    }
    // Neither end blocks (a handler must never wait) nor outlives this program in another.
    for (int end : m_saved->pipe) {
        fcntl(end, F_SETFD, FD_CLOEXEC);
        fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
    }
    g_wakeFd = m_saved->pipe[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_saved->pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char bytes[16];
        while (read(m_saved->pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (m_stop)
            m_stop();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &m_saved->interrupt);
    sigaction(SIGTERM, &action, &m_saved->terminate);
}

StopSignals::~StopSignals()
{
    if (m_saved->pipe[0] < 0)
        return;
    sigaction(SIGINT, &m_saved->interrupt, nullptr);
    sigaction(SIGTERM, &m_saved->terminate, nullptr);
    g_wakeFd = -1;
    m_notifier.reset();
    close(m_saved->pipe[0]);
    close(m_saved->pipe[1]);
}

#elif defined(Q_OS_WIN)

// Windows has no signals: Ctrl+C and Ctrl+Break reach a console program as control events,
// each handled on a thread the system starts for it. The handler hands the stop to the
// event loop of the listening thread; the lock keeps the listener alive while it does.

namespace {

std::mutex g_lock;
QObject* g_listener = nullptr;
std::function<void()>* g_stop = nullptr;

BOOL WINAPI onConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    const std::lock_guard hold(g_lock);
    if (!g_listener)
        return FALSE;
    // Runs in the listener's thread, and only while it exists.
    QMetaObject::invokeMethod(
        g_listener,
        [] {
            if (g_stop && *g_stop)
                (*g_stop)();
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

struct StopSignals::Saved {
    QObject listener;
};

StopSignals::StopSignals(std::function<void()> stop)
    : m_saved(std::make_unique<Saved>()), m_stop(std::move(stop))
{
    const std::lock_guard hold(g_lock);
    g_listener = &m_saved->listener;
    g_stop = &m_stop;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    const std::lock_guard hold(g_lock);
    g_listener = nullptr;
    g_stop = nullptr;
}

#else

// Elsewhere the signals keep their ordinary effect.
struct StopSignals::Saved {};

StopSignals::StopSignals(std::function<void()> stop) : m_stop(std::move(stop)) {}

StopSignals::~StopSignals() = default;

#endif

} // namespace brevast::cli
