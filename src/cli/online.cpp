#include "online.h"

#include "cli.h"
#include "connection/qt/session_host.h"
#include "json_texts.h"

#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace brevast::cli {

namespace {

using Kind = OnlineRequest::Kind;

// The console's view of the session: it sends the request once connected, prints what the
// verb prints, and ends the run when the exchange has ended.
class ConsoleRun : public connection::View {
public:
    ConsoleRun(const OnlineRequest& request, Output& output)
        : m_request(request), m_output(output), m_host(*this)
    {
        QObject::connect(&m_host.link(), &connection::QtLink::drained, &m_loop, [this] {
            if (m_finishWhenDrained)
                finish(Success);
        });
    }

    int exec(const QString& host, const QString& port)
    {
        m_host.session().connectTo(host.toStdString(), port.toStdString());
        if (!m_done)
            m_loop.exec();
        m_host.session().close();
        return m_code;
    }

    void showMessage(const std::string& text, std::function<void()> closed) override
    {
        // A message waits for the end of its exchange to know where it goes; one that
        // nothing ended is reported as it is.
        flushPending();
        m_pending = qs(text);
        if (closed)
            closed();
    }

    void setBusy(bool) override {}

    void setConnected(bool connected) override
    {
        if (connected)
            startRequest();
    }

    void showEvent(const protocol::EventTexts& texts) override
    {
        if (m_request.kind != Kind::Events || m_done)
            return;
        m_output.result(eventJson(texts), eventLine(texts));
        if (m_request.count && ++m_events >= *m_request.count)
            finish(Success);
    }

    void exchangeEnded(const connection::Outcome& outcome) override
    {
        // Answers to requests of no one's (the central may send them unasked) are handled
        // as the window handles them; only this verb's exchange ends the run.
        if (m_done || (outcome.answer && outcome.answer != expectedAnswer()))
            return;
        if (!outcome.success) {
            flushPending();
            finish(Failure);
            return;
        }
        const QString text = std::exchange(m_pending, QString());
        switch (m_request.kind) {
        case Kind::ReadClock:
            m_output.result({{QStringLiteral("dataHora"), text}}, text);
            finish(Success);
            break;
        case Kind::SetClock:
        case Kind::UpdateReceivers:
            m_output.message(text);
            finish(Success);
            break;
        case Kind::Relay:
        case Kind::RemoteMode:
            // Sent: done once every byte has left.
            if (!text.isEmpty())
                m_output.message(text);
            finishWhenDrained();
            break;
        case Kind::Events:
            break;
        }
    }

private:
    void startRequest()
    {
        connection::Session& session = m_host.session();
        switch (m_request.kind) {
        case Kind::ReadClock:
            session.readClock();
            break;
        case Kind::SetClock:
            session.sendClock();
            break;
        case Kind::Relay:
            session.fireRelay(m_request.receiverIndex, m_request.canIndex, m_request.relay,
                              m_request.generateEvent);
            break;
        case Kind::RemoteMode:
            session.remoteMode();
            break;
        case Kind::UpdateReceivers:
            session.updateReceivers();
            break;
        case Kind::Events:
            if (m_request.seconds)
                QTimer::singleShot(std::chrono::seconds(*m_request.seconds), &m_loop,
                                   [this] { finish(Success); });
            if (m_request.count && *m_request.count <= 0)
                finish(Success);
            break;
        }
    }

    std::optional<protocol::Answer> expectedAnswer() const
    {
        switch (m_request.kind) {
        case Kind::ReadClock:
            return protocol::Answer::Clock;
        case Kind::SetClock:
            return protocol::Answer::ClockSet;
        case Kind::UpdateReceivers:
            return protocol::Answer::ReceiverUpdate;
        default:
            return std::nullopt;
        }
    }

    void flushPending()
    {
        if (!m_pending.isEmpty())
            m_output.failure(m_pending);
        m_pending.clear();
    }

    void finishWhenDrained()
    {
        if (m_host.link().bytesToWrite() == 0)
            finish(Success);
        else
            m_finishWhenDrained = true;
    }

    void finish(int code)
    {
        if (m_done)
            return;
        m_done = true;
        m_code = code;
        m_loop.quit();
    }

    const OnlineRequest& m_request;
    Output& m_output;
    QEventLoop m_loop;
    connection::SessionHost m_host;
    QString m_pending;
    int m_events = 0;
    bool m_finishWhenDrained = false;
    bool m_done = false;
    int m_code = Failure;
};

} // namespace

int runOnline(const QString& host, const QString& port, const OnlineRequest& request,
              Output& output)
{
    ConsoleRun run(request, output);
    return run.exec(host, port);
}

} // namespace brevast::cli
