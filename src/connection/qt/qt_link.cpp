#include "qt_link.h"

#include "connection/session.h"

#include <QHostAddress>
#include <QScopedValueRollback>
#include <QStringList>
#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#endif

namespace brevast::connection {

namespace {

// The address as four decimal octets. The address check lets zero octets carry several
// zeros, which some parsers would read as octal; reading each octet here leaves no doubt.
QHostAddress dottedQuad(const std::string& host)
{
    quint32 address = 0;
    for (const QString& octet : QString::fromStdString(host).split(u'.'))
        address = (address << 8) | (octet.toUInt(nullptr, 10) & 0xFFu);
    return QHostAddress(address);
}

} // namespace

int platformSocketError(QAbstractSocket::SocketError error, const QString& errorString)
{
#ifdef _WIN32
    const int refused = WSAECONNREFUSED, reset = WSAECONNRESET, timedOut = WSAETIMEDOUT,
              netUnreachable = WSAENETUNREACH, hostUnreachable = WSAEHOSTUNREACH,
              access = WSAEACCES, resources = WSAEMFILE, unsupported = WSAEAFNOSUPPORT,
              inUse = WSAEADDRINUSE, notAvailable = WSAEADDRNOTAVAIL, other = WSAECONNABORTED;
#else
    const int refused = ECONNREFUSED, reset = ECONNRESET, timedOut = ETIMEDOUT,
              netUnreachable = ENETUNREACH, hostUnreachable = EHOSTUNREACH, access = EACCES,
              resources = EMFILE, unsupported = EAFNOSUPPORT, inUse = EADDRINUSE,
              notAvailable = EADDRNOTAVAIL, other = ECONNABORTED;
#endif
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return refused;
    case QAbstractSocket::RemoteHostClosedError:
        return reset;
    case QAbstractSocket::HostNotFoundError:
        return hostUnreachable;
    case QAbstractSocket::SocketAccessError:
        return access;
    case QAbstractSocket::SocketResourceError:
        return resources;
    case QAbstractSocket::SocketTimeoutError:
        return timedOut;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return unsupported;
    case QAbstractSocket::AddressInUseError:
        return inUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return notAvailable;
    case QAbstractSocket::NetworkError:
        // Qt folds several system errors into this one; its text tells them apart.
        if (errorString.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
            return timedOut;
        if (errorString.contains(QLatin1String("Host unreachable"), Qt::CaseInsensitive))
            return hostUnreachable;
        return netUnreachable;
    default:
        return other;
    }
}

QtLink::QtLink(QObject* parent) : QObject(parent) {}

QtLink::~QtLink()
{
    close();
}

void QtLink::open(const std::string& host, std::uint16_t port)
{
    close();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &QtLink::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &QtLink::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &QtLink::onDisconnected);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &QtLink::onError);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &QtLink::onBytesWritten);
    m_socket->connectToHost(dottedQuad(host), port);
}

void QtLink::close()
{
    if (!m_socket)
        return;
    QTcpSocket* socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    // What was written still leaves; the socket goes once the close is done.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

bool QtLink::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

bool QtLink::hasUnreadBytes() const
{
    return m_socket && m_socket->bytesAvailable() > 0;
}

void QtLink::write(std::span<const std::uint8_t> bytes)
{
    if (!isOpen())
        return;
    m_socket->write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    // Handed to the system now, not at the next turn of the event loop: during a download
    // the central waits for this prompt before it sends the next record. A failure the
    // flush meets is reported from the event loop, as it would have been without it, so
    // the session never hears of it in the middle of its own sending.
    const QScopedValueRollback<bool> writing(m_writing, true);
    m_socket->flush();
}

template <class Report> void QtLink::later(Report report)
{
    QMetaObject::invokeMethod(
        this,
        [this, socket = m_socket, report] {
            if (socket && socket == m_socket)
                report();
        },
        Qt::QueuedConnection);
}

qint64 QtLink::bytesToWrite() const
{
    return m_socket ? m_socket->bytesToWrite() : 0;
}

void QtLink::onConnected()
{
    if (m_session)
        m_session->linkConnected();
}

void QtLink::onReadyRead()
{
    if (!m_socket || !m_session)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (!bytes.isEmpty())
        m_session->linkRead(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                      std::size_t(bytes.size())));
}

void QtLink::onDisconnected()
{
    if (m_writing) {
        later([this] { onDisconnected(); });
        return;
    }
    // Bytes that came before the close are handled before it.
    onReadyRead();
    if (m_session)
        m_session->linkLost();
}

void QtLink::onError(QAbstractSocket::SocketError error)
{
    if (m_writing) {
        later([this, error] { onError(error); });
        return;
    }
    // The central's close is reported once, by onDisconnected.
    if (error == QAbstractSocket::RemoteHostClosedError || !m_socket || !m_session)
        return;
    m_session->linkError(platformSocketError(error, m_socket->errorString()));
}

void QtLink::onBytesWritten()
{
    if (m_socket && m_socket->bytesToWrite() == 0)
        emit drained();
}

} // namespace brevast::connection
