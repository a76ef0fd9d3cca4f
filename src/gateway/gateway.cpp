/*
 * Takes the reports of each configured central, writes them to the journal in batches and has the
 * outbox publish them to the broker. CentralWatch turns session callbacks into journal entries.
 * The recorders hold those until store() flushes them and tells the outbox which centrals have new
 * rows. The broker connects and retries independently of the centrals, so reports are stored while
 * it is away. m_stop guards the shutdown: each step moves it forward, and late callbacks look at
 * it before acting.
 */
#include "gateway.h"

#include "connection/qt/session_host.h"
#include "matcher/matcher.h"

#include <QDateTime>
#include <algorithm>

namespace brevast::gateway {

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// "1,1 s".
QString seconds(std::chrono::milliseconds wait)
{
    // QString::number writes a point whatever the locale, so the comma is put in by hand. With one
    // decimal, 1500 ms gives "1,5 s" and 1140 ms gives "1,1 s".
    return QString::number(double(wait.count()) / 1000.0, 'f', 1).replace(u'.', u',') +
           QStringLiteral(" s");
}

// True for a received frame whose row is one of the two presented-device answers. The row may be
// absent, so it is tested before its answer is read.
bool isPresentedReport(const connection::TraceEvent& event)
{
    return event.kind == connection::TraceEvent::Kind::Received && event.row &&
           (event.row->answer == protocol::Answer::PresentedDevice42 ||
            event.row->answer == protocol::Answer::PresentedDevice46);
}

} // namespace

// One central: its session, kept open, and what it reports handed to the gateway. The
// presented-device report's bytes come from the trace, which is told of every frame just
// before the session hands it to the form.
class CentralWatch final : public connection::ConnectionView,
                           public connection::EventView,
                           public connection::RegistrationView,
                           public connection::TraceView {
public:
    // m_matcher is declared before m_host because the host's constructor is given it; members are
    // built in declaration order, whatever the order written here.
    CentralWatch(Gateway& gateway, const CentralConfig& config)
        : m_gateway(gateway), m_config(config), m_matcher(std::string()),
          m_host(connection::Views{this, nullptr, this, nullptr, this, nullptr, this}, m_matcher)
    {
        // It sends nothing: an answer to anybody's command is nothing to act on.
        m_host.session().setOwnAnswersOnly(true);
        m_retry.setSingleShot(true);
        // The connection has no context object, but the timer is a member, so the lambda and its
        // captured this cannot outlive the watch.
        QObject::connect(&m_retry, &QTimer::timeout, [this] { attempt(); });
    }

    const CentralConfig& config() const { return m_config; }
    bool isOpen() const { return m_open; }
    Backoff& backoff() { return m_backoff; }

    // Run by Gateway::start() and then by m_retry. The callback serves both a failed attempt and
    // the loss of an open session; m_open is copied before it is cleared, so centralEnded() can
    // tell the two apart.
    void attempt()
    {
        m_host.session().connectTo(m_config.host, std::to_string(m_config.port),
                                   [this](const connection::Result& result) {
                                       const bool wasOpen = m_open;
                                       m_open = false;
                                       m_gateway.centralEnded(*this, result.message, wasOpen);
                                   });
    }
    void retryIn(std::chrono::milliseconds wait) { m_retry.start(wait); }
    void stopRetrying() { m_retry.stop(); }
    // A central that is not open counts as having nothing to read, so it cannot hold up
    // drainCentrals().
    bool hasUnreadBytes() { return m_open && m_host.link().hasUnreadBytes(); }
    // m_open is cleared before the disconnect, so an end reported from inside it does not count as
    // the loss of an open session.
    void close()
    {
        m_retry.stop();
        m_open = false;
        m_host.session().disconnect();
    }

    // Only the change from closed to open is acted on; a repeated true does nothing. A false is
    // ignored too, because the loss arrives with its reason through the callback in attempt().
    void setConnected(bool connected) override
    {
        if (connected && !m_open) {
            m_open = true;
            m_gateway.centralOpened(*this);
        }
    }

    // The time is the gateway's own clock in UTC at receipt. The report is only a view of the
    // bytes, so they are copied into the entry, which waits in a recorder after this call returns.
    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report) override
    {
        journal::Entry entry;
        entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        entry.central = m_config.address();
        entry.centralName = m_config.name;
        entry.frame.assign(report.begin(), report.end());
        entry.texts = texts;
        m_gateway.eventReceived(std::move(entry));
    }

    void trace(const connection::TraceEvent& event) override
    {
        if (isPresentedReport(event))
            m_lastPresented.assign(event.bytes.begin(), event.bytes.end());
    }

    // Pairs the decoded device with the bytes trace() kept just before.
    void presentDevice(const protocol::PresentedDevice& device) override
    {
        journal::Presented entry;
        entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
        entry.central = m_config.address();
        entry.centralName = m_config.name;
        entry.frame = std::move(m_lastPresented);
        entry.device = device;
        // A moved-from container has no promised content. Clearing it means a report without a
        // traced frame gets an empty one, not the bytes of an earlier device.
        m_lastPresented.clear();
        m_gateway.presentedReceived(std::move(entry));
    }
    void setCounterText(const std::string&) override {}

private:
    Gateway& m_gateway;
    CentralConfig m_config;
    matcher::LibraryMatcher m_matcher; // none: the gateway links no fingerprints
    connection::SessionHost m_host;
    QTimer m_retry;
    Backoff m_backoff;
    bool m_open = false;
    // The frame of the latest presented-device report, held from trace() until presentDevice()
    // takes it.
    protocol::Bytes m_lastPresented;
};

// The initialisers depend on the declaration order in gateway.h: m_config comes first because the
// later ones read it, not the moved-from parameter; m_journal precedes the recorders that take its
// pointer; m_formatter and m_mqtt precede m_outbox.
Gateway::Gateway(Config config, Credentials credentials, std::unique_ptr<journal::Journal> journal,
                 Log log, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_log(std::move(log)),
      m_journal(std::move(journal)), m_events(m_journal.get()), m_presented(m_journal.get()),
      m_mqtt(MqttSettings{m_config.mqttHost, m_config.mqttPort, "brevast-gateway-" + m_config.site,
                          m_config.username, std::move(credentials.password), m_config.cafile,
                          gatewayStateTopic(m_config), kOffline},
             this),
      m_outbox(
          *m_journal,
          [this] {
              std::vector<std::string> names;
              for (const CentralConfig& central : m_config.centrals)
                  names.push_back(central.name);
              return names;
          }(),
          m_config.siteTopic(), m_formatter,
          [this](const std::string& topic, const std::string& payload) {
              return m_mqtt.publish(topic, payload, false);
          }),
      m_random(std::random_device{}())
{
    m_storeTimer.setSingleShot(true);
    connect(&m_storeTimer, &QTimer::timeout, this, &Gateway::store);
    m_brokerRetry.setSingleShot(true);
    connect(&m_brokerRetry, &QTimer::timeout, this, &Gateway::connectBroker);
    // The publishing cursors are saved on this one-second tick and once more in closeBroker(), not
    // from acknowledged().
    m_cursorTimer.setInterval(1000);
    connect(&m_cursorTimer, &QTimer::timeout, this, &Gateway::saveCursors);
    connect(&m_mqtt, &MqttClient::connected, this, &Gateway::brokerConnected);
    connect(&m_mqtt, &MqttClient::lost, this, &Gateway::brokerLost);
    connect(&m_mqtt, &MqttClient::acknowledged, this, &Gateway::acknowledged);
    connect(&m_mqtt, &MqttClient::closed, this, [this] {
        // A closed connection ends the gateway only in the last step of the stop; at other times
        // this signal is ignored.
        if (m_stop != Stop::Closing)
            return;
        m_log(QStringLiteral("parado"));
        emit finished();
    });
    // The stop is polled: at 10 ms, the 2 s of kDrainLimit allow about 200 looks at the centrals.
    m_stopTimer.setInterval(10);
    for (const CentralConfig& central : m_config.centrals)
        m_centrals.push_back(std::make_unique<CentralWatch>(*this, central));
}

// Members are destroyed in reverse order, so without this step m_random and m_stopMessages,
// declared after m_centrals, would go before the sessions whose callbacks can reach them.
Gateway::~Gateway()
{
    // Sessions first: nothing they report may reach a gateway half gone.
    m_centrals.clear();
}

// A steady clock, so a change of the system's time moves neither a batch's due time nor a retry.
// Its values cannot be compared with receivedUtcMs.
Gateway::Millis Gateway::now() const
{
    return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now().time_since_epoch());
}

// A number from 0 up to but not including 1, drawn for each call of Backoff::failed().
double Gateway::chance()
{
    return std::uniform_real_distribution<double>(0.0, 1.0)(m_random);
}

QString Gateway::brokerName() const
{
    return QStringLiteral("broker %1:%2").arg(qs(m_config.mqttHost)).arg(m_config.mqttPort);
}

void Gateway::start()
{
    m_log(QStringLiteral("iniciado: site %1, %2 centrais, %3, histórico %4")
              .arg(qs(m_config.site))
              .arg(m_centrals.size())
              .arg(brokerName(), qs(m_config.journal)));
    for (const auto& central : m_centrals)
        central->attempt();
    connectBroker();
    m_cursorTimer.start();
}

// --- Centrals ------------------------------------------------------------------------------

static QString centralName(const CentralWatch& central)
{
    return QStringLiteral("central %1 (%2)")
        .arg(qs(central.config().name), qs(central.config().address()));
}

// If the broker is away now, brokerConnected() publishes the state later from isOpen(), which is
// already true when this runs.
void Gateway::centralOpened(CentralWatch& central)
{
    central.backoff().opened(now());
    m_log(centralName(central) + QStringLiteral(": conectada"));
    publishState(stateTopic(m_config, central.config().name), kOnline);
}

void Gateway::centralEnded(CentralWatch& central, const std::string& reason, bool wasOpen)
{
    // During the stop no retry may be armed, and closeCentrals() does the storing and the
    // "offline" itself.
    if (m_stop != Stop::Running)
        return;
    // What came before the loss is stored now, as the window does.
    if (wasOpen) {
        // Storing first hands the last reports to the outbox before the central is announced
        // offline. An attempt that never opened skips both steps.
        store();
        publishState(stateTopic(m_config, central.config().name), kOffline);
    }
    const Millis wait = central.backoff().failed(now(), chance());
    m_log(centralName(central) +
          QStringLiteral(": %1; nova tentativa em %2")
              .arg(qs(reason.empty() ? "desconectada" : reason), seconds(wait)));
    central.retryIn(wait);
}

// --- The journal -----------------------------------------------------------------------------

void Gateway::eventReceived(journal::Entry entry)
{
    // The name is taken before the entry is moved away; presentedReceived() keeps the same order.
    m_eventNames.insert(entry.centralName);
    m_events.add(std::move(entry), now());
    armStore();
}

void Gateway::presentedReceived(journal::Presented entry)
{
    m_presentedNames.insert(entry.centralName);
    m_presented.add(std::move(entry), now());
    armStore();
}

// Sets the one timer that serves both recorders to the earlier of their due times. With events due
// at 5000, presented at 4800 and the clock at 4900, the time becomes 4900: an overdue batch is
// written as soon as the event loop runs. A timer set for 4950 would be restarted, one set for
// 4900 left alone.
void Gateway::armStore()
{
    std::optional<Millis> due = m_events.due();
    if (const auto presented = m_presented.due())
        due = due ? std::min(*due, *presented) : *presented;
    if (!due)
        return;
    // A running timer stays unless the batch is due sooner: a flood goes in batches of
    // about Recorder::kBatchSize, written from the event loop after the report at hand.
    const Millis at = std::max(*due, now());
    if (m_storeTimer.isActive() && m_storeAt <= at)
        return;
    m_storeAt = at;
    m_storeTimer.start(at - now());
}

// Called by the timer, when an open central is lost and in the stop. Both recorders are flushed
// even if the first fails.
void Gateway::store()
{
    m_storeTimer.stop();
    const std::uint64_t droppedBefore = m_events.dropped() + m_presented.dropped();
    const auto events = m_events.flush(now());
    const auto presented = m_presented.flush(now());
    // The outbox publishes from the journal, so it is told only after a flush without failure.
    // Otherwise the names stay in the set for the next flush. Thirty events from one central make
    // one call, since the set holds each name once.
    if (!events.failure) {
        for (const std::string& name : m_eventNames)
            m_outbox.stored(name, journal::Kind::Event);
        m_eventNames.clear();
    }
    if (!presented.failure) {
        for (const std::string& name : m_presentedNames)
            m_outbox.stored(name, journal::Kind::Presented);
        m_presentedNames.clear();
    }
    const std::optional<std::string> failure = events.failure ? events.failure : presented.failure;
    const std::size_t waiting = m_events.waiting() + m_presented.waiting();
    // Logged only when the state changes: once when writing starts to fail and once when it works
    // again, not at every retry in between.
    if (failure && !m_storeFailure)
        m_log(QStringLiteral("histórico: não foi possível gravar (%1); %2 relatórios aguardando")
                  .arg(qs(*failure))
                  .arg(waiting));
    else if (!failure && m_storeFailure)
        m_log(QStringLiteral("histórico: gravando de novo"));
    m_storeFailure = failure;
    // The recorders count drops since the start, so only growth across these flushes is logged,
    // with the total: from 3 to 5 logs 5.
    const std::uint64_t dropped = m_events.dropped() + m_presented.dropped();
    if (dropped > droppedBefore)
        m_log(QStringLiteral("histórico: %1 relatórios descartados desde o início").arg(dropped));
    // Reports still waiting after a failed flush need the timer again, or they would sit until
    // another report arrived.
    armStore();
}

// --- The broker ------------------------------------------------------------------------------

void Gateway::connectBroker()
{
    m_mqtt.open();
}

// Every state is published anew, since centrals may have opened or closed while the broker was
// away. The outbox is released last, so states and discovery go ahead of the waiting reports.
void Gateway::brokerConnected()
{
    m_brokerBackoff.opened(now());
    m_log(brokerName() +
          QStringLiteral(": conectado; %1 relatórios a publicar").arg(m_outbox.waiting()));
    publishState(gatewayStateTopic(m_config), kOnline);
    for (const auto& central : m_centrals)
        publishState(stateTopic(m_config, central->config().name),
                     central->isOpen() ? kOnline : kOffline);
    if (m_config.homeAssistant) {
        for (const auto& [topic, payload] : discoveryConfigs(m_config))
            m_mqtt.publish(topic, payload, true);
    }
    m_outbox.connected();
}

void Gateway::brokerLost(const QString& reason)
{
    m_outbox.disconnected();
    // No retry during the stop. In Confirming the awaited acknowledgements can no longer come on
    // this connection, so it goes straight to closing; in Closing there is nothing left to do.
    if (m_stop != Stop::Running) {
        // While the centrals drain, closeCentrals() finds the broker gone.
        if (m_stop == Stop::Confirming)
            closeBroker();
        return;
    }
    const Millis wait = m_brokerBackoff.failed(now(), chance());
    m_log(brokerName() + QStringLiteral(": %1; %2 relatórios aguardando publicação; nova "
                                        "tentativa em %3")
                             .arg(reason)
                             .arg(m_outbox.waiting())
                             .arg(seconds(wait)));
    m_brokerRetry.start(wait);
}

// The id may belong to a stop message or to a report, so both are told; erasing an id that is not
// in the set does nothing. The check that follows saves waiting for the next poll.
void Gateway::acknowledged(int messageId)
{
    m_stopMessages.erase(messageId);
    m_outbox.acknowledged(messageId);
    if (m_stop == Stop::Confirming)
        finishWhenAcknowledged();
}

// Once the stop has begun, the message's id is kept so that finishWhenAcknowledged() can wait for
// it. A publish that returns no id leaves nothing to wait for.
void Gateway::publishState(const std::string& topic, const char* state)
{
    if (const std::optional<int> messageId = m_mqtt.publish(topic, state, true);
        messageId && m_stop != Stop::Running)
        m_stopMessages.insert(*messageId);
}

void Gateway::saveCursors()
{
    if (const auto failure = m_outbox.saveCursors())
        m_log(QStringLiteral("histórico: não foi possível gravar o ponto de publicação (%1)")
                  .arg(qs(*failure)));
}

// --- The clean stop ------------------------------------------------------------------------

void Gateway::stop()
{
    // A second call must not restart the deadline or repeat the steps.
    if (m_stop != Stop::Running)
        return;
    m_stop = Stop::Draining;
    m_log(QStringLiteral("parando"));
    m_brokerRetry.stop();
    m_cursorTimer.stop();
    for (const auto& central : m_centrals)
        central->stopRetrying();
    m_stopDeadline = std::chrono::steady_clock::now() + kDrainLimit;
    // One timer serves two steps of the stop, so the old slot is removed before the next is
    // connected. The direct call below lets a stop with nothing unread go on at once.
    disconnect(&m_stopTimer, nullptr, this, nullptr);
    connect(&m_stopTimer, &QTimer::timeout, this, &Gateway::drainCentrals);
    m_stopTimer.start();
    drainCentrals();
}

// The reports the system still holds for the sessions are read before they close.
void Gateway::drainCentrals()
{
    const bool unread = std::any_of(m_centrals.begin(), m_centrals.end(),
                                    [](const auto& central) { return central->hasUnreadBytes(); });
    // Returning lets the event loop read the bytes before the next poll. The deadline keeps a
    // central that never stops sending from blocking the stop.
    if (unread && std::chrono::steady_clock::now() < m_stopDeadline)
        return;
    m_stopTimer.stop();
    closeCentrals();
}

// The sessions close before the last store(), so that flush covers everything they handed over.
// What still waits afterwards could not be written and is only counted in the log.
void Gateway::closeCentrals()
{
    for (const auto& central : m_centrals)
        central->close();
    store();
    const std::size_t unstored = m_events.waiting() + m_presented.waiting();
    if (unstored > 0)
        m_log(QStringLiteral("histórico: %1 relatórios não guardados").arg(unstored));
    if (!m_mqtt.isConnected()) {
        saveCursors();
        m_log(brokerName() + QStringLiteral(": desconectado; estado \"offline\" não publicado"));
        closeBroker();
        return;
    }
    // Set before the "offline" messages go out, so that an acknowledgement or a lost broker is
    // handled as part of this step.
    m_stop = Stop::Confirming;
    m_outbox.hold();
    for (const auto& central : m_centrals)
        publishState(stateTopic(m_config, central->config().name), kOffline);
    publishState(gatewayStateTopic(m_config), kOffline);
    m_stopDeadline = std::chrono::steady_clock::now() + kStopLimit;
    disconnect(&m_stopTimer, nullptr, this, nullptr);
    connect(&m_stopTimer, &QTimer::timeout, this, &Gateway::finishWhenAcknowledged);
    m_stopTimer.start();
    finishWhenAcknowledged();
}

void Gateway::finishWhenAcknowledged()
{
    if (m_stop != Stop::Confirming)
        return;
    // Both the stop messages and the reports already in flight must be acknowledged. With two
    // centrals there are up to three "offline" ids, one being the gateway's own. After kStopLimit
    // it closes anyway and logs that.
    const bool acknowledged = m_stopMessages.empty() && m_outbox.inFlight() == 0;
    if (!acknowledged && std::chrono::steady_clock::now() < m_stopDeadline)
        return;
    m_stopTimer.stop();
    if (!acknowledged)
        m_log(brokerName() + QStringLiteral(": sem confirmação do estado \"offline\" em %1 s")
                                 .arg(kStopLimit.count()));
    closeBroker();
}

// The state changes first: the closed handler emits finished() only in Closing, and a loss
// reported meanwhile must not start this again. The cursors are saved here after the last
// acknowledgements were counted.
void Gateway::closeBroker()
{
    m_stop = Stop::Closing;
    m_stopTimer.stop();
    saveCursors();
    m_mqtt.closeCleanly();
}

} // namespace brevast::gateway
