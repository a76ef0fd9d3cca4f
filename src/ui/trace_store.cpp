#include "trace_store.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace brevast::ui {

TraceStore::TraceStore(std::size_t bound, std::size_t byteBound, QObject* parent)
    : QObject(parent), m_bound(std::max<std::size_t>(bound, 1)), m_byteBound(byteBound)
{
    m_take.setSingleShot(true);
    m_take.setInterval(kTakeMs);
    connect(&m_take, &QTimer::timeout, this, &TraceStore::take);
}

void TraceStore::trace(const connection::TraceEvent& event)
{
    if (m_recorder)
        m_recorder->trace(event);
    std::optional<capture::KeptEvent> kept = capture::keep(event);
    if (kept) {
        m_capturedBytes += capturedCost(*kept);
        m_captured.push_back(std::move(*kept));
        m_capturedAfter.push_back(m_linesAdded);
    }
    if (trace::isLine(event))
        add(trace::recordOf(event)); // keeps the capture's events within the bound too
    else
        keepCapturedWithinBytes();
    if (kept)
        captured(); // what the lines no longer cover goes as it comes
}

void TraceStore::keepCapturedWithinBytes()
{
    // A read of a flood of garbage is a short line and its whole bytes here: the lines and
    // these share the byte bound, the oldest of these going first (a capture saved then
    // starts later, with a handshake of its own).
    while (!m_captured.empty() && heldBytes() > m_byteBound)
        dropOldestCaptured();
}

const std::deque<capture::KeptEvent>& TraceStore::captured()
{
    const std::uint64_t oldestLine = m_linesAdded - m_lines.size() - m_pending.size();
    while (!m_capturedAfter.empty() && m_capturedAfter.front() < oldestLine)
        dropOldestCaptured();
    return m_captured;
}

std::size_t TraceStore::capturedCost(const capture::KeptEvent& kept)
{
    return sizeof(capture::KeptEvent) + kept.bytes.capacity() + kept.link.capacity();
}

void TraceStore::dropOldestCaptured()
{
    m_capturedBytes -= capturedCost(m_captured.front());
    m_captured.pop_front();
    m_capturedAfter.pop_front();
}

std::size_t TraceStore::cost(const trace::Record& record)
{
    return sizeof(trace::Record) + record.bytes.capacity() + record.text.capacity();
}

void TraceStore::add(trace::Record record)
{
    if (record.bytes.size() > kKeptGivenUpBytes) {
        record.omitted += record.bytes.size() - kKeptGivenUpBytes;
        record.bytes.resize(kKeptGivenUpBytes);
        record.bytes.shrink_to_fit();
    }
    m_pendingBytes += cost(record);
    ++m_linesAdded;
    m_pending.push_back(std::move(record));
    // Newer lines wait behind these: they could never be kept. The newest always can.
    while (m_pending.size() > m_bound || (m_pending.size() > 1 && m_pendingBytes > m_byteBound)) {
        m_pendingBytes -= cost(m_pending.front());
        m_pending.pop_front();
        ++m_dropped;
    }
    keepCapturedWithinBytes();
    if (!m_held && !m_take.isActive())
        m_take.start();
}

void TraceStore::take()
{
    m_take.stop();
    if (m_held || m_pending.empty())
        return;
    // The pending lines are within both bounds, so the lines to drop are all among those kept.
    const std::size_t incoming = m_pending.size();
    std::size_t over = 0;
    std::size_t freed = 0;
    while (over < m_lines.size() && (m_lines.size() - over + incoming > m_bound ||
                                     m_keptBytes - freed + m_pendingBytes > m_byteBound)) {
        freed += cost(m_lines[over]);
        ++over;
    }
    if (over > 0) {
        emit aboutToDropOldest(int(over));
        m_lines.erase(m_lines.begin(), m_lines.begin() + std::ptrdiff_t(over));
        m_keptBytes -= freed;
        m_dropped += over;
        emit droppedOldest();
    }
    emit aboutToAppend(int(incoming));
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_lines));
    m_pending.clear();
    m_keptBytes += m_pendingBytes;
    m_pendingBytes = 0;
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
    m_keptBytes = 0;
    m_pendingBytes = 0;
    m_captured.clear();
    m_capturedAfter.clear();
    m_capturedBytes = 0;
    m_dropped = 0;
    emit cleared();
    emit changed();
}

} // namespace brevast::ui
