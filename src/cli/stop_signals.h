#pragma once

#include <QSocketNotifier>
#include <functional>
#include <memory>

// SIGINT and SIGTERM as a request to end a listening run the way its --seconds would: the
// handler only writes a byte to a pipe (all a handler may safely do), and the event loop
// reads it and calls `stop`. While one exists, the two signals no longer end the program;
// its destruction restores what they did before. One at a time. On Windows the same for
// Ctrl+C and Ctrl+Break.
namespace brevast::cli {

class StopSignals {
public:
    explicit StopSignals(std::function<void()> stop);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::function<void()> m_stop;
};

} // namespace brevast::cli
