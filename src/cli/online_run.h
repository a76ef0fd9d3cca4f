#pragma once

#include "connection/qt/session_host.h"
#include "jobs/job.h"
#include "matcher/matcher.h"
#include "output.h"
#include "stop_signals.h"
#include "verb.h"

#include <QEventLoop>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What every online verb shares, so that a verb is only its options, its request or job,
// and its output: the address and port checked and connected to, each verb keeping to the
// answers of what it sent, the trace, SIGINT and SIGTERM, and the exit code.
namespace brevast::cli {

class OnlineRun : public connection::ConnectionView, public connection::MessageView {
public:
    // `listeners`: the session's views the verb listens to (events, presented devices, the
    // device list, the fingerprint line); the run adds its own for the connection, the
    // message boxes (they close at once, after the handler that opened them has returned,
    // as a window's would; a deletion's question is answered yes, as --yes said) and the
    // trace.
    explicit OnlineRun(const Context& context, const connection::Views& listeners = {});
    ~OnlineRun() override;
    OnlineRun(const OnlineRun&) = delete;
    OnlineRun& operator=(const OnlineRun&) = delete;

    connection::Session& session() { return m_host.session(); }
    Output& output() { return m_output; }
    // The central as the window names it: "HOST:PORT", the port as the session reads it
    // ("09000" is 9000).
    const QString& central() const { return m_central; }

    // Connects, calls `start` once connected, and runs until finish(); the session is closed
    // before the exit code is returned. A connection that fails ends the run with its
    // message and Failure.
    int exec(std::function<void()> start);
    // Ends the run with this exit code; only the first call counts.
    void finish(int code);
    bool finished() const { return m_done; }
    // Ends the run with success once every byte sent has left.
    void finishWhenDrained();

    // How the verb's request ended: a failure says its message (if it has one) and ends the
    // run with Failure; a success goes to `succeeded`. Nothing once the run has finished.
    connection::Completion ends(std::function<void(const connection::Result&)> succeeded);
    // A failure as ends() reports it.
    void fail(const connection::Result& result);

    // SIGINT and SIGTERM call `stop` instead of ending the program, as long as the run lives
    // (what a verb does after exec(), such as storing what waits for the journal, is not
    // cut short).
    void onStopSignals(std::function<void()> stop);
    // While `telling` holds, a lost link or a socket error is the job's to tell (it ends the
    // record in flight and says so), not the run's.
    void leaveLinkFailuresTo(std::function<bool()> telling) { m_jobTells = std::move(telling); }

    // exec() for a job that sends record after record (a restore, an import): a signal stops
    // it after the record in flight, and it still says how far it came; before it runs, a
    // signal ends the run; while it runs, a lost link is the job's to tell.
    template <class Job> int execJob(Job& job)
    {
        onStopSignals([this, &job] {
            if (job.running())
                job.cancel();
            else
                finish(Failure);
        });
        leaveLinkFailuresTo([&job] { return job.running(); });
        return exec([&job] { job.start(); });
    }

    // For a verb's timers: they run in the run's loop.
    QObject* context() { return &m_loop; }

    // --- The run's views ------------------------------------------------------------------
    void setConnected(bool connected) override;
    void showMessage(const std::string& text, std::function<void()> closed) override;
    void confirm(const std::string& question, const std::string& caption,
                 std::function<void(bool)> answered) override;
    void setBusy(bool) override {}

private:
    // Every trace sink of an online verb is attached here: --trace's lines on the error
    // stream (with Qt's own warnings among them) and --capture's file.
    connection::TraceView* traceSinks(const Context& context);
    connection::Views viewsWith(const connection::Views& listeners, const Context& context);
    void connectionEnded(const connection::Result& result);

    class ConsoleTrace;
    class ConsoleCapture;

    Output& m_output;
    const QString m_hostText;
    const QString m_portText;
    QString m_central;
    QEventLoop m_loop;
    connection::TraceListeners m_sinks;
    std::unique_ptr<ConsoleTrace> m_consoleTrace;
    std::unique_ptr<ConsoleCapture> m_capture;
    std::unique_ptr<matcher::Matcher> m_matcher{matcher::openMatcher()};
    connection::SessionHost m_host;
    std::optional<StopSignals> m_stop;
    std::function<void()> m_start;
    std::function<bool()> m_jobTells;
    bool m_started = false;
    bool m_finishWhenDrained = false;
    bool m_done = false;
    int m_code = Failure;
};

// A job's progress as brevast-cli draws it: a bar on a terminal, started again when the job
// turns to other work (a restore's check).
class ProgressBar : public jobs::ProgressView {
public:
    explicit ProgressBar(Output& output) : m_output(output) {}
    void progress(const jobs::Progress& progress) override;

private:
    Output& m_output;
    std::optional<jobs::Activity> m_activity;
};

// events and watch-presented: they send nothing, and end with success after --count reports,
// after --seconds, or at SIGINT or SIGTERM.
struct Listening {
    std::optional<int> count;
    std::optional<int> seconds;
};
Listening listeningOptions(const Context& context, const char* synopsis);
// Ends a listening run as `listening` says; the verb's reports go through counted().
class ReportCount {
public:
    // From now on SIGINT and SIGTERM end the run.
    ReportCount(OnlineRun& run, const Listening& listening);
    // Once connected: the --seconds timer starts.
    void start();
    // A report was printed.
    void counted();

private:
    OnlineRun& m_run;
    Listening m_listening;
    int m_reports = 0;
};

} // namespace brevast::cli
