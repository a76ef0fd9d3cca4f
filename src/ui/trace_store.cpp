#include "trace_store.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brevast::ui {

TraceStore::TraceStore(std::size_t bound, QObject* parent)
    : QObject(parent), m_bound(std::max<std::size_t>(bound, 1))
{
    m_take.setSingleShot(true);
    m_take.setInterval(kTakeMs);
    connect(&m_take, &QTimer::timeout, this, &TraceStore::take);
}

void TraceStore::trace(const connection::TraceEvent& event)
{
    if (m_recorder)
        m_recorder->trace(event);
    if (std::optional<capture::KeptEvent> kept = capture::keep(event)) {
        m_captured.push_back(std::move(*kept));
        m_capturedAfter.push_back(m_linesAdded);
        captured(); // what the lines no longer cover goes as it comes
    }
    if (trace::isLine(event))
        add(trace::recordOf(event));
}

const std::deque<capture::KeptEvent>& TraceStore::captured()
{
    const std::uint64_t oldestLine = m_linesAdded - m_lines.size() - m_pending.size();
    while (!m_capturedAfter.empty() && m_capturedAfter.front() < oldestLine) {
        m_captured.pop_front();
        m_capturedAfter.pop_front();
    }
    return m_captured;
}

void TraceStore::add(trace::Record record)
{
    ++m_linesAdded;
    m_pending.push_back(std::move(record));
    if (m_pending.size() > m_bound) {
        // Newer lines wait behind it: it could never be kept.
        m_pending.pop_front();
        ++m_dropped;
    }
    if (!m_held && !m_take.isActive())
        m_take.start();
}

void TraceStore::take()
{
    m_take.stop();
    if (m_held || m_pending.empty())
        return;
    // At most m_bound are pending, so the lines to drop are all among those kept.
    const std::size_t incoming = m_pending.size();
    const std::size_t total = m_lines.size() + incoming;
    if (total > m_bound) {
        const std::size_t over = total - m_bound;
        emit aboutToDropOldest(int(over));
        m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(over));
        m_dropped += over;
        emit droppedOldest();
    }
    emit aboutToAppend(int(incoming));
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_lines));
    m_pending.clear();
    emit appended();
    emit changed();
}

void TraceStore::setHeld(bool held)
{
    m_held = held;
    if (!held)
        take();
}

void TraceStore::clear()
{
    m_take.stop();
    emit aboutToClear();
    m_lines.clear();
    m_pending.clear();
    m_captured.clear();
    m_capturedAfter.clear();
    m_dropped = 0;
    emit cleared();
    emit changed();
}

} // namespace brevast::ui
