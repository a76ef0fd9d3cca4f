/*
 * Writes an instant as local time together with the UTC offset that held at that instant.
 */
#include "times.h"

#include <QDateTime>
#include <cstdlib>

namespace brevast::text {

QString utcOffset(int seconds)
{
    // The sign is set aside first, so that the division and the remainder work on a positive
    // number: -12600 gives 210 minutes, "-03:30".
    const int minutes = std::abs(seconds) / 60;
    const QChar sign = seconds < 0 ? u'-' : u'+';
    return sign + QStringLiteral("%1:%2")
                      .arg(minutes / 60, 2, 10, QChar(u'0'))
                      .arg(minutes % 60, 2, 10, QChar(u'0'));
}

QString isoLocal(qint64 utcMs, bool milliseconds)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(utcMs, Qt::LocalTime);
    return at.toString(milliseconds ? QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")
                                    : QStringLiteral("yyyy-MM-dd'T'HH:mm:ss")) +
           utcOffset(at.offsetFromUtc());
}

} // namespace brevast::text
