#include "online_run.h"

#include "capture/capture_sink.h"
#include "json_texts.h"
#include "qt_messages.h"
#include "trace/trace_format.h"

#include <QTimer>

namespace brevast::cli {

using connection::Request;
using connection::Result;
using connection::Status;

// --trace: each event on the error stream as it happens, Qt's own warnings among them.
class OnlineRun::ConsoleTrace : public connection::TraceView {
public:
    explicit ConsoleTrace(Output& output) : m_output(output)
    {
        setQtMessageSink([this](const QString& text) {
            m_output.trace(trace::warningRecord(m_clock.localTime(), text.toStdString()));
        });
    }
    ~ConsoleTrace() override { setQtMessageSink({}); }
    ConsoleTrace(const ConsoleTrace&) = delete;
    ConsoleTrace& operator=(const ConsoleTrace&) = delete;

    void trace(const connection::TraceEvent& event) override
    {
        if (trace::isLine(event))
            m_output.trace(trace::recordOf(event));
    }

private:
    Output& m_output;
    connection::SystemClock m_clock;
};

// --capture: what the link carried, as a pcapng file written as the session goes.
class OnlineRun::ConsoleCapture {
public:
    explicit ConsoleCapture(const QString& path)
        : m_path(path), m_file(std::filesystem::path(path.toStdU16String())),
          m_sink([this](std::span<const std::uint8_t> blocks) { m_file.write(blocks); })
    {}

    connection::TraceView& sink() { return m_sink; }
    // Why the file could not be made or written, or nothing.
    std::optional<QString> problem() const
    {
        if (!m_file.failure())
            return std::nullopt;
        return QStringLiteral("Não foi possível gravar a captura em %1: %2")
            .arg(m_path, QString::fromStdString(*m_file.failure()));
    }

private:
    QString m_path;
    capture::CaptureFile m_file;
    capture::CaptureSink m_sink;
};

namespace {

QString centralOf(const QString& host, const QString& port)
{
    const std::optional<std::uint16_t> number = connection::parsePort(port.toStdString());
    return host + u':' + (number ? QString::number(*number) : port);
}

} // namespace

OnlineRun::OnlineRun(const Context& context, const connection::Views& listeners)
    : m_output(context.output), m_hostText(context.parser.value(context.options.host)),
      m_portText(context.parser.value(context.options.port)),
      m_central(centralOf(m_hostText, m_portText)),
      m_host(viewsWith(listeners, context), *m_matcher)
{
    QObject::connect(&m_host.link(), &connection::QtLink::drained, &m_loop, [this] {
        if (m_finishWhenDrained)
            finish(Success);
    });
    // Each verb keeps to the answers of what it sent: one stray answer must neither end
    // its wait (its own deadline holds) nor make a listener send anything.
    m_host.session().setOwnAnswersOnly(true);
}

OnlineRun::~OnlineRun() = default;

connection::TraceView* OnlineRun::traceSinks(const Context& context)
{
    if (context.parser.isSet(context.options.trace)) {
        m_consoleTrace = std::make_unique<ConsoleTrace>(m_output);
        m_sinks.add(*m_consoleTrace);
    }
    if (context.parser.isSet(context.options.capture)) {
        m_capture = std::make_unique<ConsoleCapture>(context.parser.value(context.options.capture));
        m_sinks.add(m_capture->sink());
    }
    // Nobody listening costs nothing: the session does not even read the clock.
    return m_sinks.empty() ? nullptr : &m_sinks;
}

connection::Views OnlineRun::viewsWith(const connection::Views& listeners, const Context& context)
{
    connection::Views views = listeners;
    views.connection = this;
    views.messages = this;
    views.trace = traceSinks(context);
    return views;
}

int OnlineRun::exec(std::function<void()> start)
{
    m_start = std::move(start);
    // A capture file that cannot be made is bad input: nothing is sent.
    if (const std::optional<QString> problem = m_capture ? m_capture->problem() : std::nullopt) {
        m_output.failure(*problem);
        return BadInput;
    }
    m_host.session().connectTo(m_hostText.toStdString(), m_portText.toStdString(),
                               [this](const Result& result) { connectionEnded(result); });
    if (!m_done)
        m_loop.exec();
    m_host.session().close();
    if (const std::optional<QString> problem = m_capture ? m_capture->problem() : std::nullopt) {
        m_output.failure(*problem);
        m_code = Failure;
    }
    m_output.flush();
    return m_code;
}

void OnlineRun::finish(int code)
{
    if (m_done)
        return;
    m_done = true;
    m_code = code;
    m_loop.quit();
}

void OnlineRun::finishWhenDrained()
{
    if (m_host.link().bytesToWrite() == 0)
        finish(Success);
    else
        m_finishWhenDrained = true;
}

void OnlineRun::fail(const Result& result)
{
    if (m_done)
        return;
    m_output.endProgress();
    if (!result.message.empty())
        m_output.failure(qs(result.message));
    finish(Failure);
}

connection::Completion OnlineRun::ends(std::function<void(const Result&)> succeeded)
{
    return [this, succeeded = std::move(succeeded)](const Result& result) {
        if (m_done)
            return;
        if (result.status != Status::Success) {
            fail(result);
            return;
        }
        m_output.endProgress();
        succeeded(result);
    };
}

void OnlineRun::connectionEnded(const Result& result)
{
    // A lost link ends a job's request in flight too: the job says so.
    if (m_jobTells && m_jobTells())
        return;
    fail(result);
}

void OnlineRun::onStopSignals(std::function<void()> stop)
{
    m_stop.emplace(std::move(stop));
}

void OnlineRun::setConnected(bool connected)
{
    if (!connected || m_started)
        return;
    m_started = true;
    if (m_start)
        m_start();
}

void OnlineRun::showMessage(const std::string&, std::function<void()> closed)
{
    // What a box says reaches the console through the results.
    if (closed)
        QTimer::singleShot(0, &m_loop, std::move(closed));
}

void OnlineRun::confirm(const std::string&, const std::string&, std::function<void(bool)> answered)
{
    // Only `devices delete --yes` gets here.
    QTimer::singleShot(0, &m_loop, [answered = std::move(answered)] { answered(true); });
}

// --- Progress and listening ----------------------------------------------------------------

void ProgressBar::progress(const jobs::Progress& progress)
{
    if (m_activity && *m_activity != progress.activity)
        m_output.endProgress();
    m_activity = progress.activity;
    m_output.progress(qint64(progress.done), qint64(progress.total));
}

Listening listeningOptions(const Context& context, const char* synopsis)
{
    expectArguments(context, 0, synopsis);
    const Options& o = context.options;
    Listening listening;
    if (context.parser.isSet(o.count))
        listening.count = rangedOption(context, o.count, 0, 1, 1 << 30);
    if (context.parser.isSet(o.seconds))
        listening.seconds = rangedOption(context, o.seconds, 0, 1, 1 << 30);
    return listening;
}

ReportCount::ReportCount(OnlineRun& run, const Listening& listening)
    : m_run(run), m_listening(listening)
{
    // SIGINT or SIGTERM ends the run as its --seconds would.
    m_run.onStopSignals([this] { m_run.finish(Success); });
}

void ReportCount::start()
{
    if (m_listening.seconds)
        QTimer::singleShot(std::chrono::seconds(*m_listening.seconds), m_run.context(),
                           [this] { m_run.finish(Success); });
}

void ReportCount::counted()
{
    if (m_listening.count && ++m_reports >= *m_listening.count)
        m_run.finish(Success);
}

} // namespace brevast::cli
