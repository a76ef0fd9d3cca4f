#include "qt_link.h"

#include "connection/session.h"

#include <QByteArray>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <array>
#include <utility>

namespace brevast::connection {

namespace {

// The address as four decimal octets, in host byte order. The address check lets zero
// octets carry several zeros, which some parsers would read as octal; reading each octet
// here leaves no doubt.
std::uint32_t dottedQuad(const std::string& host)
{
    std::uint32_t address = 0;
    for (const QString& octet : QString::fromStdString(host).split(u'.'))
        address = (address << 8) | (octet.toUInt(nullptr, 10) & 0xFFu);
    return address;
}

// How often a connection attempt is asked whether it has settled, for the systems that do not
// tell a notifier armed after the attempt failed (Winsock).
constexpr std::chrono::milliseconds kSettleCheck{50};

} // namespace

// One connection attempt and, once it is made, the connection.
class QtLink::Connection : public QObject {
public:
    Connection(QtLink& link, std::uint32_t address, std::uint16_t port);
    ~Connection() override;

    bool isOpen() const { return m_state == State::Open; }
    Endpoints endpoints() const;
    bool hasUnreadBytes() const;
    qint64 bytesToWrite() const { return m_unsent.size(); }
    void write(std::span<const std::uint8_t> bytes);
    // The link lets go of it: nothing more reaches the session. What was written still
    // leaves; then the socket is closed.
    void letGo();

private:
    enum class State {
        Connecting,
        Open,
        Failing, // a write failed: what came before is read, then the failure is reported
        Leaving, // let go, the last written bytes still being handed to the system
        Closed,
    };

    void settle();
    void readSlice();
    void sendUnsent();
    void failWriting(int error);
    // The attempt or the connection is over: 0 when the central closed it, else the error.
    void end(int error);
    void release();
    void later(void (Connection::*step)());

    // First, so the network layer is up before the socket is made and outlives it.
    native::NetworkUse m_network;
    QtLink* m_link;
    native::Descriptor m_socket = native::kNoSocket;
    State m_state = State::Connecting;
    QSocketNotifier m_readable{QSocketNotifier::Read};
    QSocketNotifier m_writable{QSocketNotifier::Write};
    QTimer m_limit;
    QTimer m_settleCheck;
    QByteArray m_unsent;
    int m_writeError = 0;
};

QtLink::Connection::Connection(QtLink& link, std::uint32_t address, std::uint16_t port)
    : QObject(&link), m_link(&link)
{
    connect(&m_readable, &QSocketNotifier::activated, this, [this] { readSlice(); });
    connect(&m_writable, &QSocketNotifier::activated, this,
            [this] { m_state == State::Connecting ? settle() : sendUnsent(); });
    m_limit.setSingleShot(true);
    // A coarse timer may be 5% late: a quarter of a second on the limit.
    m_limit.setTimerType(Qt::PreciseTimer);
    connect(&m_limit, &QTimer::timeout, this, [this] { end(native::timedOut()); });
    connect(&m_settleCheck, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting && native::attemptSettled(m_socket))
            settle();
    });

    const native::Attempt attempt = native::startConnecting(address, port);
    if (attempt.socket == native::kNoSocket) {
        // Like every outcome of open(), told from the event loop.
        QMetaObject::invokeMethod(
            this, [this, error = attempt.error] { end(error); }, Qt::QueuedConnection);
        return;
    }
    m_socket = attempt.socket;
    m_readable.setSocket(m_socket);
    m_writable.setSocket(m_socket);
    // Writable once the attempt has settled, either way.
    m_writable.setEnabled(true);
    m_limit.start(kConnectLimit);
    m_settleCheck.start(kSettleCheck);
}

QtLink::Connection::~Connection()
{
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_socket != native::kNoSocket)
        native::closeSocket(m_socket);
}

Endpoints QtLink::Connection::endpoints() const
{
    if (m_socket == native::kNoSocket)
        return {};
    const native::Address local = native::localAddress(m_socket);
    const native::Address peer = native::peerAddress(m_socket);
    return {local.address, local.port, peer.address, peer.port};
}

bool QtLink::Connection::hasUnreadBytes() const
{
    return (m_state == State::Open || m_state == State::Failing) &&
           native::unreadBytes(m_socket) > 0;
}

void QtLink::Connection::later(void (Connection::*step)())
{
    QMetaObject::invokeMethod(
        this, [this, step] { (this->*step)(); }, Qt::QueuedConnection);
}

void QtLink::Connection::settle()
{
    const int error = native::pendingError(m_socket);
    if (error != 0) {
        end(error);
        return;
    }
    m_limit.stop();
    m_settleCheck.stop();
    m_state = State::Open;
    m_writable.setEnabled(false);
    m_readable.setEnabled(true);
    if (m_link && m_link->m_session)
        m_link->m_session->linkConnected();
}

void QtLink::Connection::readSlice()
{
    if (m_state != State::Open && m_state != State::Failing)
        return;
    // The rest stays with the system until the next turn of the event loop, which looks at
    // everything else first.
    std::array<std::uint8_t, kSliceBytes> slice;
    int error = 0;
    const std::ptrdiff_t got = native::receive(m_socket, slice, error);
    if (got > 0) {
        // A socket whose write failed may not be notified again for what it still holds.
        if (m_state == State::Failing)
            later(&Connection::readSlice);
        if (m_link && m_link->m_session)
            m_link->m_session->linkRead(std::span(slice).first(std::size_t(got)));
        return;
    }
    if (got == 0)
        end(m_writeError); // closed by the central, or found reset by a write
    else if (!native::wouldBlock(error))
        end(error);
    else if (m_state == State::Failing)
        end(m_writeError);
}

void QtLink::Connection::write(std::span<const std::uint8_t> bytes)
{
    const auto append = [this](std::span<const std::uint8_t> rest) {
        m_unsent.append(reinterpret_cast<const char*>(rest.data()), qsizetype(rest.size()));
    };
    // Behind what is still waiting, so the order holds.
    if (!m_unsent.isEmpty()) {
        append(bytes);
        return;
    }
    // Handed to the system now, not at the next turn of the event loop: during a download
    // the central waits for this prompt before it sends the next record.
    int error = 0;
    const std::ptrdiff_t sent = native::send(m_socket, bytes, error);
    if (sent < 0 && !native::wouldBlock(error)) {
        failWriting(error);
        return;
    }
    const std::size_t taken = sent > 0 ? std::size_t(sent) : 0;
    if (taken == bytes.size())
        return;
    append(bytes.subspan(taken));
    m_writable.setEnabled(true);
}

void QtLink::Connection::sendUnsent()
{
    int error = 0;
    const std::ptrdiff_t sent =
        native::send(m_socket,
                     std::span(reinterpret_cast<const std::uint8_t*>(m_unsent.constData()),
                               std::size_t(m_unsent.size())),
                     error);
    if (sent < 0 && !native::wouldBlock(error)) {
        if (m_state == State::Leaving)
            release();
        else
            failWriting(error);
        return;
    }
    m_unsent.remove(0, sent > 0 ? qsizetype(sent) : 0);
    if (!m_unsent.isEmpty())
        return;
    m_writable.setEnabled(false);
    if (m_state == State::Leaving)
        release();
    else if (m_link)
        emit m_link->drained();
}

void QtLink::Connection::failWriting(int error)
{
    // Nothing more is written; the session hears of it from the event loop, once what was
    // received before has been read.
    m_state = State::Failing;
    m_writeError = error;
    m_unsent.clear();
    m_writable.setEnabled(false);
    later(&Connection::readSlice);
}

void QtLink::Connection::end(int error)
{
    if (m_state == State::Closed || m_state == State::Leaving)
        return;
    const bool attempt = m_state == State::Connecting;
    QtLink* link = std::exchange(m_link, nullptr);
    if (link && link->m_connection == this)
        link->m_connection = nullptr;
    release();
    Session* session = link ? link->m_session : nullptr;
    if (!session)
        return;
    if (attempt) {
        session->linkError(error);
        return;
    }
    // A close, a reset, or a connection found dead (keepalive, unacknowledged data) is the
    // end of the connection, not a failure of the socket.
    if (error == 0 || native::endsConnection(error)) {
        session->linkLost();
        return;
    }
    session->linkError(error);
    if (!link->m_connection)
        session->linkLost();
}

void QtLink::Connection::release()
{
    m_state = State::Closed;
    m_limit.stop();
    m_settleCheck.stop();
    m_readable.setEnabled(false);
    m_writable.setEnabled(false);
    if (m_socket != native::kNoSocket)
        native::closeSocket(std::exchange(m_socket, native::kNoSocket));
    deleteLater();
}

void QtLink::Connection::letGo()
{
    m_link = nullptr;
    if (m_state == State::Open && !m_unsent.isEmpty()) {
        m_state = State::Leaving;
        m_readable.setEnabled(false);
        return;
    }
    release();
}

QtLink::QtLink(QObject* parent) : QObject(parent) {}

QtLink::~QtLink()
{
    close();
}

void QtLink::open(const std::string& host, std::uint16_t port)
{
    close();
    m_connection = new Connection(*this, dottedQuad(host), port);
}

void QtLink::close()
{
    if (Connection* connection = std::exchange(m_connection, nullptr))
        connection->letGo();
}

bool QtLink::isOpen() const
{
    return m_connection && m_connection->isOpen();
}

bool QtLink::hasUnreadBytes() const
{
    return m_connection && m_connection->hasUnreadBytes();
}

void QtLink::write(std::span<const std::uint8_t> bytes)
{
    // Nothing goes to a closed link.
    if (isOpen())
        m_connection->write(bytes);
}

Endpoints QtLink::endpoints() const
{
    return isOpen() ? m_connection->endpoints() : Endpoints{};
}

qint64 QtLink::bytesToWrite() const
{
    return m_connection ? m_connection->bytesToWrite() : 0;
}

} // namespace brevast::connection
