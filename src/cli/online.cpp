/*
 * Runs one verb against a central as a single blocking call: runOnline builds a ConsoleRun, whose
 * exec() connects, spins a local event loop and returns the exit code. Once the link is up,
 * startRequest() sends the request; the data comes back through the view callbacks, which print or
 * collect it, and the outcome through ended(), which picks the code. finish() keeps the first
 * outcome in m_done and m_code, so a later one changes nothing. After the loop the session is
 * closed and the journal flushed, and a journal failure can still turn the code into Failure.
 */
#include "online.h"

#include "backup/backup_file.h"
#include "backup/restore.h"
#include "cli.h"
#include "connection/qt/session_host.h"
#include "journal/qt/journal_feed.h"
#include "journal_verb.h"
#include "json_texts.h"
#include "matcher/matcher.h"
#include "qt_messages.h"
#include "stop_signals.h"
#include "trace/trace_format.h"

#include <QDateTime>
#include <QEventLoop>
#include <QJsonArray>
#include <QTimer>

namespace brevast::cli {

namespace {

using Kind = OnlineRequest::Kind;
using connection::Request;
using connection::Result;
using connection::Status;

// --trace: each event on the error stream as it happens, Qt's own warnings among them.
class ConsoleTrace : public connection::TraceView {
public:
    explicit ConsoleTrace(Output& output) : m_output(output) {}
    // The sink installed by start() captures this object, so it has to be gone before the object
    // is. Clearing it when start() never ran does no harm here.
    ~ConsoleTrace() override { setQtMessageSink({}); }
    ConsoleTrace(const ConsoleTrace&) = delete;
    ConsoleTrace& operator=(const ConsoleTrace&) = delete;

    // Kept apart from the constructor because ConsoleRun holds a ConsoleTrace with or without
    // --trace, and Qt's warnings should be taken over only when tracing was asked for.
    void start()
    {
        setQtMessageSink([this](const QString& text) {
            m_output.trace(trace::warningRecord(m_clock.localTime(), text.toStdString()));
        });
    }
    void trace(const connection::TraceEvent& event) override
    {
        m_output.trace(trace::recordOf(event));
    }

private:
    Output& m_output;
    connection::SystemClock m_clock;
};

// The journal's own view of the reports: the console has printed them already.
class Unseen : public connection::EventView {
public:
    void showEvent(const protocol::EventTexts&, std::span<const std::uint8_t>) override {}
};

// The console's views of the session: it sends the request once connected, prints what the
// verb prints, and ends the run with the result of the verb's request (or of the connection,
// when that fails first). Message boxes and questions close at once (a deletion is
// confirmed by --yes), but only after the handler that opened them has returned, as a
// window's would; what a box says reaches the console through the results.
class ConsoleRun : public connection::EveryView {
public:
    ConsoleRun(const OnlineRequest& request, Output& output, EventJournal journal,
               const std::string& central)
        : m_request(request), m_output(output), m_central(QString::fromStdString(central)),
          m_trace(output), m_host(viewsFor(request), *m_matcher), m_journaled(journal.kept),
          m_journalPath(journal.path), m_journalProblem(journal.problem)
    {
        // Without an open journal there is no feed; m_journaled and m_journalProblem then let
        // keepJournal() report the failure at the end, while the reports are still printed.
        if (journal.journal) {
            m_feed = std::make_unique<journal::JournalFeed>(m_unseen, std::move(journal.journal));
            m_feed->setCentral(central);
        }
        if (request.trace)
            m_trace.start();
        // The second half of finishWhenDrained(): the signal may fire many times in a run, and it
        // counts only once that flag is set.
        QObject::connect(&m_host.link(), &connection::QtLink::drained, &m_loop, [this] {
            if (m_finishWhenDrained)
                finish(Success);
        });
        // Each verb keeps to the answers of what it sent: one stray answer must neither end
        // its wait (its own deadline holds) nor make a listener send anything.
        m_host.session().setOwnAnswersOnly(true);
        // A listing prints a line per record, thousands of them.
        m_output.setBatched(request.kind == Kind::DevicesList ||
                            request.kind == Kind::DevicesDelete);
    }

    int exec(const QString& host, const QString& port)
    {
        // Until the journal has taken what waits: a signal then changes nothing.
        std::optional<StopSignals> stop;
        // For a listener a stop signal is a normal end, hence Success. Other verbs, except a
        // restore, install no handler here.
        if (m_request.kind == Kind::Events || m_request.kind == Kind::WatchPresented)
            stop.emplace([this] { finish(Success); });
        // A restore stops as "Cancelar" does, and still says how far it came.
        if (m_request.kind == Kind::DevicesRestore)
            stop.emplace([this] {
                // cancel() leaves the ending to the restore, which reports through restoreEnded().
                // Before the restore starts, or while the list is read again to verify it, there
                // is nothing to cancel, so the run itself fails.
                if (m_restore && m_restore->running())
                    m_restore->cancel();
                else
                    finish(Failure);
            });
        m_host.session().connectTo(host.toStdString(), port.toStdString(), ends());
        // connectTo() may report a failure before it returns. finish() has then already called
        // quit(), which does nothing to a loop that is not running yet, and entering the loop now
        // would wait with nothing left to end it.
        if (!m_done)
            m_loop.exec();
        m_host.session().close();
        // Has to come after the loop, when no more reports are taken, and before m_code is
        // returned, since it may change it.
        keepJournal();
        m_output.flush();
        return m_code;
    }

    // --- Views ----------------------------------------------------------------------------

    void setConnected(bool connected) override
    {
        // The loss of the link is not handled here: it arrives as a Connect result in ended().
        if (connected)
            startRequest();
    }

    void showMessage(const std::string&, std::function<void()> closed) override
    {
        // A zero timer runs on the next turn of the event loop, after the caller has returned.
        // With m_loop as its context, a timer still pending when the run is destroyed is dropped.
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

    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report) override
    {
        // One read can hold several reports, and finish() only asks the loop to quit, so reports
        // can still arrive after the last one wanted. The m_done test drops them.
        if (m_request.kind != Kind::Events || m_done)
            return;
        print([&] { return eventJson(texts); }, [&] { return eventLine(texts); });
        // Only what was printed is kept: reports after the count, in the same read, are not.
        if (m_feed)
            m_feed->showEvent(texts, report);
        // Counted before countReport() can end the run, so that the last report is part of the
        // number keepJournal() gives as lost when the journal never opened.
        ++m_printed;
        countReport();
    }

    void presentDevice(const protocol::PresentedDevice& device) override
    {
        if (m_request.kind != Kind::WatchPresented || m_done)
            return;
        print([&] { return presentedJson(device); }, [&] { return presentedLine(device); });
        countReport();
    }

    void setCounterText(const std::string&) override {}

    void clearDevices() override {}

    // Starts a download: the read counter and the kept records are reset, so a restore's
    // verification compares with this reading alone. The JSON output leaves the count line out.
    void showDeviceCount(int count) override
    {
        if (listing() && !m_output.json())
            m_output.result({}, QStringLiteral("Quantidade: %1").arg(count));
        m_announced = count;
        m_read = 0;
        m_downloaded.clear();
        if (collecting())
            m_downloaded.reserve(std::size_t(count));
        m_output.progress(0, count);
    }

    // A listing prints the record at once; a backup, a diff or a restore stores it until ended()
    // sees the ReadDevices result. Both move the progress, for example to 3 of 200 on the third
    // record.
    void appendDevice(const std::string& recordText) override
    {
        if (listing())
            print([&] { return recordJson(recordText); }, [&] { return recordLine(recordText); });
        if (collecting())
            m_downloaded.push_back(recordText);
        m_output.progress(++m_read, m_announced);
    }

    void setDigitalMessage(const std::string& text) override
    {
        if (m_request.kind == Kind::Link && !m_done)
            m_output.result({{QStringLiteral("mensagemDigital"), qs(text)}}, qs(text));
    }

private:
    // Called while m_host is being initialized, so it may touch only what is declared above
    // m_host. m_trace is; m_feed and the flags below are not constructed yet.
    connection::Views viewsFor(const OnlineRequest& request)
    {
        connection::Views all = views();
        if (request.trace)
            all.trace = &m_trace;
        return all;
    }

    // The completion holds a bare pointer to this run, which owns the session through m_host. One
    // completion serves all the requests, because ended() tells them apart by result.request.
    connection::Completion ends()
    {
        return [this](const Result& result) {
            ended(result);
        };
    }

    // The end of the verb's request, or of the connection.
    void ended(const Result& result)
    {
        if (m_done)
            return;
        // Closes the progress display before anything else is printed, on success and on failure
        // alike.
        m_output.endProgress();
        // A link lost during a restore ends the record in flight: the restore says so.
        if (result.request == Request::Connect && m_restore && m_restore->running())
            return;
        if (result.status != Status::Success) {
            // A failure without a message prints nothing, but still ends the run with Failure.
            if (!result.message.empty())
                m_output.failure(qs(result.message));
            finish(Failure);
            return;
        }
        const QString message = qs(result.message);
        switch (result.request) {
        case Request::ReadClock: {
            const QString clock = qs(result.value);
            m_output.result({{QStringLiteral("dataHora"), clock}}, clock);
            finish(Success);
            break;
        }
        case Request::SetClock:
        case Request::UpdateReceivers:
        // This is the register verb. A restore's registrations carry the restore's own completion
        // and do not pass through here.
        case Request::RegisterDevice:
        case Request::LinkFingerprints:
            m_output.message(message);
            finish(Success);
            break;
        case Request::FireRelay:
        case Request::RemoteMode:
            // Sent: done once every byte has left.
            if (!message.isEmpty())
                m_output.message(message);
            finishWhenDrained();
            break;
        case Request::DeleteDevice:
            // The list is read again; the run ends with that reading.
            m_output.message(message);
            // Opens listing(), so the records that follow the deletion are printed as in a plain
            // list. The run then ends in the ReadDevices case below, not here.
            m_relisting = true;
            break;
        case Request::ReadDevices:
            if (m_request.kind == Kind::DevicesBackup) {
                finish(saveBackup());
                break;
            }
            if (m_request.kind == Kind::DevicesDiff) {
                finish(printDifferences());
                break;
            }
            // For a restore, a finished reading is the verification that restoreEnded() asked for.
            if (m_request.kind == Kind::DevicesRestore) {
                finish(printMissing());
                break;
            }
            // The closing message is for people; JSON output carries the records alone.
            if (!m_output.json() && !message.isEmpty())
                m_output.result({}, message);
            finish(Success);
            break;
        case Request::FreeId: {
            const QString id = qs(result.value);
            m_output.result({{QStringLiteral("contadorId"), id}}, id);
            finish(Success);
            break;
        }
        case Request::Connect:
            break; // a connection tells only of its failure
        }
    }

    // A result in the form the output prints; only that form is made.
    template <class Json, class Line> void print(Json json, Line line)
    {
        if (m_output.json())
            m_output.result(json(), {});
        else
            m_output.result({}, line());
    }

    bool listing() const { return !m_done && (m_request.kind == Kind::DevicesList || m_relisting); }
    // The records of the download are kept: a backup's, a diff's, a restore's verification.
    bool collecting() const
    {
        return m_request.kind == Kind::DevicesBackup || m_request.kind == Kind::DevicesDiff ||
               m_request.kind == Kind::DevicesRestore;
    }

    // Called once the download has succeeded, so a reading that broke off never writes a file. The
    // exit code is returned to ended(), which passes it to finish().
    int saveBackup()
    {
        const backup::Backup copy{m_central, QDateTime::currentDateTime(), m_downloaded};
        if (const std::optional<QString> problem = backup::saveBackup(m_request.file, copy)) {
            m_output.failure(*problem);
            return Failure;
        }
        const qint64 count = qint64(m_downloaded.size());
        const QString text =
            QStringLiteral("Cópia salva: %1 dispositivos em %2").arg(count).arg(m_request.file);
        m_output.result({{QStringLiteral("mensagem"), text},
                         {QStringLiteral("quantidade"), count},
                         {QStringLiteral("arquivo"), m_request.file}},
                        text);
        return Success;
    }

    // The exit code tells whether the two sides match. With one record missing from the central
    // and 200 equal, it prints one "Só no arquivo" line and "Iguais: 200", and returns Failure.
    int printDifferences()
    {
        const backup::Differences d = backup::compare(m_request.records, m_downloaded);
        const auto side = [this](const std::vector<std::string>& records, const QString& where,
                                 const QString& caption) {
            for (const std::string& record : records)
                m_output.result(
                    {{QStringLiteral("registro"), qs(record)}, {QStringLiteral("onde"), where}},
                    caption + qs(record));
        };
        side(d.onlyInFile, QStringLiteral("arquivo"), QStringLiteral("Só no arquivo: "));
        side(d.onlyInCentral, QStringLiteral("central"), QStringLiteral("Só na central: "));
        m_output.result({{QStringLiteral("iguais"), qint64(d.same)}},
                        QStringLiteral("Iguais: %1").arg(d.same));
        return d.onlyInFile.empty() && d.onlyInCentral.empty() ? Success : Failure;
    }

    // --- Restore --------------------------------------------------------------------------

    void startRestore()
    {
        // The restore drives itself through three callbacks: the first sends a record and hands
        // its completion straight back to the restore, the second prints that record's outcome,
        // the third closes the run or starts the verification. They capture this, and m_restore is
        // a member, so it stays alive while they run.
        m_restore = std::make_unique<backup::Restore>(
            m_request.records,
            [this](const std::string& record, connection::Completion done) {
                m_host.session().registerDevice(record, std::move(done), connection::Boxes::Quiet);
            },
            [this](const std::string& record, backup::Outcome outcome, const std::string& message) {
                printRestored(record, outcome, message);
            },
            [this](const backup::Summary& summary) { restoreEnded(summary); });
        m_restore->start();
    }

    void printRestored(const std::string& record, backup::Outcome outcome,
                       const std::string& message)
    {
        // Indexed by the value of the outcome, so the order here must follow the enumerators of
        // backup::Outcome. A new enumerator needs its text in the same place.
        static const QString kResults[] = {QStringLiteral("restaurado"),
                                           QStringLiteral("existente"), QStringLiteral("falhou")};
        const QString result = kResults[int(outcome)];
        m_output.result({{QStringLiteral("registro"), qs(record)},
                         {QStringLiteral("resultado"), result},
                         {QStringLiteral("mensagem"),
                          message.empty() ? QJsonValue(QJsonValue::Null) : qs(message)}},
                        qs(record) + QStringLiteral(": ") +
                            (message.empty() ? result : qs(message)));
        m_output.progress(qint64(m_restore->done()), qint64(m_restore->total()));
    }

    void restoreEnded(const backup::Summary& summary)
    {
        m_output.endProgress();
        // Kept for printMissing(), which runs after the list has been read again and needs to know
        // how the sending itself went.
        m_restored = summary;
        QJsonObject object{{QStringLiteral("restaurados"), qint64(summary.restored)},
                           {QStringLiteral("existentes"), qint64(summary.existing)},
                           {QStringLiteral("falhas"), qint64(summary.failed)},
                           {QStringLiteral("naoEnviados"), qint64(summary.notSent)}};
        QString text = QStringLiteral("Restaurados: %1; já existentes: %2; falhas: %3; "
                                      "não enviados: %4")
                           .arg(summary.restored)
                           .arg(summary.existing)
                           .arg(summary.failed)
                           .arg(summary.notSent);
        // These IDs appear as an array in the JSON and as a second line in the text. With none,
        // both the key and the line are left out.
        if (!summary.relink.empty()) {
            QStringList ids;
            for (const std::string& id : summary.relink)
                ids << qs(id);
            object.insert(QStringLiteral("vincularDigitais"), QJsonArray::fromStringList(ids));
            text +=
                QStringLiteral("\nVincular digitais novamente: ") + ids.join(QStringLiteral(", "));
        }
        if (m_output.json())
            m_output.result(object, {});
        else
            for (const QString& line : text.split(u'\n'))
                m_output.result({}, line);
        // Only a restore that sent every record is checked: one that stopped says already
        // what it did not send.
        if (!m_request.verify || summary.ending != backup::Ending::Completed || m_done) {
            finish(summary.clean() ? Success : Failure);
            return;
        }
        // The run goes on from here: appendDevice() collects the records, and the ReadDevices
        // result leads to printMissing(), which picks the exit code.
        m_host.session().readDevices(ends(), connection::Boxes::Quiet);
    }

    // Records found only in the central are ignored, since a restore adds to what is there.
    // Success needs both a clean sending and nothing missing: one record that failed to send gives
    // Failure even if the list turns out to hold it.
    int printMissing()
    {
        const backup::Differences d = backup::compare(m_request.records, m_downloaded);
        for (const std::string& record : d.onlyInFile)
            m_output.result(
                {{QStringLiteral("registro"), qs(record)}, {QStringLiteral("ausente"), true}},
                QStringLiteral("Ausente: ") + qs(record));
        return m_restored.clean() && d.onlyInFile.empty() ? Success : Failure;
    }

    // Reached from setConnected(), so the link is up for every request sent here. Apart from a
    // restore, which has its own completions, each request reports to ended().
    void startRequest()
    {
        connection::Session& session = m_host.session();
        switch (m_request.kind) {
        case Kind::ReadClock:
            session.readClock(ends());
            break;
        case Kind::SetClock:
            session.sendClock(ends());
            break;
        case Kind::Relay:
            session.fireRelay(m_request.receiverIndex, m_request.canIndex, m_request.relay,
                              m_request.generateEvent, ends());
            break;
        case Kind::RemoteMode:
            session.remoteMode(ends());
            break;
        case Kind::UpdateReceivers:
            session.updateReceivers(ends());
            break;
        case Kind::DevicesList:
            session.readDevices(ends());
            break;
        case Kind::DevicesDelete:
            session.deleteDevice(m_request.record, ends());
            break;
        case Kind::DevicesRegister:
            session.registerDevice(m_request.record, ends());
            break;
        case Kind::FreeId:
            session.requestFreeId(ends());
            break;
        case Kind::Link:
            session.linkFingerprints(m_request.id, ends());
            break;
        case Kind::DevicesBackup:
        case Kind::DevicesDiff:
            session.readDevices(ends());
            break;
        case Kind::DevicesRestore:
            startRestore();
            break;
        case Kind::Events:
        case Kind::WatchPresented:
            // A listener sends nothing. Its seconds run from the moment of connection, so time
            // spent connecting is not taken from them. With neither seconds nor a count, it goes
            // on until a stop signal or the loss of the link.
            if (m_request.seconds)
                QTimer::singleShot(std::chrono::seconds(*m_request.seconds), &m_loop,
                                   [this] { finish(Success); });
            break;
        }
    }

    void countReport()
    {
        // With no count the test stops at its first half and the listener has no limit. With a
        // count of 3, the third report makes 3 >= 3 and ends the run.
        if (m_request.count && ++m_reports >= *m_request.count)
            finish(Success);
    }

    // Closing the session too early could cut off a command that gets no answer. With nothing left
    // to write there may be no further drained signal to wait for, so the run ends at once;
    // otherwise the flag leaves the end to the handler set in the constructor.
    void finishWhenDrained()
    {
        if (m_host.link().bytesToWrite() == 0)
            finish(Success);
        else
            m_finishWhenDrained = true;
    }

    // What waits goes to the journal; a journal that failed makes the run a failure, said
    // once, with how many printed reports it does not hold.
    void keepJournal()
    {
        if (!m_journaled)
            return;
        std::string reason = m_journalProblem;
        // Holds when the journal never opened: nothing was kept, so each printed report is lost.
        // With a feed, the number is replaced below by what it dropped plus what still waits.
        std::uint64_t lost = std::uint64_t(m_printed);
        if (m_feed) {
            // The flush comes before the failure is read, because writing what waits can itself
            // fail.
            m_feed->flush();
            if (!m_feed->failure())
                return;
            reason = *m_feed->failure();
            lost = m_feed->dropped() + m_feed->waiting();
        }
        QString text = journalUnavailable(reason, m_journalPath);
        // With nothing lost the reason stands alone. One report has its singular text, and 3 give
        // "; 3 relatórios não guardados".
        if (lost == 1)
            text += QStringLiteral("; 1 relatório não guardado");
        else if (lost > 1)
            text += QStringLiteral("; %1 relatórios não guardados").arg(lost);
        m_output.failure(text);
        // Set directly, because finish() ignores a second call and the run has already ended. It
        // overrides the Success of a listener that printed everything it was asked for.
        m_code = Failure;
    }

    // The first call wins: a stop signal, a timer, a count and a result may all try to end the
    // same run. It does not stop the caller, so code after it still runs.
    void finish(int code)
    {
        if (m_done)
            return;
        m_done = true;
        m_code = code;
        m_loop.quit();
    }

    // A reference, not a copy: the request must outlive the run, as it does in runOnline().
    const OnlineRequest& m_request;
    Output& m_output;
    const QString m_central;
    // Declared above m_host and so destroyed after it; the drained connection and the timers use
    // it as their context.
    QEventLoop m_loop;
    // Must stay above m_host, whose initializer dereferences it.
    std::unique_ptr<matcher::Matcher> m_matcher{matcher::openMatcher()};
    ConsoleTrace m_trace;
    connection::SessionHost m_host;
    Unseen m_unseen;
    // Declared below m_unseen, which it is given, so the feed is destroyed first.
    std::unique_ptr<journal::JournalFeed> m_feed;
    bool m_journaled;
    QString m_journalPath;
    std::string m_journalProblem;
    qint64 m_printed = 0;
    int m_reports = 0;
    bool m_relisting = false;
    // The download: the count announced, the records read so far, those kept.
    int m_announced = 0;
    qint64 m_read = 0;
    std::vector<std::string> m_downloaded;
    std::unique_ptr<backup::Restore> m_restore;
    backup::Summary m_restored;
    bool m_finishWhenDrained = false;
    bool m_done = false;
    // Failure until finish() says otherwise.
    int m_code = Failure;
};

} // namespace

int runOnline(const QString& host, const QString& port, const OnlineRequest& request,
              Output& output, EventJournal journal)
{
    // The central as the window names it: the port as the session reads it ("09000" is
    // 9000).
    const std::optional<std::uint16_t> number = connection::parsePort(port.toStdString());
    // This form names the central in the journal and in a backup. A port that cannot be parsed
    // stays as typed, and the session is given the original text either way.
    const QString central = host + u':' + (number ? QString::number(*number) : port);
    ConsoleRun run(request, output, std::move(journal), central.toStdString());
    return run.exec(host, port);
}

} // namespace brevast::cli
