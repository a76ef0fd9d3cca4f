#pragma once

#include "device_memory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <variant>

// What the simulated central does, without sockets or timers: a request frame in, the frames
// it sends because of it out, each with where it goes. It holds the central's clock, its
// device memory, the relay log, the capture script and the other switches tests turn; what
// it remembers of a connection (a download under way) is kept by the connection's owner and
// lent to it with each request. Requests that make no sense (a date that is not one, a relay
// outside 1 to 4 or a CAN address above 7, a command 67 that neither registers nor deletes)
// are logged in requests() and otherwise ignored.
namespace brevast::sim {

// One relay command as received (command 13).
struct RelayCommand {
    int receiverType = 0; // the frame's byte 2
    int can = 0;          // 0 to 7
    int relay = 0;        // 1 to 4
    bool event = false;   // an event report was asked for
    bool operator==(const RelayCommand&) const = default;
};

// What one capture request (command 57) gets.
struct CaptureTemplate {      // the finger's template (the 174-byte answer)
    std::uint16_t finger = 0; // see fingerTemplate() in sim_frames.h for the format
    std::uint8_t variant = 0;
};
struct CaptureRegistered { // "already registered under this ID" (the 7-byte answer)
    std::uint16_t id = 0;
};
struct CaptureSilent {}; // no answer at all
using CaptureStep = std::variant<CaptureTemplate, CaptureRegistered, CaptureSilent>;

// What the central remembers of one connection.
struct ConnectionState {
    std::optional<std::size_t> cursor; // the next record of a download under way
    bool downloading() const { return cursor.has_value(); }
};

// A frame the central sends because of a request.
struct Output {
    enum class To {
        Asker,    // the connection the request came on
        Everyone, // every connection, as an unsolicited frame
    };
    QByteArray frame;
    To to = To::Asker;
    // Sent this long after the request; the frames due at once do not wait for it.
    int delayMs = 0;
};

class CentralModel {
public:
    using Now = std::function<QDateTime()>;

    // The clock runs from the system's local time.
    CentralModel();
    // The clock runs from `now` (tests move it by hand).
    explicit CentralModel(Now now);

    // Handles one whole request, as the request cutter gives it (a prompt is one 0x00), and
    // logs it in requests().
    QList<Output> handle(ConnectionState& connection, const QByteArray& request);

    // The newest requests handled (at most kRequestLog of them), in order, as their bytes:
    // what a test looks at, never the whole history of a long demonstration.
    static constexpr std::size_t kRequestLog = 1000;
    QList<QByteArray> requests() const { return {m_requests.begin(), m_requests.end()}; }
    void clearRequests() { m_requests.clear(); }

    // --- Clock (commands 12 and 11) ---------------------------------------------------
    // The central's clock runs as an offset from `now`.
    QDateTime clock() const;
    void setClock(const QDateTime& when);
    // A stopped clock keeps showing the same time until set again (for exact answers).
    void setClockFrozen(bool frozen);
    // The next report of the demonstration schedule (sampleEventReport), at the clock's time.
    QByteArray nextEventReport();

    // --- Receivers (commands 13, 29) --------------------------------------------------
    QList<RelayCommand> relayLog() const { return m_relayLog; }
    void setUpdateStatus(std::uint8_t status) { m_updateStatus = status; }
    // The receiver update answers this long after its request.
    void setUpdateDelay(int ms) { m_updateDelayMs = ms; }

    // --- Device memory (commands 7, 70, 0x00 prompts, 43, 67) -------------------------
    // Record texts are 78 hexadecimal digits. setRecords() replaces the memory and refuses
    // (changing nothing) any text that is not a record text, or more than 65535 records.
    bool setRecords(const QStringList& recordTexts);
    QStringList records() const;
    int recordCount() const { return static_cast<int>(m_memory.size()); }
    // Replaces the memory with `count` generated records (see DeviceMemory::fill).
    void fillRecords(int count);
    // Registration answers "memory full" (0x01) at this many records (default 65535).
    void setCapacity(int capacity);
    const DeviceMemory& memory() const { return m_memory; }

    // --- Free fingerprint ID (command 59) -----------------------------------------------
    // When set, the answer is 0xFFFF ("Biometria cheia!") whatever the memory holds.
    void setBiometryFull(bool full) { m_biometryFull = full; }

    // --- Captures (command 57) and link (command 74) -----------------------------------
    // The next captures follow the script, one step per request; then the default resumes.
    // Default: the k-th capture answered by the default since resetCaptures() (k from 0)
    // gives finger 1000 + k/2 with variant k%2, so captures come in pairs of one finger.
    // Scripted captures do not advance k.
    void scriptCaptures(const QList<CaptureStep>& steps) { m_captureScript = steps; }
    // Empties the script and starts the default over at k = 0.
    void resetCaptures();
    // Link status: 0 when a fingerprint record with the ID exists, 3 when none, 0xFF when
    // the size field is not the four templates' (02 A4); an override replaces all of them.
    void setLinkStatusOverride(std::optional<std::uint8_t> status) { m_linkOverride = status; }

private:
    QList<Output> setClockFrom(const QByteArray& request);
    QList<Output> fireRelay(const QByteArray& request);
    QList<Output> nextRecord(ConnectionState& connection) const;
    QList<Output> capture();
    QList<Output> link(const QByteArray& request) const;

    Now m_now;
    qint64 m_clockOffsetMs = 0;
    std::optional<QDateTime> m_frozenClock;
    int m_eventSequence = 0;

    DeviceMemory m_memory;
    bool m_biometryFull = false;
    std::uint8_t m_updateStatus = protocol::status::kSuccess;
    int m_updateDelayMs = 0;
    QList<RelayCommand> m_relayLog;

    QList<CaptureStep> m_captureScript;
    int m_defaultCaptures = 0;
    std::optional<std::uint8_t> m_linkOverride;

    std::deque<QByteArray> m_requests;
};

} // namespace brevast::sim
