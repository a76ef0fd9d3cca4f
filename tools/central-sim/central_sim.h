#pragma once

#include "central_model.h"
#include "fault_stage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTimer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// A simulated access-control central: a TCP server on the loopback interface that speaks
// the central's protocol (clock, relays, remote mode, receiver update, device memory with
// count/read/register/delete, free fingerprint IDs, captures and link), sends event reports
// and presented-device reports on demand, and misbehaves on purpose when told to.
//
// This is the glue between sockets and three pieces that know nothing of them: each
// connection's bytes go through its RequestCutter, the requests to the CentralModel, and
// the frames that come back through the connection's FaultStage to its socket. Answers go
// to the connection that asked; unsolicited frames (event reports, presented devices,
// sendFrame) go to every connection. Everything runs on the thread of the object, driven by
// its event loop.
namespace brevast::sim {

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

    // --- The central (see CentralModel) ---------------------------------------------------
    QDateTime clock() const { return m_model.clock(); }
    void setClock(const QDateTime& when) { m_model.setClock(when); }
    void setClockFrozen(bool frozen) { m_model.setClockFrozen(frozen); }

    QList<RelayCommand> relayLog() const { return m_model.relayLog(); }
    void setUpdateStatus(std::uint8_t status) { m_model.setUpdateStatus(status); }
    // The receiver update answers this long after its request (other answers go first).
    void setUpdateDelay(int ms) { m_model.setUpdateDelay(ms); }

    bool setRecords(const QStringList& recordTexts) { return m_model.setRecords(recordTexts); }
    QStringList records() const { return m_model.records(); }
    int recordCount() const { return m_model.recordCount(); }
    void fillRecords(int count) { m_model.fillRecords(count); }
    void setCapacity(int capacity) { m_model.setCapacity(capacity); }
    const DeviceMemory& memory() const { return m_model.memory(); }

    void setBiometryFull(bool full) { m_model.setBiometryFull(full); }

    void scriptCaptures(const QList<CaptureStep>& steps) { m_model.scriptCaptures(steps); }
    void resetCaptures() { m_model.resetCaptures(); }
    void setLinkStatusOverride(std::optional<std::uint8_t> status)
    {
        m_model.setLinkStatusOverride(status);
    }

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

    // --- Faults (for every connection, see FaultStage) ------------------------------------
    void setFaults(const Faults& faults);
    Faults faults() const { return m_faults; }

    // --- Record of what was asked --------------------------------------------------------
    // The newest requests taken from the stream (CentralModel::kRequestLog of them), in
    // order, as their bytes (a prompt is one 0x00).
    QList<QByteArray> requests() const { return m_model.requests(); }
    void clearRequests() { m_model.clearRequests(); }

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
    std::vector<ClientPtr> snapshot() const;

    void takeRequests(const ClientPtr& client);
    void deliver(const ClientPtr& asker, const Output& output);
    void broadcast(const QByteArray& frame);

    QTcpServer m_server;
    std::map<QTcpSocket*, ClientPtr> m_clients;
    CentralModel m_model;
    QTimer m_eventTimer;
    Faults m_faults;
};

} // namespace brevast::sim
