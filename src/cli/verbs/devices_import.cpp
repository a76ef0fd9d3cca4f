/*
 * Registers the devices of a spreadsheet, and writes the template for such a sheet. An import goes
 * through stages that can each end it: options, reading the sheet, checking its rows, then either
 * a dry-run listing or an ImportJob that sends the records. Only that job needs an online run.
 * Rows and records keep the same order, so an index from the job leads back to a sheet line.
 */
#include "cli/json_texts.h"
#include "devices.h"
#include "import/rows.h"
#include "import/sheet.h"
#include "import/sheet_file.h"
#include "jobs/import.h"
#include "jobs/summary_texts.h"

#include <QJsonArray>

namespace brevast::cli {

namespace {

QString lineText(int line)
{
    return QStringLiteral("linha %1: ").arg(line);
}

// The counts, and the fingerprint IDs to link at the reader.
void printSummary(Output& out, const jobs::RegisterSummary& s)
{
    if (out.json()) {
        QJsonObject object{{QStringLiteral("cadastrados"), qint64(s.registered)},
                           {QStringLiteral("existentes"), qint64(s.existing)},
                           {QStringLiteral("falhas"), qint64(s.failed)},
                           {QStringLiteral("naoEnviados"), qint64(s.notSent)}};
        QJsonArray ids;
        for (const std::string& id : s.relink)
            ids << qs(id);
        // Inserted even when there are no IDs, so a JSON reader finds the key in every import
        // summary.
        object.insert(QStringLiteral("vincularDigitais"), ids);
        out.result(object, {});
        return;
    }
    out.result({}, qs(jobs::importCountsText(s, jobs::Numbers::Plain)));
    // An empty text means there is nothing to link, and no line is printed.
    if (const std::string relink = jobs::relinkText(s); !relink.empty())
        out.result({}, qs(relink));
}

} // namespace

int devicesImportVerb(const Context& context)
{
    expectArguments(context, 0, "devices import --in FILE [--dry-run] [--yes] [--report FILE]");
    const Options& o = context.options;
    refuseOptions(context, o.registration() << o.out << o.noVerify << o.xlsx);
    const QString path = context.parser.value(o.in);
    if (path.isEmpty())
        usage(QStringLiteral("Falta --in FILE."));
    // A dry run sends nothing, so there is nothing to report.
    if (context.parser.isSet(o.dryRun) && context.parser.isSet(o.report))
        usage(QStringLiteral("A opção --report não se aplica a devices import --dry-run."));
    // Settled before anything is sent; an empty path later means that no report is written.
    const QString reportPath = outputFile(context, o.report);

    const import::SheetRead read = import::readSheetFile(path);
    if (!read.table)
        usage(QStringLiteral("Planilha recusada: %1; nada foi enviado.").arg(read.problem));
    const import::Checked checked = import::checkTable(*read.table);
    // A problem here refuses the sheet as a whole, while faults of single rows are listed further
    // down.
    if (!checked.problem.empty())
        usage(QStringLiteral("Planilha recusada: %1; nada foi enviado.").arg(qs(checked.problem)));
    Output& out = context.output;
    // Ignored columns are only announced; the import goes on without them.
    if (!checked.header.ignored.empty()) {
        QStringList names;
        for (const std::string& name : checked.header.ignored)
            names << qs(name);
        out.failure(QStringLiteral("Colunas ignoradas: ") + names.join(QStringLiteral(", ")));
    }
    // One bad row stops the whole import. Each bad row is listed with its line and reason, so the
    // user can correct them together before trying again.
    if (!checked.ok()) {
        for (const import::CheckedRow& row : checked.rows) {
            if (row.bad())
                out.result({{QStringLiteral("linha"), row.line},
                            {QStringLiteral("motivo"), qs(row.reason)}},
                           lineText(row.line) + qs(row.reason));
        }
        return BadInput;
    }

    // One record per row, in row order. The job's callback uses r.index on checked.rows, so
    // leaving a row out here would give later results the wrong line.
    std::vector<std::string> records;
    records.reserve(checked.rows.size());
    for (const import::CheckedRow& row : checked.rows)
        records.push_back(row.record);
    const qint64 count = qint64(records.size());
    // The dry run ends before --yes is looked at and before a run exists, so it needs neither
    // confirmation nor a connection.
    if (context.parser.isSet(o.dryRun)) {
        for (const import::CheckedRow& row : checked.rows) {
            QJsonObject object = recordJson(row.record);
            object.insert(QStringLiteral("linha"), row.line);
            out.result(object, lineText(row.line) + recordLine(row.record));
        }
        out.result({{QStringLiteral("quantidade"), count}},
                   QStringLiteral("Dispositivos a cadastrar: %1").arg(count));
        return Success;
    }
    // Asked only after the sheet has passed its checks, so the text can say how many devices would
    // be registered.
    if (!context.parser.isSet(o.yes))
        usage(QStringLiteral("Use --yes para cadastrar %1 dispositivos.").arg(count));

    OnlineRun run(context);
    ProgressBar bar(run.output());
    jobs::ImportJob job(
        run.session(), std::move(records),
        [&](const jobs::Registered& r) {
            // This word is a field of its own in JSON; in text it stands in only when the answer
            // brought no message.
            const QString result = qs(std::string(jobs::resultWord(jobs::resultOf(r.outcome))));
            const int line = checked.rows[r.index].line;
            run.output().result(
                {{QStringLiteral("linha"), line},
                 {QStringLiteral("registro"), qs(r.record)},
                 {QStringLiteral("resultado"), result},
                 {QStringLiteral("mensagem"),
                  r.message.empty() ? QJsonValue(QJsonValue::Null) : qs(r.message)}},
                lineText(line) + qs(r.record) + QStringLiteral(": ") +
                    (r.message.empty() ? result : qs(r.message)));
        },
        [&](const jobs::ImportSummary& summary) {
            run.output().endProgress();
            printSummary(run.output(), summary.registered);
            // The report is written after failures too. One that cannot be written turns even a
            // clean import into Failure, which is why the run is finished only after this step.
            int code = summary.clean() ? Success : Failure;
            if (!reportPath.isEmpty()) {
                if (const std::optional<QString> problem = import::writeSheetFile(
                        reportPath, import::reportTable(*read.table, checked, summary.rows))) {
                    run.output().failure(*problem);
                    code = Failure;
                }
            }
            run.finish(code);
        },
        &bar);
    // As a restore: SIGINT stops after the row in flight.
    return run.execJob(job);
}

// Needs no online run: the table and its choices go straight to the file, and a problem in writing
// them is the only Failure.
int devicesTemplateVerb(const Context& context)
{
    expectArguments(context, 0, "devices template --out FILE [--force]");
    const Options& o = context.options;
    refuseOptions(context, o.registration()
                               << o.in << o.noVerify << o.yes << o.report << o.dryRun << o.xlsx);
    if (!context.parser.isSet(o.out))
        usage(QStringLiteral("Falta --out FILE."));
    const QString file = outputFile(context, o.out);
    if (const std::optional<QString> problem =
            import::writeSheetFile(file, import::templateTable(), import::templateChoices())) {
        context.output.failure(*problem);
        return Failure;
    }
    return Success;
}

} // namespace brevast::cli
