#include "busy_cursor.h"

#include <QApplication>
#include <QCursor>

namespace brevast::ui {

BusyCursor::~BusyCursor()
{
    set(false);
}

void BusyCursor::set(bool busy)
{
    // Qt stacks override cursors; ours is pushed once and popped once, so switching on
    // twice and off once leaves the normal pointer, as the last switch says.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

} // namespace brevast::ui
