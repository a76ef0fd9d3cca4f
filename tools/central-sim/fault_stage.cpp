/*
 * Passes each frame through a chain of queues before the write callback gets it: m_delayed until
 * its due time, m_held while it waits for a partner, and m_writes while it is cut into pieces.
 * Single-shot timers move the queues on. The callbacks may call back into the object, so the
 * queues are updated before a write, and once stop() was called or the close limit was reached,
 * shut() makes later frames drop.
 */
#include "fault_stage.h"

#include <algorithm>
#include <utility>

namespace brevast::sim {

namespace {

// Pieces written this far apart arrive in separate reads on the other side.
constexpr int kPiecePauseMs = 3;
// A frame held to be joined with the next goes out alone after this long.
constexpr int kJoinHoldMs = 200;

} // namespace

FaultStage::FaultStage(const Faults& faults, Write write, Close close, QObject* parent)
    : QObject(parent), m_faults(faults), m_write(std::move(write)), m_close(std::move(close))
{
    m_elapsed.start();
    for (QTimer* timer : {&m_delayTimer, &m_joinTimer, &m_pieceTimer})
        timer->setSingleShot(true);
    connect(&m_delayTimer, &QTimer::timeout, this, &FaultStage::releaseDue);
    connect(&m_joinTimer, &QTimer::timeout, this, &FaultStage::flushHeld);
    connect(&m_pieceTimer, &QTimer::timeout, this, &FaultStage::writeNext);
}

void FaultStage::send(QByteArray frame)
{
    sendCopies(std::move(frame), 1);
}

void FaultStage::answer(const QByteArray& frame)
{
    switch (m_faults.repeatAnswers) {
    case Faults::Repeat::Off:
        break;
    case Faults::Repeat::SameRead:
        sendCopies(frame, 2);
        return;
    case Faults::Repeat::AfterNextRequest:
        if (!shut())
            m_repeats.append(frame);
        break;
    }
    sendCopies(frame, 1);
}

void FaultStage::requestArrived()
{
    // The list is emptied first, because a write may lead to stop(), which clears m_repeats during
    // the loop.
    for (const QByteArray& frame : std::exchange(m_repeats, {}))
        sendCopies(frame, 1);
}

void FaultStage::sendCopies(QByteArray frame, int copies)
{
    if (shut() || frame.isEmpty())
        return;
    if (frame.size() >= 2 && m_faults.silentCommands.contains(static_cast<std::uint8_t>(frame[1])))
        return;
    // The cast lets 0xFF wrap to 0x00, so the byte differs from the original whatever it was.
    if (m_faults.wrongChecksum)
        frame.back() = static_cast<char>(static_cast<std::uint8_t>(frame.back()) + 1);
    frame = frame.repeated(copies);

    const qint64 now = m_elapsed.elapsed();
    // Never earlier than the frame before: if a 500 ms delay is set to 0 after 100 ms, the next
    // frame is still due at 500.
    const qint64 due = std::max(now + std::max(m_faults.delayMs, 0), m_lastDue);
    m_lastDue = due;
    // The direct way is open only with an empty queue, or this frame would overtake the waiting
    // ones.
    if (m_delayed.empty() && due <= now) {
        pass(frame);
        return;
    }
    m_delayed.push_back({frame, due});
    if (!m_delayTimer.isActive())
        m_delayTimer.start(static_cast<int>(std::max<qint64>(m_delayed.front().due - now, 0)));
}

void FaultStage::setFaults(const Faults& faults)
{
    m_faults = faults;
    if (m_faults.repeatAnswers != Faults::Repeat::AfterNextRequest)
        m_repeats.clear();
    m_framesPassed = 0;
    m_framesWritten = 0;
    if (!m_faults.joinFrames)
        flushHeld();
}

void FaultStage::stop()
{
    m_stopped = true;
    m_repeats.clear();
    for (QTimer* timer : {&m_delayTimer, &m_joinTimer, &m_pieceTimer})
        timer->stop();
}

void FaultStage::releaseDue()
{
    const qint64 now = m_elapsed.elapsed();
    while (!m_stopped && !m_delayed.empty() && m_delayed.front().due <= now) {
        // Copied and popped before pass(), which can reach the close limit and clear m_delayed.
        const QByteArray frame = m_delayed.front().frame;
        m_delayed.pop_front();
        pass(frame);
    }
    if (!m_stopped && !m_delayed.empty())
        m_delayTimer.start(static_cast<int>(m_delayed.front().due - now));
}

void FaultStage::pass(const QByteArray& frame)
{
    if (shut())
        return;
    ++m_framesPassed;
    // The frame that reaches the close limit is not held back for a partner.
    const bool last = m_faults.closeAfterFrames > 0 && m_framesPassed >= m_faults.closeAfterFrames;
    // With a limit of 3, frames 1 and 2 go out together and frame 3 goes alone at once.
    if (m_faults.joinFrames) {
        if (m_heldFrames == 0 && !last) {
            m_held = frame;
            m_heldFrames = 1;
            m_joinTimer.start(kJoinHoldMs);
            return;
        }
        const QByteArray both = m_held + frame;
        const int frames = m_heldFrames + 1;
        m_held.clear();
        m_heldFrames = 0;
        m_joinTimer.stop();
        enqueueWrite(both, frames);
        return;
    }
    flushHeld();
    enqueueWrite(frame, 1);
}

void FaultStage::flushHeld()
{
    m_joinTimer.stop();
    if (m_heldFrames == 0)
        return;
    const QByteArray held = std::exchange(m_held, {});
    const int frames = std::exchange(m_heldFrames, 0);
    enqueueWrite(held, frames);
}

void FaultStage::enqueueWrite(const QByteArray& bytes, int frames)
{
    if (shut())
        return;
    m_writes.push_back({bytes, frames});
    // m_writing also stays true during the pause between pieces, so new bytes wait for
    // m_pieceTimer.
    if (!m_writing)
        writeNext();
}

void FaultStage::writeNext()
{
    while (!shut()) {
        if (m_writes.empty()) {
            m_writing = false;
            return;
        }
        m_writing = true;
        Unit& unit = m_writes.front();
        // A 20-byte unit with pieces of 8 goes out as 8, 8 and 4.
        const qsizetype pieceSize = m_faults.pieceSize > 0 ? m_faults.pieceSize : unit.bytes.size();
        const QByteArray piece = unit.bytes.mid(m_writeOffset, pieceSize);
        m_writeOffset += piece.size();
        const bool unitDone = m_writeOffset >= unit.bytes.size();
        // Kept because pop_front destroys the unit that the reference points to.
        const int frames = unit.frames;
        if (unitDone) {
            m_writes.pop_front();
            m_writeOffset = 0;
        }
        m_write(piece);
        if (m_stopped)
            return;
        if (unitDone) {
            // A joined pair counts as two, and only once its last piece is written.
            m_framesWritten += frames;
            if (m_faults.closeAfterFrames > 0 && m_framesWritten >= m_faults.closeAfterFrames) {
                // Set before m_close(), so that frames sent during the callback are dropped.
                m_closing = true;
                m_writes.clear();
                m_delayed.clear();
                m_held.clear();
                m_heldFrames = 0;
                m_writing = false;
                m_close();
                return;
            }
        }
        if (m_faults.pieceSize > 0) {
            // The next piece, or the next frame, after a pause of its own.
            m_pieceTimer.start(kPiecePauseMs);
            return;
        }
    }
}

} // namespace brevast::sim
