#pragma once

#include "connection/native_socket.h"
#include "connection/ports.h"

#include <QObject>
#include <chrono>
#include <cstddef>

namespace brevast::connection {

class Session;

// The link on the platform's own TCP socket, watched by the event loop of the calling
// thread (QSocketNotifier), rather than on QTcpSocket, for three reasons:
//
// - The operator reads the system's error number ("Erro de Socket. Código: 110"). Qt turns
//   it into a coarse kind and a text in the user's language, from which no number can be
//   read back; here each failure is the system's own: SO_ERROR once an attempt settles, the
//   errno (or Winsock code) of a failed receive or send, ETIMEDOUT for the link's own limit.
// - The read path works in slices. QTcpSocket moves everything the system holds into its
//   buffer at each notification, so during a flood one notification is megabytes of work
//   before a click is seen. Here each turn of the event loop reads one slice of at most
//   kSliceBytes and leaves the rest with the system: frames stay in order, a click waits
//   for one slice at most, what is still unread is a question to the system (FIONREAD), and
//   close() drops it by closing the socket. The central's close or an error shows only
//   after every byte before it has been read, because the system reports it in that order.
// - Keepalive and the limit for unacknowledged data are set on the socket before it
//   connects, and the attempt gives up after kConnectLimit, where the system would try for
//   minutes.
//
// Each attempt gets an object of its own, which close() lets go of, so nothing of a closed
// connection reaches the session afterwards. A failure met while writing is reported from
// the event loop, never in the middle of the session's own sending, and only after the
// bytes that came before it were read.
class QtLink : public QObject, public Link {
    Q_OBJECT
public:
    // An attempt that has not connected by then fails with the timed-out number.
    static constexpr std::chrono::seconds kConnectLimit{5};
    // The most bytes handed to the session in one turn of the event loop: at most about two
    // hundred event reports of work between two looks at the operator's clicks.
    static constexpr std::size_t kSliceBytes = 4096;

    explicit QtLink(QObject* parent = nullptr);
    ~QtLink() override;

    void bind(Session& session) { m_session = &session; }

    void open(const std::string& host, std::uint16_t port) override;
    void close() override;
    bool isOpen() const override;
    bool hasUnreadBytes() const override;
    void write(std::span<const std::uint8_t> bytes) override;
    Endpoints endpoints() const override;

    // Bytes handed to the link that the system has not taken yet.
    qint64 bytesToWrite() const;

signals:
    // Every byte written so far has been handed to the system.
    void drained();

private:
    class Connection;

    // Before any socket exists, and after the last is gone.
    native::NetworkUse m_network;
    Session* m_session = nullptr;
    // The current attempt or connection; closed ones are let go of.
    Connection* m_connection = nullptr;
};

} // namespace brevast::connection
