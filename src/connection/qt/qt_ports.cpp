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
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return LocalTime{date.day(),    date.month(),  date.year(), time.hour(),
                     time.minute(), time.second(), time.msec(), now.offsetFromUtc()};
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
