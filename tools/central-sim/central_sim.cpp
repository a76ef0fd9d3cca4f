/*
 * Carries bytes between TCP connections and the central's model. onReadyRead() feeds a
 * connection's cutter, takeRequests() draws whole requests from it and gives each to the model,
 * and deliver() hands the resulting frames to the asker's fault stage or, through broadcast(), to
 * that of every client. The stage then writes to the socket. A write can remove a client in the
 * middle of these steps, so the code holds clients by shared pointer and tests `gone` before going
 * on.
 */
#include "central_sim.h"

#include "request_cutter.h"
#include "sim_frames.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <algorithm>

namespace brevast::sim {

// One connection. Its timers and fault stage are children of the socket, so they go with
// it; what they call finds the client again through the socket and does nothing once it
// has been removed.
struct CentralSim::Client {
    QTcpSocket* socket = nullptr;
    // Set by removeClient(). A ClientPtr can outlive its entry in the map, and this tells its
    // holder to leave the socket alone.
    bool gone = false;
    RequestCutter cutter;
    QTimer* quiet = nullptr;
    ConnectionState state;
    FaultStage* out = nullptr;
};

CentralSim::CentralSim(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CentralSim::onNewConnection);
    connect(&m_eventTimer, &QTimer::timeout, this,
            [this] { broadcast(m_model.nextEventReport()); });
}

CentralSim::~CentralSim()
{
    // Closing drops the clients, which would emit clientDisconnected() to receivers while this
    // object is being destroyed.
    blockSignals(true);
    close();
}

// --- Server ---------------------------------------------------------------------------

bool CentralSim::listen(std::uint16_t port)
{
    // A QTcpServer that is already listening refuses to listen again. Connections already accepted
    // stay open.
    if (m_server.isListening())
        m_server.close();
    return m_server.listen(QHostAddress(QHostAddress::LocalHost), port);
}

std::uint16_t CentralSim::port() const
{
    return m_server.serverPort();
}

void CentralSim::close()
{
    m_server.close();
    // Works on a copy, because abort() can emit disconnected(), whose handler erases the client
    // from the map.
    for (const ClientPtr& c : snapshot()) {
        c->socket->abort();
        // Does nothing if abort() has already led to the removal; otherwise it removes the client
        // here. The socket pointer is still valid, as deletion is deferred.
        removeClient(c->socket);
    }
}

int CentralSim::clientCount() const
{
    return static_cast<int>(m_clients.size());
}

CentralSim::ClientPtr CentralSim::clientFor(QTcpSocket* socket) const
{
    const auto it = m_clients.find(socket);
    return it == m_clients.end() ? nullptr : it->second;
}

// Handing a frame to one client can drop another (a write finds its connection gone).
std::vector<CentralSim::ClientPtr> CentralSim::snapshot() const
{
    std::vector<ClientPtr> clients;
    for (const auto& entry : m_clients)
        clients.push_back(entry.second);
    return clients;
}

void CentralSim::onNewConnection()
{
    // One signal may stand for several waiting connections, so all are taken.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Small answers must not wait for the acknowledgement of the previous one.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto client = std::make_shared<Client>();
        client->socket = socket;
        client->quiet = new QTimer(socket);
        client->quiet->setSingleShot(true);
        const auto write = [socket](const QByteArray& bytes) {
            if (socket->state() != QAbstractSocket::ConnectedState)
                return;
            socket->write(bytes);
            socket->flush(); // may find the connection gone and drop the client
        };
        const auto closeSocket = [socket] {
            // Closed from the event loop, after what was written has gone out.
            QMetaObject::invokeMethod(
                socket, [socket] { socket->disconnectFromHost(); }, Qt::QueuedConnection);
        };
        client->out = new FaultStage(m_faults, write, closeSocket, socket);
        // Entered before the signals are connected and before the first read: the handlers look
        // the client up here and do nothing for a socket they cannot find.
        m_clients.emplace(socket, client);

        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeClient(socket); });
        // When the rest of a request fails to come in time, the cutter is told so, and whatever it
        // can now give is handled.
        connect(client->quiet, &QTimer::timeout, this, [this, socket] {
            if (const auto c = clientFor(socket)) {
                c->cutter.quietLimitPassed();
                takeRequests(c);
            }
        });
        emit clientConnected();
        // Bytes may have come with the connection itself.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CentralSim::removeClient(QTcpSocket* socket)
{
    const auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    const ClientPtr client = it->second;
    // Erased before the rest, so a nested or second call finds nothing and the signal is emitted
    // once per client. The local pointer keeps the Client alive until the end.
    m_clients.erase(it);
    client->gone = true;
    client->quiet->stop();
    client->out->stop();
    disconnect(socket, nullptr, this, nullptr);
    // Deferred, because this may run inside one of the socket's own signals or a write to it.
    socket->deleteLater();
    emit clientDisconnected();
}

// --- Requests ---------------------------------------------------------------------------

void CentralSim::onReadyRead(QTcpSocket* socket)
{
    const auto client = clientFor(socket);
    if (!client)
        return;
    // Read even when the connection is closing, so that the bytes are discarded and do not pile up
    // in the socket.
    const QByteArray bytes = socket->readAll();
    // A connection about to be closed asks for nothing more.
    if (!client->out->closing())
        client->cutter.append(bytes);
    else
        client->cutter.clear();
    takeRequests(client);
}

void CentralSim::takeRequests(const ClientPtr& c)
{
    while (!c->gone) {
        // Asked anew for each request, since the one before may have started or ended a download,
        // and the cutter needs to know which holds.
        const auto request = c->cutter.next(c->state.downloading());
        if (!request)
            break;
        c->out->requestArrived();
        for (const Output& output : m_model.handle(c->state, *request))
            deliver(c, output);
        emit requestReceived(*request);
    }
    if (c->gone)
        return;
    // Each pass with an unfinished request starts the quiet time over, so it counts from the
    // latest bytes.
    if (c->cutter.waiting())
        c->quiet->start(RequestCutter::kQuietLimitMs);
    else
        c->quiet->stop();
}

void CentralSim::deliver(const ClientPtr& asker, const Output& output)
{
    if (output.to == Output::To::Everyone) {
        broadcast(output.frame);
    } else if (output.delayMs <= 0) {
        asker->out->answer(output.frame);
    } else {
        QTcpSocket* socket = asker->socket;
        // The socket as context cancels the timer once it is deleted; the lookup covers the time
        // between removal and deletion. The frame is copied because `output` does not last until
        // then.
        QTimer::singleShot(output.delayMs, socket, [this, socket, frame = output.frame] {
            if (const auto c = clientFor(socket))
                c->out->answer(frame);
        });
    }
}

void CentralSim::broadcast(const QByteArray& frame)
{
    for (const ClientPtr& c : snapshot()) {
        // A send to an earlier client of the snapshot may have removed this one.
        if (!c->gone)
            c->out->send(frame);
    }
}

// --- Unsolicited frames -------------------------------------------------------------------

bool CentralSim::presentDevice42(std::uint8_t type, const QString& serial, const QString& counter)
{
    const auto frame = presented42(type, serial, counter);
    if (!frame)
        return false;
    broadcast(*frame);
    return true;
}

bool CentralSim::presentDevice46(std::uint8_t type, const QString& serial)
{
    const auto frame = presented46(type, serial);
    if (!frame)
        return false;
    broadcast(*frame);
    return true;
}

bool CentralSim::sendEventReport(const QByteArray& report)
{
    if (report.size() != 20)
        return false;
    broadcast(report);
    return true;
}

void CentralSim::sendFrame(const QByteArray& raw)
{
    broadcast(raw);
}

void CentralSim::startEvents(int intervalMs)
{
    // At least 1 ms: an interval of 0 would fire on every pass of the event loop. Calling this
    // again restarts the timer with the new interval.
    m_eventTimer.start(std::max(intervalMs, 1));
}

void CentralSim::stopEvents()
{
    m_eventTimer.stop();
}

void CentralSim::setFaults(const Faults& faults)
{
    // Kept for connections still to come, which get it when their stage is made; those already
    // open are told below.
    m_faults = faults;
    for (const ClientPtr& c : snapshot()) {
        if (!c->gone)
            c->out->setFaults(m_faults);
    }
}

} // namespace brevast::sim
