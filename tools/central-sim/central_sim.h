#pragma once

#include "device_memory.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <variant>

class QTcpSocket;

// A simulated access-control central: a TCP server on the loopback interface that speaks
// the central's protocol (clock, relays, remote mode, receiver update, device memory with
// count/read/register/delete, free fingerprint IDs, captures and link), sends event reports
// and presented-device reports on demand, and misbehaves on purpose when told to.
//
// Requests are cut from each connection's byte stream by their command's length, whatever
// TCP did to them; checksums of requests are not checked. Answers go to the connection
// that asked; unsolicited frames (event reports, presented devices, sendFrame) go to every
// connection. Requests that make no sense (a date that is not one, a relay outside 1 to 4
// or a CAN address above 7, a command 67 that neither registers nor deletes) are logged in
// requests() and otherwise ignored. Everything runs on the thread of the object, driven by
// its event loop.
namespace brevast::sim {

// Switches that make the central misbehave. They apply to every frame it sends, answers
// and unsolicited frames alike, in this order: silence, wrong checksum, delay, joining,
// pieces; and the connection is closed after the set number of frames.
struct Faults {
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

class CentralSim : public QObject {
    Q_OBJECT

public:
    explicit CentralSim(QObject* parent = nullptr);
    ~CentralSim() override;

    // --- Server -----------------------------------------------------------------------
    // Listens on 127.0.0.1 only; port 0 picks a free port. False when it cannot listen.
    bool listen(std::uint16_t port = 0);
    std::uint16_t port() const;
    // Stops listening and drops every connection.
    void close();
    int clientCount() const;

    // --- Clock (commands 12 and 11) ---------------------------------------------------
    // The central's clock runs as an offset from the system clock (local time).
    QDateTime clock() const;
    void setClock(const QDateTime& when);
    // A stopped clock keeps showing the same time until set again (for exact answers).
    void setClockFrozen(bool frozen);

    // --- Receivers (commands 13, 29) --------------------------------------------------
    QList<RelayCommand> relayLog() const { return m_relayLog; }
    void setUpdateStatus(std::uint8_t status) { m_updateStatus = status; }
    // The receiver update answers this long after its request (other answers go first).
    void setUpdateDelay(int ms) { m_updateDelayMs = ms; }

    // --- Device memory (commands 7, 70, 0x00 prompts, 43, 67) -----------------------------
    // Record texts are 78 hexadecimal digits. setRecords() replaces the memory and refuses
    // (changing nothing) any text that is not a record text, or more than 65535 records.
    bool setRecords(const QStringList& recordTexts);
    QStringList records() const;
    int recordCount() const;
    // Replaces the memory with `count` generated records (see DeviceMemory::fill).
    void fillRecords(int count);
    // Registration answers "memory full" (0x01) at this many records (default 65535).
    void setCapacity(int capacity);
    const DeviceMemory& memory() const { return m_memory; }

    // --- Free fingerprint ID (command 59) -----------------------------------------------
    // When set, the answer is 0xFFFF ("Biometria cheia!") whatever the memory holds.
    void setBiometryFull(bool full) { m_biometryFull = full; }

    // --- Captures (command 57) and link (command 74) ---------------------------------------
    // The next captures follow the script, one step per request; then the default resumes.
    // Default: the k-th capture answered by the default since resetCaptures() (k from 0)
    // gives finger 1000 + k/2 with variant k%2, so captures come in pairs of one finger.
    // Scripted captures do not advance k.
    void scriptCaptures(const QList<CaptureStep>& steps);
    // Empties the script and starts the default over at k = 0.
    void resetCaptures();
    // Link status: 0 when a fingerprint record with the ID exists, 3 when none, 0xFF when
    // offsets 4-5 are not 02 A4; an override replaces all of them.
    void setLinkStatusOverride(std::optional<std::uint8_t> status) { m_linkOverride = status; }

    // --- Unsolicited frames (to every connection) -----------------------------------------
    // Presented-device reports (commands 42 and 46); see sim_frames.h for the layouts.
    // False, and nothing sent, when the texts do not fit.
    bool presentDevice42(std::uint8_t type, const QString& serial, const QString& counter);
    bool presentDevice46(std::uint8_t type, const QString& serial);
    // A 20-byte event report, sent as given; false for another length.
    bool sendEventReport(const QByteArray& report);
    // Raw bytes, sent as one frame through the faults.
    void sendFrame(const QByteArray& raw);
    // Sends a varied event report (sampleEventReport) every intervalMs.
    void startEvents(int intervalMs);
    void stopEvents();

    // --- Faults -------------------------------------------------------------------------
    void setFaults(const Faults& faults);
    Faults faults() const { return m_faults; }

    // --- Record of what was asked --------------------------------------------------------
    // Every request taken from the stream, in order, as its bytes (a prompt is one 0x00).
    QList<QByteArray> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

signals:
    void clientConnected();
    void clientDisconnected();
    // After the request has been handled (its answer may still be on its way).
    void requestReceived(const QByteArray& request);

private:
    struct Client;
    using ClientPtr = std::shared_ptr<Client>;

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void removeClient(QTcpSocket* socket);
    ClientPtr clientFor(QTcpSocket* socket) const;

    // Cutting and handling requests.
    void takeRequests(const ClientPtr& client);
    void handleRequest(const ClientPtr& client, const QByteArray& request);
    void handleRelay(const QByteArray& request);
    void handleSetClock(const ClientPtr& client, const QByteArray& request);
    void handleRecord67(const ClientPtr& client, const QByteArray& request);
    void handleCapture(const ClientPtr& client);
    void handleLink(const ClientPtr& client, const QByteArray& request);
    void sendNextRecord(const ClientPtr& client);

    // The way out, through the faults.
    void broadcast(const QByteArray& frame);
    void submit(const ClientPtr& client, QByteArray frame);
    void releaseDue(const ClientPtr& client);
    void pass(const ClientPtr& client, const QByteArray& frame);
    void flushHeld(const ClientPtr& client);
    void enqueueWrite(const ClientPtr& client, const QByteArray& bytes, int frames);
    void writeNext(const ClientPtr& client);

    QTcpServer m_server;
    std::map<QTcpSocket*, ClientPtr> m_clients;

    qint64 m_clockOffsetMs = 0;
    std::optional<QDateTime> m_frozenClock;

    DeviceMemory m_memory;
    bool m_biometryFull = false;
    std::uint8_t m_updateStatus = 0x00;
    int m_updateDelayMs = 0;
    QList<RelayCommand> m_relayLog;

    QList<CaptureStep> m_captureScript;
    int m_defaultCaptures = 0;
    std::optional<std::uint8_t> m_linkOverride;

    QTimer m_eventTimer;
    int m_eventSequence = 0;

    Faults m_faults;
    QList<QByteArray> m_requests;
};

} // namespace brevast::sim
