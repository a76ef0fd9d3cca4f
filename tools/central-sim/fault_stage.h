#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>

// The last stage before one connection's socket: it makes the simulated central misbehave
// on purpose. Frames go in whole; what comes out is the writes the socket gets and, when the
// frame limit is reached, the request to close. It keeps its own timers (delays, the join
// hold, the pause between pieces), so each connection misbehaves on its own.
namespace brevast::sim {

// Switches that make the central misbehave. They apply to every frame it sends, answers
// and unsolicited frames alike, in this order: silence, wrong checksum, repeated answers,
// delay, joining, pieces; and the connection is closed after the set number of frames.
struct Faults {
    // Every answer to a request (not the reports the central sends unasked) goes out twice.
    enum class Repeat {
        Off,
        // The copy goes out with its original in one write, so both arrive in one read
        // (counted as one frame for closeAfterFrames).
        SameRead,
        // The copy waits for the connection's next request and goes out before that
        // request's answer: it arrives after the tool sent the next request.
        AfterNextRequest,
    };
    Repeat repeatAnswers = Repeat::Off;
    // > 0: each write is cut into pieces of this many bytes, written a few milliseconds
    // apart, so that they arrive in separate reads.
    int pieceSize = 0;
    // Each frame is held until the next one is due and both go out in one write; a frame
    // held alone goes out after about 200 ms, so nothing is lost.
    bool joinFrames = false;
    // Frames whose command byte (offset 1) is here are not sent. What the request does to
    // the central (a record stored, the clock set) still happens.
    QSet<std::uint8_t> silentCommands;
    // > 0: the connection is closed once this many frames have been written to it, counted
    // from its start or from the last setFaults().
    int closeAfterFrames = 0;
    // Every frame is sent this many milliseconds after it was made; order is kept.
    int delayMs = 0;
    // The last byte of every frame is changed, so its checksum is wrong.
    bool wrongChecksum = false;
};

class FaultStage : public QObject {
    Q_OBJECT

public:
    using Write = std::function<void(const QByteArray& bytes)>;
    using Close = std::function<void()>;

    // `write` may find the connection gone; its owner then calls stop() before it returns.
    FaultStage(const Faults& faults, Write write, Close close, QObject* parent = nullptr);

    // A frame to send, through the faults.
    void send(QByteArray frame);
    // An answer to the connection's request: a frame to send, repeated if asked.
    void answer(const QByteArray& frame);
    // The connection's next request has come: a held copy of an answer goes out now.
    void requestArrived();
    // The frame counts start over; a held frame goes out if joining is off now.
    void setFaults(const Faults& faults);
    // The frame limit was reached: nothing more goes out, and what the peer sends is moot.
    bool closing() const { return m_closing; }
    // The connection is gone: nothing more is written.
    void stop();

private:
    struct Delayed {
        QByteArray frame;
        qint64 due = 0;
    };
    struct Unit {
        QByteArray bytes;
        int frames = 0;
    };

    bool shut() const { return m_stopped || m_closing; }
    void sendCopies(QByteArray frame, int copies);
    void releaseDue();
    void pass(const QByteArray& frame);
    void flushHeld();
    void enqueueWrite(const QByteArray& bytes, int frames);
    void writeNext();

    Faults m_faults;
    Write m_write;
    Close m_close;
    bool m_stopped = false;
    bool m_closing = false;

    QElapsedTimer m_elapsed;
    std::deque<Delayed> m_delayed;
    qint64 m_lastDue = 0;
    QTimer m_delayTimer;

    QByteArray m_held;
    int m_heldFrames = 0;
    // Answers whose copies wait for the next request.
    QList<QByteArray> m_repeats;
    QTimer m_joinTimer;

    std::deque<Unit> m_writes;
    qsizetype m_writeOffset = 0;
    bool m_writing = false;
    QTimer m_pieceTimer;

    int m_framesPassed = 0;  // handed on past the delay, for closeAfterFrames
    int m_framesWritten = 0; // fully written, for closeAfterFrames
};

} // namespace brevast::sim
