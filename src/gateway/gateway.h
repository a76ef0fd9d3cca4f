#pragma once

#include "backoff.h"
#include "config.h"
#include "mqtt_client.h"
#include "outbox.h"
#include "payload.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

// brevast-gateway at work: a session with each central of the configuration, kept open all
// the time (the window's session, link health and reassembly, through its Qt host), every
// report stored in the journal and then published from it (the Outbox), each central's
// availability and the gateway's own on retained topics. Everything runs on the calling
// thread's event loop. It listens and publishes only: nothing from the broker is read.
namespace brevast::gateway {

class CentralWatch;

class Gateway : public QObject {
    Q_OBJECT
public:
    using Log = std::function<void(const QString& line)>;
    // Time the clean stop gives the broker to acknowledge the last messages.
    static constexpr std::chrono::seconds kStopLimit{5};
    // The same for the reports the system still holds from the centrals.
    static constexpr std::chrono::seconds kDrainLimit{2};

    // The journal open for writing.
    Gateway(Config config, Credentials credentials, std::unique_ptr<journal::Journal> journal,
            Log log, QObject* parent = nullptr);
    ~Gateway() override;

    // Connects to every central and to the broker.
    void start();
    // The clean stop: what the centrals sent is stored, "offline" published, the broker
    // left with a DISCONNECT; finished() follows.
    void stop();

signals:
    void finished();

private:
    friend class CentralWatch;

    using Millis = Backoff::Millis;
    Millis now() const;
    double chance();

    // From the centrals.
    void centralOpened(CentralWatch& central);
    void centralEnded(CentralWatch& central, const std::string& reason, bool wasOpen);
    void eventReceived(journal::Entry entry);
    void presentedReceived(journal::Presented entry);

    // The journal.
    void armStore();
    void store();

    // The broker.
    void connectBroker();
    void brokerConnected();
    void brokerLost(const QString& reason);
    void acknowledged(int messageId);
    void publishState(const std::string& topic, const char* state);
    void saveCursors();

    // The clean stop's steps.
    void drainCentrals();
    void closeCentrals();
    void finishWhenAcknowledged();
    void closeBroker();

    QString brokerName() const;

    Config m_config;
    Log m_log;
    std::unique_ptr<journal::Journal> m_journal;
    journal::Recorder m_events;
    journal::PresentedRecorder m_presented;
    // The centrals whose reports wait for the journal, per kind.
    std::set<std::string> m_eventNames;
    std::set<std::string> m_presentedNames;
    std::optional<std::string> m_storeFailure;
    QTimer m_storeTimer;
    Millis m_storeAt{0};
    JsonFormatter m_formatter;
    MqttClient m_mqtt;
    Outbox m_outbox;
    Backoff m_brokerBackoff;
    QTimer m_brokerRetry;
    QTimer m_cursorTimer;
    std::vector<std::unique_ptr<CentralWatch>> m_centrals;
    std::mt19937 m_random;

    // The clean stop's step: the centrals' unread reports, then the broker's acknowledgement
    // of "offline", then the DISCONNECT.
    enum class Stop { Running, Draining, Confirming, Closing };
    Stop m_stop = Stop::Running;
    QTimer m_stopTimer;
    // The messages of the stop ("offline") the broker has not acknowledged yet.
    std::set<int> m_stopMessages;
    std::chrono::steady_clock::time_point m_stopDeadline;
};

} // namespace brevast::gateway
