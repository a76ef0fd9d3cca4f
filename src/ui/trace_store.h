#pragma once

#include "capture/capture_sink.h"
#include "connection/ports.h"
#include "trace/trace_record.h"

#include <QObject>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <deque>

namespace brevast::ui {

// The protocol's trace since the program started, for the protocol monitor: the session's
// trace listener from start-up, so that a monitor opened late still shows what came before
// it. It keeps the newest `bound` lines as trace::Records (their texts are made only when a
// line is shown), holding at most `byteBound` bytes of memory for them and for what a
// capture of them needs (below), and counts the older ones it drops. A run of bytes given up can be thousands of bytes long (a flood of garbage):
// a line keeps its first kKeptGivenUpBytes and counts the rest (trace::Record::omitted).
//
// A line is not kept at once: it waits in a pending list, and the pending lines are taken
// in together a few times a second. A burst of thousands of reports then costs the table one
// update, not one per line, and the window stays responsive. While held (the monitor's
// pause) the pending lines keep waiting, still within the bound.
//
// Every change of the kept lines is announced before and after it, so that a table model
// can follow: the oldest lines go from the front, new ones join at the end.
//
// Beside the lines it keeps what a capture of the same span needs ("Salvar captura"): the
// link's raw writes and reads and its changes, as long as the lines they came with are kept.
// A recorder ("Gravar captura") may listen to everything as it happens.
class TraceStore : public QObject, public connection::TraceView {
    Q_OBJECT
public:
    // What the monitor keeps unless told otherwise.
    static constexpr std::size_t kDefaultLines = 100000;
    static constexpr std::size_t kDefaultBytes = 64 * 1024 * 1024;
    // What a line given up keeps of its bytes.
    static constexpr std::size_t kKeptGivenUpBytes = 256;
    // How often pending lines are taken in.
    static constexpr int kTakeMs = 100;

    explicit TraceStore(std::size_t bound = kDefaultLines, std::size_t byteBound = kDefaultBytes,
                        QObject* parent = nullptr);

    void trace(const connection::TraceEvent& event) override;
    void add(trace::Record record);
    // Told of every event before the store takes it; nobody by default.
    void setRecorder(connection::TraceView* recorder) { m_recorder = recorder; }

    // The capture's events of the span the lines cover, oldest first.
    const std::deque<capture::KeptEvent>& captured();

    // Takes the pending lines in now, unless held.
    void take();
    // Holds the pending lines back (pause), or takes them in (continue).
    void setHeld(bool held);
    bool isHeld() const { return m_held; }
    // Forgets every line, the pending ones too, and the count of dropped lines.
    void clear();

    std::size_t bound() const { return m_bound; }
    std::size_t byteBound() const { return m_byteBound; }
    // The memory the kept and the pending lines and the capture's events hold, as the byte
    // bound counts it.
    std::size_t heldBytes() const { return m_keptBytes + m_pendingBytes + m_capturedBytes; }
    // What one line holds: the record and what it points to.
    static std::size_t cost(const trace::Record& record);
    std::size_t size() const { return m_lines.size(); }
    const trace::Record& at(std::size_t row) const { return m_lines[row]; }
    std::size_t pendingCount() const { return m_pending.size(); }
    // Lines dropped for the bound since the start or the last clear(), pending ones included.
    std::uint64_t dropped() const { return m_dropped; }

signals:
    void aboutToDropOldest(int count);
    void droppedOldest();
    void aboutToAppend(int count);
    void appended();
    void aboutToClear();
    void cleared();
    // After every change of the kept lines or of the count of dropped ones.
    void changed();

private:
    std::size_t m_bound;
    std::size_t m_byteBound;
    std::deque<trace::Record> m_lines;
    std::deque<trace::Record> m_pending;
    std::size_t m_keptBytes = 0;
    std::size_t m_pendingBytes = 0;
    std::uint64_t m_dropped = 0;
    bool m_held = false;
    QTimer m_take;
    connection::TraceView* m_recorder = nullptr;
    // Lines added since the start; each captured event with how many had come before it,
    // so that it goes once the lines after it have gone.
    std::uint64_t m_linesAdded = 0;
    std::deque<capture::KeptEvent> m_captured;
    std::deque<std::uint64_t> m_capturedAfter;
    // What the captured events hold, bound by the byte bound as the lines are.
    std::size_t m_capturedBytes = 0;
    static std::size_t capturedCost(const capture::KeptEvent& kept);
    void dropOldestCaptured();
    void keepCapturedWithinBytes();
};

} // namespace brevast::ui
