#include "qt_ports.h"

#include <QDateTime>

namespace brevast::connection {

QtTimer::QtTimer(std::function<void()> expired, QObject* parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, std::move(expired));
}

void QtTimer::start(std::chrono::milliseconds interval)
{
    m_timer.start(interval);
}

void QtTimer::stop()
{
    m_timer.stop();
}

bool QtTimer::isActive() const
{
    return m_timer.isActive();
}

SystemClock::SystemClock()
{
    m_elapsed.start();
}

LocalTime SystemClock::localTime() const
{
    // The system's time zone is looked up again for every conversion (a file read per
    // call), which cost a flood a fifth of its time when each report asked. Offsets change
    // only on whole seconds, so within one second of UTC the local date and time are the
    // ones already worked out, and only the milliseconds move.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = nowMs / 1000;
    if (!m_localSecond || *m_localSecond != second) {
        const QDateTime now = QDateTime::fromMSecsSinceEpoch(second * 1000);
        const QDate date = now.date();
        const QTime time = now.time();
        m_local = LocalTime{date.day(),    date.month(),  date.year(), time.hour(),
                            time.minute(), time.second(), 0,           now.offsetFromUtc()};
        m_localSecond = second;
    }
    LocalTime local = m_local;
    local.millisecond = int(nowMs - second * 1000);
    return local;
}

std::chrono::milliseconds SystemClock::steadyNow() const
{
    return std::chrono::milliseconds(m_elapsed.elapsed());
}

std::chrono::microseconds SystemClock::utcNow() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
}

} // namespace brevast::connection
