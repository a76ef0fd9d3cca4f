#pragma once

#include <QEventLoop>
#include <QString>
#include <QStringList>
#include <QTimer>

// What the window benchmarks share.
namespace brevast::bench {

// Runs the event loop, looking every `pollMs`, until `done` says so; false when `ms` passed
// first.
template <class Done> bool waitFor(Done done, int ms, int pollMs = 1)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, [&] { loop.exit(1); });
    poll.start(pollMs);
    return done() || loop.exec() == 0;
}

// The whole number after `option` among the arguments, or `fallback` without it.
inline int numberOption(const QStringList& arguments, const QString& option, int fallback)
{
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 ? arguments.value(at + 1).toInt() : fallback;
}

} // namespace brevast::bench
