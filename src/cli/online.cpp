#include "online.h"

#include "cli.h"
#include "connection/qt/session_host.h"
#include "json_texts.h"
#include "matcher/matcher.h"

#include <QEventLoop>
#include <QTimer>
#include <utility>

namespace brevast::cli {

namespace {

using Kind = OnlineRequest::Kind;
using protocol::Answer;

// The console's view of the session: it sends the request once connected, prints what the
// verb prints, and ends the run when the verb's exchange has ended. Message boxes and
// questions close at once (a deletion is confirmed by --yes), but only after the handler
// that opened them has returned, as a window's would.
class ConsoleRun : public connection::View {
public:
    ConsoleRun(const OnlineRequest& request, Output& output)
        : m_request(request), m_output(output), m_host(*this, m_matcher)
    {
        QObject::connect(&m_host.link(), &connection::QtLink::drained, &m_loop, [this] {
            if (m_finishWhenDrained)
                finish(Success);
        });
        // A listing prints a line per record, thousands of them.
        m_output.setBatched(request.kind == Kind::DevicesList ||
                            request.kind == Kind::DevicesDelete);
    }

    int exec(const QString& host, const QString& port)
    {
        m_host.session().connectTo(host.toStdString(), port.toStdString());
        if (!m_done)
            m_loop.exec();
        m_host.session().close();
        m_output.flush();
        return m_code;
    }

    // --- View ---------------------------------------------------------------------------

    void showMessage(const std::string& text, std::function<void()> closed) override
    {
        // A message waits for the end of its exchange to know where it goes; one that no
        // exchange claimed is reported as a failure.
        flushPending();
        m_pending = qs(text);
        if (closed)
            QTimer::singleShot(0, &m_loop, std::move(closed));
    }

    void confirm(const std::string&, const std::string&,
                 std::function<void(bool)> answered) override
    {
        // Only `devices delete --yes` gets here.
        QTimer::singleShot(0, &m_loop, [answered = std::move(answered)] { answered(true); });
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
        print([&] { return eventJson(texts); }, [&] { return eventLine(texts); });
        countReport();
    }

    void presentDevice(const protocol::PresentedDevice& device) override
    {
        if (m_request.kind != Kind::WatchPresented || m_done)
            return;
        print([&] { return presentedJson(device); }, [&] { return presentedLine(device); });
        countReport();
    }

    void clearDevices() override {}

    void showDeviceCount(int count) override
    {
        if (listing() && !m_output.json())
            m_output.result({}, QStringLiteral("Quantidade: %1").arg(count));
    }

    void appendDevice(const std::string& recordText) override
    {
        if (listing())
            print([&] { return recordJson(recordText); }, [&] { return recordLine(recordText); });
    }

    void setCounterText(const std::string& text) override { m_counter = qs(text); }

    void setDigitalMessage(const std::string& text) override
    {
        if (m_request.kind == Kind::Link && !m_done)
            m_output.result({{QStringLiteral("mensagemDigital"), qs(text)}}, qs(text));
    }

    void exchangeEnded(const connection::Outcome& outcome) override
    {
        if (m_done)
            return;
        // Answers the central sends unasked are handled as the window handles them; only
        // this verb's exchanges end the run. Failures of the link end every verb.
        if (outcome.answer && !expects(*outcome.answer))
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
        case Kind::DevicesRegister:
        case Kind::Link:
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
        case Kind::DevicesList:
        case Kind::DevicesDelete:
            if (outcome.answer == Answer::Deletion) {
                // The list is read again; the run ends with it.
                m_output.message(text);
                m_relisting = true;
                break;
            }
            if (!m_output.json() && !text.isEmpty())
                m_output.result({}, text);
            finish(Success);
            break;
        case Kind::FreeId:
            m_output.result({{QStringLiteral("contadorId"), m_counter}}, m_counter);
            finish(Success);
            break;
        case Kind::Events:
        case Kind::WatchPresented:
            break;
        }
    }

private:
    // A result in the form the output prints; only that form is made.
    template <class Json, class Line> void print(Json json, Line line)
    {
        if (m_output.json())
            m_output.result(json(), {});
        else
            m_output.result({}, line());
    }

    bool expects(Answer answer) const
    {
        switch (m_request.kind) {
        case Kind::ReadClock:
            return answer == Answer::Clock;
        case Kind::SetClock:
            return answer == Answer::ClockSet;
        case Kind::UpdateReceivers:
            return answer == Answer::ReceiverUpdate;
        case Kind::DevicesList:
            return answer == Answer::DeviceCount || answer == Answer::DeviceRecord;
        case Kind::DevicesDelete:
            return answer == Answer::Deletion || (m_relisting && (answer == Answer::DeviceCount ||
                                                                  answer == Answer::DeviceRecord));
        case Kind::DevicesRegister:
            return answer == Answer::Registration;
        case Kind::FreeId:
            return answer == Answer::FreeId;
        case Kind::Link:
            return answer == Answer::Capture || answer == Answer::LinkResult;
        default:
            return false;
        }
    }

    bool listing() const { return !m_done && (m_request.kind == Kind::DevicesList || m_relisting); }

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
        case Kind::DevicesList:
            session.readDevices();
            break;
        case Kind::DevicesDelete:
            session.deleteDevice(m_request.record);
            break;
        case Kind::DevicesRegister:
            session.registerDevice(m_request.record);
            break;
        case Kind::FreeId:
            session.requestFreeId();
            break;
        case Kind::Link:
            session.linkFingerprints(m_request.id);
            break;
        case Kind::Events:
        case Kind::WatchPresented:
            if (m_request.seconds)
                QTimer::singleShot(std::chrono::seconds(*m_request.seconds), &m_loop,
                                   [this] { finish(Success); });
            break;
        }
    }

    void countReport()
    {
        if (m_request.count && ++m_reports >= *m_request.count)
            finish(Success);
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
    matcher::LibraryMatcher m_matcher;
    connection::SessionHost m_host;
    QString m_pending;
    QString m_counter;
    int m_reports = 0;
    bool m_relisting = false;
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
