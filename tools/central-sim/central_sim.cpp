#include "central_sim.h"

#include "protocol/answers.h"
#include "protocol/records.h"
#include "sim_frames.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <algorithm>
#include <array>
#include <deque>
#include <vector>

namespace brevast::sim {

namespace command = brevast::protocol::command;

namespace {

// A start of a request that does not complete within this time loses its first byte, so
// a stray byte cannot hold back the requests behind it for ever.
constexpr int kQuietLimitMs = 1000;
// Pieces written this far apart arrive in separate reads on the other side.
constexpr int kPiecePauseMs = 3;
// A frame held to be joined with the next goes out alone after this long.
constexpr int kJoinHoldMs = 200;

constexpr int kLinkSizeOffset = 4;
constexpr std::uint8_t kLinkSizeHigh = 0x02;
constexpr std::uint8_t kLinkSizeLow = 0xA4;
constexpr std::uint8_t kLinkStored = 0x00;
constexpr std::uint8_t kLinkNotFound = 0x03;
constexpr std::uint8_t kLinkBadSize = 0xFF;

std::uint8_t at(const QByteArray& bytes, qsizetype index)
{
    return static_cast<std::uint8_t>(bytes.at(index));
}

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v & 0xFF));
    return out;
}

DeviceMemory::Record recordAt(const QByteArray& request, qsizetype offset)
{
    DeviceMemory::Record record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = at(request, offset + static_cast<qsizetype>(i));
    return record;
}

QElapsedTimer& monotonic()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer;
}

qint64 nowMs()
{
    return monotonic().elapsed();
}

} // namespace

// One connection: its unread request bytes, its download cursor and its way out. The
// timers are children of the socket, so they go with it; their slots find the client
// again through the socket and do nothing once it has been removed.
struct CentralSim::Client {
    QTcpSocket* socket = nullptr;
    bool gone = false;

    QByteArray input;
    QTimer* quiet = nullptr;
    std::optional<std::size_t> cursor; // next record of a download under way

    struct Delayed {
        QByteArray frame;
        qint64 due = 0;
    };
    std::deque<Delayed> delayed;
    qint64 lastDue = 0;
    QTimer* delayTimer = nullptr;

    QByteArray held;
    int heldFrames = 0;
    QTimer* joinTimer = nullptr;

    struct Unit {
        QByteArray bytes;
        int frames = 0;
    };
    std::deque<Unit> writes;
    qsizetype writeOffset = 0;
    bool writing = false;
    QTimer* pieceTimer = nullptr;

    int framesPassed = 0;  // handed on past the delay, for closeAfterFrames
    int framesWritten = 0; // fully written, for closeAfterFrames
    bool closing = false;
};

CentralSim::CentralSim(QObject* parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &CentralSim::onNewConnection);
    connect(&m_eventTimer, &QTimer::timeout, this,
            [this] { broadcast(sampleEventReport(m_eventSequence++, clock())); });
}

CentralSim::~CentralSim()
{
    blockSignals(true);
    close();
}

// --- Server ---------------------------------------------------------------------------

bool CentralSim::listen(std::uint16_t port)
{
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
    std::vector<QTcpSocket*> sockets;
    for (const auto& entry : m_clients)
        sockets.push_back(entry.first);
    for (QTcpSocket* socket : sockets) {
        socket->abort();
        removeClient(socket);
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

void CentralSim::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // Small answers must not wait for the acknowledgement of the previous one.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        auto client = std::make_shared<Client>();
        client->socket = socket;
        const auto makeTimer = [socket](bool singleShot) {
            auto* timer = new QTimer(socket);
            timer->setSingleShot(singleShot);
            return timer;
        };
        client->quiet = makeTimer(true);
        client->delayTimer = makeTimer(true);
        client->joinTimer = makeTimer(true);
        client->pieceTimer = makeTimer(true);
        m_clients.emplace(socket, client);

        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { removeClient(socket); });
        connect(client->quiet, &QTimer::timeout, this, [this, socket] {
            if (const auto c = clientFor(socket)) {
                if (!c->input.isEmpty())
                    c->input.remove(0, 1);
                takeRequests(c);
            }
        });
        connect(client->delayTimer, &QTimer::timeout, this, [this, socket] {
            if (const auto c = clientFor(socket))
                releaseDue(c);
        });
        connect(client->joinTimer, &QTimer::timeout, this, [this, socket] {
            if (const auto c = clientFor(socket))
                flushHeld(c);
        });
        connect(client->pieceTimer, &QTimer::timeout, this, [this, socket] {
            if (const auto c = clientFor(socket))
                writeNext(c);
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
    const std::shared_ptr<Client> client = it->second;
    m_clients.erase(it);
    client->gone = true;
    for (QTimer* timer : {client->quiet, client->delayTimer, client->joinTimer, client->pieceTimer})
        timer->stop();
    disconnect(socket, nullptr, this, nullptr);
    socket->deleteLater();
    emit clientDisconnected();
}

// --- Requests ---------------------------------------------------------------------------

void CentralSim::onReadyRead(QTcpSocket* socket)
{
    const auto client = clientFor(socket);
    if (!client)
        return;
    client->input.append(socket->readAll());
    if (client->closing)
        client->input.clear();
    takeRequests(client);
}

void CentralSim::takeRequests(const ClientPtr& c)
{
    while (!c->gone && !c->input.isEmpty()) {
        // Every request starts with 0x00; anything else is line noise.
        const qsizetype start = c->input.indexOf('\0');
        if (start != 0) {
            c->input.remove(0, start < 0 ? c->input.size() : start);
            continue;
        }
        qsizetype length = 0;
        if (c->input.size() == 1) {
            // A lone 0x00 is the prompt for the next record while a download is under way;
            // otherwise it may still be the start of a request.
            if (!c->cursor)
                break;
            length = 1;
        } else if (const auto known = requestLength(at(c->input, 1))) {
            if (c->input.size() < *known)
                break;
            length = *known;
        } else {
            length = 1; // 0x00 followed by no request's command: a prompt
        }
        const QByteArray request = c->input.left(length);
        c->input.remove(0, length);
        m_requests.append(request);
        handleRequest(c, request);
        emit requestReceived(request);
    }
    if (c->gone)
        return;
    if (c->input.isEmpty())
        c->quiet->stop();
    else
        c->quiet->start(kQuietLimitMs);
}

void CentralSim::handleRequest(const ClientPtr& c, const QByteArray& request)
{
    if (request.size() == 1) {
        if (c->cursor)
            sendNextRecord(c);
        return;
    }
    switch (at(request, 1)) {
    case command::ReadClock:
        submit(c, clockAnswer(clock()));
        break;
    case command::SetClock:
        handleSetClock(c, request);
        break;
    case command::FireRelay:
        handleRelay(request);
        break;
    case command::RemoteMode:
        break; // receivers obey the PC for a while; nothing is answered
    case command::UpdateReceivers: {
        const QByteArray answer = sealed(bytesOf({0x00, command::UpdateReceivers, m_updateStatus}));
        if (m_updateDelayMs <= 0) {
            submit(c, answer);
        } else {
            QTcpSocket* socket = c->socket;
            QTimer::singleShot(m_updateDelayMs, socket, [this, socket, answer] {
                if (const auto client = clientFor(socket))
                    submit(client, answer);
            });
        }
        break;
    }
    case command::DeviceCount: {
        const auto count = static_cast<int>(m_memory.size());
        submit(c, sealed(bytesOf({0x00, command::DeviceCount, count >> 8, count})));
        break;
    }
    case command::ReadRecords:
        c->cursor = 0;
        sendNextRecord(c);
        break;
    case command::EndOfReading:
        c->cursor.reset();
        break;
    case command::DeviceRecord67:
        handleRecord67(c, request);
        break;
    case command::FreeId: {
        const std::uint16_t id =
            m_biometryFull ? DeviceMemory::kNoFreeId : m_memory.freeFingerprintId();
        submit(c, sealed(bytesOf({0x00, command::FreeId, 0x00, id >> 8, id})));
        break;
    }
    case command::Capture:
        handleCapture(c);
        break;
    case command::LinkFingers:
        handleLink(c, request);
        break;
    default:
        break;
    }
}

void CentralSim::handleSetClock(const ClientPtr& c, const QByteArray& request)
{
    std::array<int, 6> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = fromBcd(at(request, 2 + static_cast<qsizetype>(i)));
        if (!value)
            return;
        fields[i] = *value;
    }
    const QDate date(2000 + fields[2], fields[1], fields[0]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return; // not a date: the request makes no sense
    setClock(QDateTime(date, time));
    submit(c, sealed(bytesOf({0x00, command::SetClock})));
}

void CentralSim::handleRelay(const QByteArray& request)
{
    const RelayCommand relay{at(request, 2), at(request, 3), at(request, 4), at(request, 5) == 1};
    if (relay.receiverType > 0x0F || relay.can > 7 || relay.relay < 1 || relay.relay > 4 ||
        at(request, 5) > 1)
        return;
    m_relayLog.append(relay);
    if (relay.event)
        broadcast(relayEventReport(relay.receiverType, relay.can, relay.relay, clock()));
}

void CentralSim::handleRecord67(const ClientPtr& c, const QByteArray& request)
{
    const std::uint8_t sub = at(request, 2);
    const DeviceMemory::Record body = recordAt(request, 3);
    std::uint8_t status = 0;
    if (sub == protocol::kRegisterSubCommand)
        status = m_memory.registerRecord(body);
    else if (sub == protocol::kDeleteSubCommand)
        status = m_memory.remove(body);
    else
        return;
    submit(c, sealed(bytesOf({0x00, command::DeviceRecord67, sub, status})));
}

void CentralSim::sendNextRecord(const ClientPtr& c)
{
    if (!c->cursor || *c->cursor >= m_memory.size())
        return;
    const auto& record = m_memory.at(*c->cursor);
    ++*c->cursor;
    QByteArray frame = bytesOf({0x00, command::ReadRecords});
    frame.append(reinterpret_cast<const char*>(record.data()),
                 static_cast<qsizetype>(record.size()));
    submit(c, sealed(frame));
}

void CentralSim::handleCapture(const ClientPtr& c)
{
    CaptureStep step;
    if (!m_captureScript.isEmpty()) {
        step = m_captureScript.takeFirst();
    } else {
        const int k = m_defaultCaptures++;
        step = CaptureTemplate{static_cast<std::uint16_t>(1000 + k / 2),
                               static_cast<std::uint8_t>(k % 2)};
    }
    if (const auto* tpl = std::get_if<CaptureTemplate>(&step))
        submit(c, captureTemplateAnswer(tpl->finger, tpl->variant));
    else if (const auto* registered = std::get_if<CaptureRegistered>(&step))
        submit(c, captureRegisteredAnswer(registered->id));
}

void CentralSim::handleLink(const ClientPtr& c, const QByteArray& request)
{
    std::uint8_t status = kLinkNotFound;
    const auto id = static_cast<std::uint16_t>(at(request, 2) << 8 | at(request, 3));
    if (m_linkOverride)
        status = *m_linkOverride;
    else if (at(request, kLinkSizeOffset) != kLinkSizeHigh ||
             at(request, kLinkSizeOffset + 1) != kLinkSizeLow)
        status = kLinkBadSize;
    else if (m_memory.hasFingerprint(id))
        status = kLinkStored;
    submit(c, sealed(bytesOf({0x00, command::LinkFingers, status})));
}

// --- State ------------------------------------------------------------------------------

QDateTime CentralSim::clock() const
{
    if (m_frozenClock)
        return *m_frozenClock;
    return QDateTime::currentDateTime().addMSecs(m_clockOffsetMs);
}

void CentralSim::setClock(const QDateTime& when)
{
    m_clockOffsetMs = QDateTime::currentDateTime().msecsTo(when);
    if (m_frozenClock)
        m_frozenClock = when;
}

void CentralSim::setClockFrozen(bool frozen)
{
    if (frozen && !m_frozenClock) {
        m_frozenClock = clock();
    } else if (!frozen && m_frozenClock) {
        const QDateTime when = *m_frozenClock;
        m_frozenClock.reset();
        setClock(when);
    }
}

bool CentralSim::setRecords(const QStringList& recordTexts)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(recordTexts.size()));
    for (const QString& text : recordTexts)
        texts.push_back(text.toStdString());
    return m_memory.setTexts(texts);
}

QStringList CentralSim::records() const
{
    QStringList out;
    for (const auto& text : m_memory.texts())
        out.append(QString::fromStdString(text));
    return out;
}

int CentralSim::recordCount() const
{
    return static_cast<int>(m_memory.size());
}

void CentralSim::fillRecords(int count)
{
    m_memory.fill(static_cast<std::size_t>(std::max(count, 0)));
}

void CentralSim::setCapacity(int capacity)
{
    m_memory.setCapacity(static_cast<std::size_t>(std::max(capacity, 0)));
}

void CentralSim::scriptCaptures(const QList<CaptureStep>& steps)
{
    m_captureScript = steps;
}

void CentralSim::resetCaptures()
{
    m_captureScript.clear();
    m_defaultCaptures = 0;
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
    m_eventTimer.start(std::max(intervalMs, 1));
}

void CentralSim::stopEvents()
{
    m_eventTimer.stop();
}

void CentralSim::setFaults(const Faults& faults)
{
    m_faults = faults;
    std::vector<std::shared_ptr<Client>> clients;
    for (const auto& entry : m_clients)
        clients.push_back(entry.second);
    for (const auto& c : clients) {
        c->framesPassed = 0;
        c->framesWritten = 0;
        if (!m_faults.joinFrames)
            flushHeld(c);
    }
}

// --- The way out ----------------------------------------------------------------------------

void CentralSim::broadcast(const QByteArray& frame)
{
    std::vector<std::shared_ptr<Client>> clients;
    for (const auto& entry : m_clients)
        clients.push_back(entry.second);
    for (const auto& c : clients)
        submit(c, frame);
}

void CentralSim::submit(const ClientPtr& c, QByteArray frame)
{
    if (c->gone || c->closing || frame.isEmpty())
        return;
    if (frame.size() >= 2 && m_faults.silentCommands.contains(at(frame, 1)))
        return;
    if (m_faults.wrongChecksum)
        frame[frame.size() - 1] = static_cast<char>(at(frame, frame.size() - 1) + 1);

    const qint64 now = nowMs();
    const qint64 due = std::max(now + std::max(m_faults.delayMs, 0), c->lastDue);
    c->lastDue = due;
    if (c->delayed.empty() && due <= now) {
        pass(c, frame);
        return;
    }
    c->delayed.push_back({frame, due});
    if (!c->delayTimer->isActive())
        c->delayTimer->start(static_cast<int>(std::max<qint64>(c->delayed.front().due - now, 0)));
}

void CentralSim::releaseDue(const ClientPtr& c)
{
    const qint64 now = nowMs();
    while (!c->gone && !c->delayed.empty() && c->delayed.front().due <= now) {
        const QByteArray frame = c->delayed.front().frame;
        c->delayed.pop_front();
        pass(c, frame);
    }
    if (!c->gone && !c->delayed.empty())
        c->delayTimer->start(static_cast<int>(c->delayed.front().due - now));
}

void CentralSim::pass(const ClientPtr& c, const QByteArray& frame)
{
    if (c->gone || c->closing)
        return;
    ++c->framesPassed;
    // The frame that reaches the close limit is not held back for a partner.
    const bool last = m_faults.closeAfterFrames > 0 && c->framesPassed >= m_faults.closeAfterFrames;
    if (m_faults.joinFrames) {
        if (c->heldFrames == 0 && !last) {
            c->held = frame;
            c->heldFrames = 1;
            c->joinTimer->start(kJoinHoldMs);
            return;
        }
        const QByteArray both = c->held + frame;
        const int frames = c->heldFrames + 1;
        c->held.clear();
        c->heldFrames = 0;
        c->joinTimer->stop();
        enqueueWrite(c, both, frames);
        return;
    }
    flushHeld(c);
    enqueueWrite(c, frame, 1);
}

void CentralSim::flushHeld(const ClientPtr& c)
{
    c->joinTimer->stop();
    if (c->heldFrames == 0)
        return;
    const QByteArray held = c->held;
    const int frames = c->heldFrames;
    c->held.clear();
    c->heldFrames = 0;
    enqueueWrite(c, held, frames);
}

void CentralSim::enqueueWrite(const ClientPtr& c, const QByteArray& bytes, int frames)
{
    if (c->gone || c->closing)
        return;
    c->writes.push_back({bytes, frames});
    if (!c->writing)
        writeNext(c);
}

void CentralSim::writeNext(const ClientPtr& c)
{
    while (!c->gone && !c->closing) {
        if (c->writes.empty()) {
            c->writing = false;
            return;
        }
        c->writing = true;
        Client::Unit& unit = c->writes.front();
        const qsizetype pieceSize = m_faults.pieceSize > 0 ? m_faults.pieceSize : unit.bytes.size();
        const QByteArray piece = unit.bytes.mid(c->writeOffset, pieceSize);
        c->writeOffset += piece.size();
        const bool unitDone = c->writeOffset >= unit.bytes.size();
        const int frames = unit.frames;
        if (unitDone) {
            c->writes.pop_front();
            c->writeOffset = 0;
        }
        if (c->socket->state() == QAbstractSocket::ConnectedState) {
            c->socket->write(piece);
            c->socket->flush(); // may find the connection gone and drop the client
        }
        if (c->gone)
            return;
        if (unitDone) {
            c->framesWritten += frames;
            if (m_faults.closeAfterFrames > 0 && c->framesWritten >= m_faults.closeAfterFrames) {
                c->closing = true;
                c->writes.clear();
                c->delayed.clear();
                c->held.clear();
                c->heldFrames = 0;
                c->writing = false;
                // Closed from the event loop, after what was written has gone out.
                QTcpSocket* socket = c->socket;
                QMetaObject::invokeMethod(
                    socket, [socket] { socket->disconnectFromHost(); }, Qt::QueuedConnection);
                return;
            }
        }
        if (m_faults.pieceSize > 0) {
            // The next piece, or the next frame, after a pause of its own.
            c->pieceTimer->start(kPiecePauseMs);
            return;
        }
    }
}

} // namespace brevast::sim
