#pragma once

#include "connection/ports.h"

#include <QAbstractSocket>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace brevast::connection {

class Session;

// The platform's socket error number for Qt's error (errno on Linux, the Winsock code on
// Windows); Qt keeps the number to itself, so it is mapped back from the kind and text.
int platformSocketError(QAbstractSocket::SocketError error, const QString& errorString);

// The link on QTcpSocket: non-blocking, events on the calling thread. Each attempt gets a
// socket of its own, so nothing of a closed connection reaches the session afterwards.
class QtLink : public QObject, public Link {
    Q_OBJECT
public:
    explicit QtLink(QObject* parent = nullptr);
    ~QtLink() override;

    void bind(Session& session) { m_session = &session; }

    void open(const std::string& host, std::uint16_t port) override;
    void close() override;
    bool isOpen() const override;
    bool hasUnreadBytes() const override;
    void write(std::span<const std::uint8_t> bytes) override;

    // Bytes handed to the link that the system has not taken yet.
    qint64 bytesToWrite() const;

signals:
    // Every byte written so far has been handed to the system.
    void drained();

private:
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onBytesWritten();
    // Runs a report of the socket from the event loop, if the link still has that socket.
    template <class Report> void later(Report report);

    Session* m_session = nullptr;
    QPointer<QTcpSocket> m_socket;
    // Inside write(): what the socket reports then waits for the event loop.
    bool m_writing = false;
};

} // namespace brevast::connection
