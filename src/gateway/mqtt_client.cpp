/*
 * Runs a libmosquitto client on the Qt event loop: open() creates the client and watches its
 * socket with notifiers, which together with a one-second timer call the library's steps. The
 * library's callbacks run inside those steps, where the client must not be destroyed, so an ending
 * is just noted in m_ended. Once the step has returned, settle() turns that note or the step's
 * error code into lost() or closed(). Failures met inside open() and publish() are reported
 * through queued calls, after the method has returned to its caller.
 */
#include "mqtt_client.h"

#include <cerrno>
#include <cstring>
#include <mosquitto.h>
#include <poll.h>

namespace brevast::gateway {

// For MOSQ_ERR_ERRNO the text comes from errno as it stands now, so call this right after the
// failing step, before another system call can change it.
QString mqttError(int code)
{
    // The system's own number, as the centrals' socket errors are said.
    if (code == MOSQ_ERR_ERRNO)
        return QStringLiteral("Erro de Socket. Código: %1").arg(errno);
    switch (code) {
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("conexão perdida");
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("sem conexão");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("o broker deixou de responder");
    case MOSQ_ERR_TLS:
    case MOSQ_ERR_TLS_HANDSHAKE:
        return QStringLiteral("falha de TLS (certificado ou protocolo)");
    case MOSQ_ERR_EAI:
    case MOSQ_ERR_LOOKUP:
        return QStringLiteral("endereço do broker não encontrado");
    default:
        return QString::fromUtf8(mosquitto_strerror(code));
    }
}

MqttClient::MqttClient(MqttSettings settings, QObject* parent)
    : QObject(parent), m_settings(std::move(settings))
{
    // A static local is initialised once per process, so further clients do not initialise the
    // library again.
    static const int initialised = mosquitto_lib_init();
    (void)initialised;
    m_housekeeping.setInterval(1000);
    connect(&m_housekeeping, &QTimer::timeout, this, &MqttClient::misc);
    m_connectLimit.setSingleShot(true);
    connect(&m_connectLimit, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("sem resposta do broker em %1 s").arg(kConnectLimit.count()));
    });
}

MqttClient::~MqttClient()
{
    release();
}

// Takes everything down without a signal, and may be called when nothing is open. The notifiers go
// first, because mosquitto_destroy() closes the socket they watch. m_ended is left alone; open()
// and settle() clear it. Never call this from a libmosquitto callback, whose client would be freed
// under it.
void MqttClient::release()
{
    m_reader.reset();
    m_writer.reset();
    m_housekeeping.stop();
    m_connectLimit.stop();
    m_connected = false;
    m_closing = false;
    if (m_client) {
        mosquitto_destroy(m_client);
        m_client = nullptr;
    }
}

void MqttClient::drop()
{
    release();
}

void MqttClient::fail(const QString& reason)
{
    // Released before the signal, so a slot on lost() may call open() straight away without its
    // new client being torn down afterwards.
    release();
    emit lost(reason);
}

void MqttClient::open()
{
    release();
    // A reason left over from an earlier connection would make the first settle() end the new one.
    m_ended.reset();
    m_client = mosquitto_new(m_settings.clientId.c_str(), true, this);
    if (!m_client) {
        // Told from the event loop, as every outcome of an attempt is.
        QMetaObject::invokeMethod(
            this, [this] { fail(mqttError(MOSQ_ERR_NOMEM)); }, Qt::QueuedConnection);
        return;
    }
    mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The outbox bounds what is in flight.
    mosquitto_max_inflight_messages_set(m_client, 0);
    mosquitto_connect_callback_set(m_client, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(m_client, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(m_client, &MqttClient::onPublish);
    const std::string& will = m_settings.willPayload;
    // The will travels inside the CONNECT packet, so it has to be set before connecting. From here
    // each call runs only if the ones before it succeeded, and code keeps the first failure.
    int code = mosquitto_will_set(m_client, m_settings.willTopic.c_str(), int(will.size()),
                                  will.data(), 1, true);
    if (code == MOSQ_ERR_SUCCESS && m_settings.username)
        code =
            mosquitto_username_pw_set(m_client, m_settings.username->c_str(),
                                      m_settings.password ? m_settings.password->c_str() : nullptr);
    if (code == MOSQ_ERR_SUCCESS && m_settings.cafile)
        code = mosquitto_tls_set(m_client, m_settings.cafile->c_str(), nullptr, nullptr, nullptr,
                                 nullptr);
    if (code == MOSQ_ERR_SUCCESS)
        code = mosquitto_connect_async(m_client, m_settings.host.c_str(), m_settings.port,
                                       int(m_settings.keepalive.count()));
    const int socket = code == MOSQ_ERR_SUCCESS ? mosquitto_socket(m_client) : -1;
    if (socket < 0) {
        // The words are made now and captured, since errno may have changed by the time the queued
        // call runs.
        const QString reason = mqttError(code == MOSQ_ERR_SUCCESS ? MOSQ_ERR_NO_CONN : code);
        QMetaObject::invokeMethod(
            this, [this, reason] { fail(reason); }, Qt::QueuedConnection);
        return;
    }
    m_reader = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
    connect(m_reader.get(), &QSocketNotifier::activated, this,
            [this] { step(mosquitto_loop_read, true); });
    m_writer = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Write);
    connect(m_writer.get(), &QSocketNotifier::activated, this,
            [this] { step(mosquitto_loop_write, false); });
    watchWrites();
    m_housekeeping.start();
    m_connectLimit.start(kConnectLimit);
}

void MqttClient::watchWrites()
{
    // A socket is writable nearly all the time, so a write notifier left on would wake the loop
    // without pause. It is on only while libmosquitto has something to write, and must be looked
    // at again after whatever may queue or send data.
    if (m_writer)
        m_writer->setEnabled(m_client && mosquitto_want_write(m_client));
}

void MqttClient::step(int (*work)(struct mosquitto*, int), bool reading)
{
    if (!m_client)
        return;
    const int code = work(m_client, 1);
    // A broker that hangs up in the middle of the TLS handshake leaves libmosquitto waiting
    // for the handshake, saying nothing, while the socket reads as ready for good.
    if (code == MOSQ_ERR_SUCCESS && reading && !m_connected && !m_ended) {
        // A timeout of 0 makes poll() a mere look that never blocks the event loop. It is done
        // just while the broker has not yet accepted the connection.
        pollfd hung = {mosquitto_socket(m_client), POLLIN, 0};
        if (poll(&hung, 1, 0) == 1 && (hung.revents & (POLLHUP | POLLERR))) {
            fail(QStringLiteral("o broker encerrou a conexão"));
            return;
        }
    }
    settle(code);
}

void MqttClient::misc()
{
    if (m_client)
        settle(mosquitto_loop_misc(m_client));
}

// The order of the cases matters. While closing, any ending or error is the end that was asked for
// and gives closed(), not lost(). Otherwise a reason noted by a callback goes before the code, as
// it says more, such as why the broker refused. Without either, the connection goes on.
void MqttClient::settle(int code)
{
    if (m_closing && (m_ended || code != MOSQ_ERR_SUCCESS)) {
        release();
        emit closed();
        return;
    }
    if (m_ended) {
        const QString reason = *m_ended;
        m_ended.reset();
        fail(reason);
        return;
    }
    if (code != MOSQ_ERR_SUCCESS) {
        fail(mqttError(code));
        return;
    }
    watchWrites();
}

std::optional<int> MqttClient::publish(const std::string& topic, const std::string& payload,
                                       bool retain)
{
    if (!m_client || !m_connected || m_closing)
        return std::nullopt;
    int messageId = 0;
    const int code = mosquitto_publish(m_client, &messageId, topic.c_str(), int(payload.size()),
                                       payload.data(), 1, retain);
    if (code != MOSQ_ERR_SUCCESS) {
        // Whatever went wrong is the connection's: it is reported from the event loop.
        if (!m_ended)
            m_ended = mqttError(code);
        // settle() with a success code acts on m_ended alone. As it is queued, the caller first
        // sees the empty result and gets lost() later.
        QMetaObject::invokeMethod(
            this, [this] { settle(MOSQ_ERR_SUCCESS); }, Qt::QueuedConnection);
        return std::nullopt;
    }
    watchWrites();
    return messageId;
}

void MqttClient::closeCleanly()
{
    if (!m_client || !m_connected) {
        release();
        emit closed();
        return;
    }
    // Set before the disconnect call, which may run onDisconnect at once. From here publish()
    // takes nothing more, and settle() reports the end as closed().
    m_closing = true;
    mosquitto_disconnect(m_client);
    // The DISCONNECT may have gone out, and the socket closed, at once.
    if (m_ended)
        QMetaObject::invokeMethod(
            this, [this] { settle(MOSQ_ERR_SUCCESS); }, Qt::QueuedConnection);
    else
        watchWrites();
}

// A refusal is only noted, for settle() to act on. On success connected() is emitted from within
// libmosquitto's step, so slots called directly may publish, but must not call open() or drop(),
// which destroy the client in use.
void MqttClient::onConnect(struct mosquitto*, void* self, int code)
{
    auto* client = static_cast<MqttClient*>(self);
    if (code != 0) {
        client->m_ended = QStringLiteral("o broker recusou a conexão: %1")
                              .arg(QString::fromUtf8(mosquitto_connack_string(code)));
        return;
    }
    client->m_connectLimit.stop();
    client->m_connected = true;
    emit client->connected();
}

void MqttClient::onDisconnect(struct mosquitto*, void* self, int code)
{
    auto* client = static_cast<MqttClient*>(self);
    // An earlier reason is kept: after a refusal noted by onConnect, the disconnect that follows
    // must not replace it with a vaguer one.
    if (!client->m_ended)
        client->m_ended =
            code == MOSQ_ERR_SUCCESS ? QStringLiteral("desconectado") : mqttError(code);
}

void MqttClient::onPublish(struct mosquitto*, void* self, int messageId)
{
    emit static_cast<MqttClient*>(self)->acknowledged(messageId);
}

} // namespace brevast::gateway
