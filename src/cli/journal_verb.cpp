#include "journal_verb.h"

#include "cli.h"
#include "journal/qt/journal_feed.h"
#include "json_texts.h"
#include "text/csv.h"
#include "text/plain.h"
#include "text/times.h"
#include "text/xlsx.h"
#include "trace/trace_format.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace brevast::cli {

namespace j = journal;

namespace {

// Reports read from the file at a time: a listing of a million never holds them all.
constexpr std::int64_t kPage = 1000;

QString receivedText(std::int64_t utcMs)
{
    return text::isoLocal(utcMs);
}

QStringList header()
{
    return QStringList{QStringLiteral("recebidoEm"), QStringLiteral("central")} + eventKeys();
}

// A report's fields under header(), control characters written as \xNN.
QStringList entryFields(const j::Entry& entry)
{
    QStringList fields;
    for (const QString& text : QStringList{receivedText(entry.receivedUtcMs), qs(entry.central)} +
                                   eventTexts(entry.texts))
        fields << text::escapeControls(text);
    return fields;
}

void printEntry(const j::Entry& entry, ListFormat format, Output& output)
{
    const QString received = receivedText(entry.receivedUtcMs);
    const QString central = qs(entry.central);
    switch (format) {
    case ListFormat::Json: {
        QJsonObject object = eventJson(entry.texts);
        object.insert(QStringLiteral("recebidoEm"), received);
        object.insert(QStringLiteral("central"), central);
        output.result(object, {});
        break;
    }
    case ListFormat::Text:
        output.result({}, received + QStringLiteral(" | ") + central + QStringLiteral(" | ") +
                              eventLine(entry.texts));
        break;
    case ListFormat::Csv:
        output.verbatim(QString::fromUtf8(text::csvLine(entryFields(entry), u',')));
        break;
    case ListFormat::Xlsx:
        break;
    }
}

// The id of the oldest of the newest `newest` matching reports, and how many there are.
struct Newest {
    std::optional<std::int64_t> oldestId;
    std::int64_t count = 0;
};

Newest findNewest(const j::Journal& journal, const j::Filter& filter, std::int64_t newest)
{
    Newest found;
    std::optional<std::int64_t> after;
    while (found.count < newest) {
        const std::int64_t asked = std::min(kPage, newest - found.count);
        const std::vector<j::Entry> page =
            journal.query(filter, j::Journal::Order::NewestFirst, std::size_t(asked), after);
        if (page.empty() || journal.failure())
            break;
        found.count += std::int64_t(page.size());
        found.oldestId = after = page.back().id;
        if (std::int64_t(page.size()) < asked)
            break;
    }
    return found;
}

} // namespace

std::optional<std::int64_t> parseDateTime(const QString& text, Bound bound)
{
    // A date alone is exactly YYYY-MM-DD; Qt would also read a date off the front of a
    // longer text.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        const QDateTime at = bound == Bound::Start ? date.startOfDay() : date.endOfDay();
        return at.toMSecsSinceEpoch();
    }
    const QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        return std::nullopt;
    if (bound == Bound::Start)
        return at.toMSecsSinceEpoch();
    // Up to the end of the last unit given: "16:30" means the whole minute.
    static const QRegularExpression time(QStringLiteral(R"([T ]\d\d:\d\d(:\d\d)?([.,]\d)?)"));
    const QRegularExpressionMatch given = time.match(text);
    const std::int64_t rest = given.hasCaptured(2) ? 0 : given.hasCaptured(1) ? 999 : 59999;
    return at.toMSecsSinceEpoch() + rest;
}

QString journalUnavailable(const std::string& reason, const QString& path)
{
    QString text = j::unavailableText(qs(reason));
    if (!text.contains(path))
        text += QStringLiteral("; arquivo: %1").arg(path);
    return text;
}

int listJournal(const QString& path, const j::Filter& filter, std::optional<std::int64_t> newest,
                ListFormat format, Output& output, const QString& xlsx)
{
    const j::Journal::Opened opened = j::Journal::openForReading(j::fileNameBytes(path));
    if (!opened.journal) {
        output.failure(journalUnavailable(opened.reason, path));
        return Failure;
    }
    const j::Journal& journal = *opened.journal;
    output.setBatched(true);
    if (format == ListFormat::Csv)
        output.verbatim(header().join(u',') + QStringLiteral("\r\n"));
    // --xlsx: the selected reports go to the file, written once all were read.
    text::Table sheet;
    sheet.rows.push_back({1, text::cellsOf(header())});

    // Oldest first from the first report to print; with a limit, that is the oldest of the
    // newest ones, and no more than they are printed (a writer may add reports meanwhile).
    std::optional<std::int64_t> after;
    std::int64_t remaining = INT64_MAX;
    // A file that opens may still fail to be read (damaged, locked too long).
    const auto unreadable = [&] {
        if (!journal.failure())
            return false;
        output.flush();
        output.failure(journalUnavailable(*journal.failure(), path));
        return true;
    };
    if (newest) {
        const Newest found = findNewest(journal, filter, *newest);
        if (unreadable())
            return Failure;
        // None: nothing to print, and an --xlsx file of the header alone.
        remaining = found.oldestId ? found.count : 0;
        if (found.oldestId)
            after = *found.oldestId - 1;
    }
    while (remaining > 0) {
        const std::int64_t asked = std::min(kPage, remaining);
        const std::vector<j::Entry> page =
            journal.query(filter, j::Journal::Order::OldestFirst, std::size_t(asked), after);
        if (unreadable())
            return Failure;
        for (const j::Entry& entry : page) {
            if (format == ListFormat::Xlsx)
                sheet.rows.push_back(
                    {int(sheet.rows.size()) + 1, text::cellsOf(entryFields(entry))});
            else
                printEntry(entry, format, output);
        }
        if (std::int64_t(page.size()) < asked)
            break;
        remaining -= asked;
        after = page.back().id;
    }
    output.flush();
    if (format == ListFormat::Xlsx) {
        if (const std::optional<QString> problem = text::writeXlsx(xlsx, sheet)) {
            output.failure(*problem);
            return Failure;
        }
    }
    return Success;
}

int deleteFromJournal(const QString& path, std::int64_t beforeUtcMs, Output& output)
{
    // Whether it is a journal at all is asked without the right to change it: writing
    // would make an empty file a journal, and a missing one too.
    {
        const j::Journal::Opened checked = j::Journal::openForReading(j::fileNameBytes(path));
        if (!checked.journal) {
            output.failure(journalUnavailable(checked.reason, path));
            return Failure;
        }
    }
    const j::Journal::Opened opened = j::Journal::openForWriting(j::fileNameBytes(path));
    if (!opened.journal) {
        output.failure(journalUnavailable(opened.reason, path));
        return Failure;
    }
    const std::int64_t removed = opened.journal->deleteBefore(beforeUtcMs);
    if (const auto& failure = opened.journal->failure()) {
        output.failure(journalUnavailable(*failure, path));
        return Failure;
    }
    output.result({{QStringLiteral("removidos"), qint64(removed)}},
                  QStringLiteral("Removidos: %1").arg(removed));
    return Success;
}

} // namespace brevast::cli
