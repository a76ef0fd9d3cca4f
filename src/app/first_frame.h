#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWindow>

namespace brevast::app {

// Quits the application once the first of its windows has been exposed and its first frame
// painted. Start-up is measured with it, from the start of the process to its end, against
// a bare widget that quits the same way. Install it on the application object.
class QuitAfterFirstFrame : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_quitting && event->type() == QEvent::Expose) {
            const auto* window = qobject_cast<QWindow*>(watched);
            if (window && window->isExposed()) {
                m_quitting = true;
                // Queued: the expose is answered with the frame's paint before the quit runs.
                QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                          Qt::QueuedConnection);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_quitting = false;
};

} // namespace brevast::app
