#include "cli/journal_verb.h"
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "journal/qt/journal_feed.h"
#include "verbs.h"

namespace brevast::cli {

namespace {

namespace j = journal;

// The journal's own view of the reports: the console has printed them already.
class Unseen : public connection::EventView {
public:
    void showEvent(const protocol::EventTexts&, std::span<const std::uint8_t>) override {}
};

// Each report as it arrives, kept in the journal once printed.
class EventPrinter : public connection::EventView {
public:
    OnlineRun* run = nullptr;
    ReportCount* count = nullptr;
    std::unique_ptr<j::JournalFeed> feed;
    qint64 printed = 0;

    void showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report) override
    {
        if (run->finished())
            return;
        Output& out = run->output();
        if (out.json())
            out.result(eventJson(texts), {});
        else
            out.result({}, eventLine(texts));
        // Only what was printed is kept: reports after the count, in the same read, are not.
        if (feed)
            feed->showEvent(texts, report);
        ++printed;
        count->counted();
    }
};

} // namespace

int eventsVerb(const Context& context)
{
    const Listening listening =
        listeningOptions(context, "events [--count N] [--seconds S] [--journal PATH]");
    // --journal: where the printed reports are kept.
    const bool journaled = context.parser.isSet(context.options.journal);
    QString path;
    std::string problem;
    Unseen unseen;
    EventPrinter printer;
    if (journaled) {
        path = journalPath(context);
        j::Journal::Opened opened = j::Journal::openForWriting(j::fileNameBytes(path));
        // Somebody else's file, or a later Brevast's, is never written: refused before
        // connecting. A path that cannot be written fails the run at its end instead, after
        // every report has been printed.
        if (opened.problem == j::Problem::Foreign || opened.problem == j::Problem::NewerSchema)
            usage(journalUnavailable(opened.reason, path));
        if (opened.journal)
            printer.feed = std::make_unique<j::JournalFeed>(unseen, std::move(opened.journal));
        problem = opened.reason;
    }

    connection::Views listeners;
    listeners.events = &printer;
    OnlineRun run(context, listeners);
    ReportCount count(run, listening);
    printer.run = &run;
    printer.count = &count;
    if (printer.feed)
        printer.feed->setCentral(run.central().toStdString());
    int code = run.exec([&] { count.start(); });
    if (!journaled)
        return code;

    // What waits goes to the journal; a journal that lacks printed reports at the end makes
    // the run a failure, said once, with how many (one that failed and recovered does not).
    std::uint64_t lost = std::uint64_t(printer.printed);
    if (printer.feed) {
        printer.feed->flush();
        const std::optional<j::JournalFeed::Shortfall> shortfall = printer.feed->shortfall();
        if (!shortfall)
            return code;
        problem = shortfall->reason;
        lost = shortfall->reports;
    }
    QString text = journalUnavailable(problem, path);
    if (lost > 0)
        text += QStringLiteral("; ") + j::unstoredText(lost);
    run.output().failure(text);
    return Failure;
}

} // namespace brevast::cli
