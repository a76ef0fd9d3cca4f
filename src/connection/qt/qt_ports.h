#pragma once

#include "connection/ports.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

namespace brevast::connection {

// A one-shot timer on QTimer; the expiry runs on the calling thread's event loop.
class QtTimer : public QObject, public Timer {
    Q_OBJECT
public:
    explicit QtTimer(std::function<void()> expired, QObject* parent = nullptr);
    void start(std::chrono::milliseconds interval) override;
    void stop() override;
    bool isActive() const override;

private:
    QTimer m_timer;
};

// The local clock, and a monotonic clock for the reassembly limit.
class SystemClock : public Clock {
public:
    SystemClock();
    LocalTime localTime() const override;
    std::chrono::milliseconds steadyNow() const override;
    std::chrono::microseconds utcNow() const override;

private:
    QElapsedTimer m_elapsed;
    // The local time at the start of the last UTC second asked for (one thread's clock).
    mutable std::optional<qint64> m_localSecond;
    mutable LocalTime m_local;
};

} // namespace brevast::connection
