#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

struct mosquitto;

// One MQTT connection through libmosquitto, driven by the calling thread's Qt event loop:
// QSocketNotifiers on libmosquitto's socket call its read and write steps, and a timer its
// housekeeping (keepalive pings). The gateway's sessions, journal and outbox all live on
// that one thread, so acknowledgements arrive between two reports, never beside them, and
// nothing needs a lock or a hand-off; libmosquitto's own thread would have put every
// acknowledgement on the other side of one.
//
// Each attempt gets a libmosquitto client of its own, let go of when the connection ends,
// so nothing it held (messages waiting to be sent again) outlives the connection: what the
// broker did not acknowledge is the outbox's to send again, in order. The session at the
// broker is clean for the same reason. TLS when a CA file is given, with the broker's
// certificate checked against it and its name.
namespace brevast::gateway {

struct MqttSettings {
    std::string host;
    int port = 1883;
    std::string clientId;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> cafile;
    // The broker publishes this, retained, when the connection ends without a DISCONNECT.
    std::string willTopic;
    std::string willPayload;
    std::chrono::seconds keepalive{30};
};

class MqttClient : public QObject {
    Q_OBJECT
public:
    // An attempt that has no answer from the broker by then has failed.
    static constexpr std::chrono::seconds kConnectLimit{10};

    explicit MqttClient(MqttSettings settings, QObject* parent = nullptr);
    ~MqttClient() override;

    // Starts an attempt (dropping any connection) and returns at once: connected() or lost()
    // follows.
    void open();
    // Ends the connection at once, without a word to the broker: nothing follows.
    void drop();
    // Sends DISCONNECT after what is queued; closed() follows once it is written (or at once
    // when not connected).
    void closeCleanly();
    bool isConnected() const { return m_connected; }

    // QoS 1: the message id, or nothing when the connection could not take it.
    std::optional<int> publish(const std::string& topic, const std::string& payload, bool retain);

signals:
    void connected();
    // The attempt failed or the connection ended; `reason` in Portuguese.
    void lost(const QString& reason);
    void acknowledged(int messageId);
    void closed();

private:
    static void onConnect(struct mosquitto*, void* self, int code);
    static void onDisconnect(struct mosquitto*, void* self, int code);
    static void onPublish(struct mosquitto*, void* self, int messageId);

    // Runs one of libmosquitto's steps and acts on what it found.
    void step(int (*work)(struct mosquitto*, int), bool reading);
    void misc();
    void settle(int code);
    void fail(const QString& reason);
    void release();
    void watchWrites();

    MqttSettings m_settings;
    struct mosquitto* m_client = nullptr;
    std::unique_ptr<QSocketNotifier> m_reader;
    std::unique_ptr<QSocketNotifier> m_writer;
    QTimer m_housekeeping;
    QTimer m_connectLimit;
    bool m_connected = false;
    bool m_closing = false;
    // What a callback found, acted on once libmosquitto's step has returned.
    std::optional<QString> m_ended;
};

// libmosquitto's error in words.
QString mqttError(int code);

} // namespace brevast::gateway
