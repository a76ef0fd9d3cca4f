#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Waiting in a test that runs Qt's event loop: for a condition, or for a while.
namespace brevast::testing {

// Runs the event loop until `done` holds or `ms` have passed. A loop of its own, as the
// window and the CLI run one: polling with processEvents() has been seen to leave a
// socket's read notification unserved for good when both ends share the thread.
template <class Predicate> bool waitUntil(Predicate done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer elapsed;
    elapsed.start();
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > ms)
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

// Lets the event loop run for `ms`.
inline void pause(int ms)
{
    waitUntil([] { return false; }, ms);
}

} // namespace brevast::testing
