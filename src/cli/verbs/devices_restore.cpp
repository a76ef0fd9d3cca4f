/*
 * Sends the records of a backup file through a RestoreJob, which also checks the result unless
 * --no-verify is given. The first callback prints each record's outcome as the job reports it; the
 * second prints the summary and finishes the run. The file and --yes are both checked before the
 * run is created.
 */
#include "cli/json_texts.h"
#include "devices.h"
#include "jobs/restore.h"
#include "jobs/summary_texts.h"

#include <QJsonArray>

namespace brevast::cli {

namespace {

// One record sent and answered: its line, and the bar.
void printRegistered(Output& out, const jobs::Registered& r)
{
    // Indexed by the numeric value of the outcome: 0 gives "restaurado", 2 gives "falhou". The
    // order has to follow that enum, and a new outcome needs an entry here.
    static const QString kResults[] = {QStringLiteral("restaurado"), QStringLiteral("existente"),
                                       QStringLiteral("falhou")};
    const QString result = kResults[int(r.outcome)];
    // An empty message becomes null in JSON, while the text line shows the result word in its
    // place.
    out.result({{QStringLiteral("registro"), qs(r.record)},
                {QStringLiteral("resultado"), result},
                {QStringLiteral("mensagem"),
                 r.message.empty() ? QJsonValue(QJsonValue::Null) : qs(r.message)}},
               qs(r.record) + QStringLiteral(": ") + (r.message.empty() ? result : qs(r.message)));
}

// The counts, the IDs to link again, and what the check found missing.
void printSummary(Output& out, const jobs::RestoreSummary& summary)
{
    const jobs::RegisterSummary& s = summary.registered;
    if (out.json()) {
        QJsonObject object{{QStringLiteral("restaurados"), qint64(s.registered)},
                           {QStringLiteral("existentes"), qint64(s.existing)},
                           {QStringLiteral("falhas"), qint64(s.failed)},
                           {QStringLiteral("naoEnviados"), qint64(s.notSent)}};
        // This key is left out when there is nothing to link again, unlike the counts, which are
        // written even when zero.
        if (!s.relink.empty()) {
            QJsonArray ids;
            for (const std::string& id : s.relink)
                ids << qs(id);
            object.insert(QStringLiteral("vincularDigitais"), ids);
        }
        out.result(object, {});
    } else {
        out.result({}, qs(jobs::restoreCountsText(s, jobs::Numbers::Plain)));
        if (const std::string relink = jobs::relinkText(s); !relink.empty())
            out.result({}, qs(relink));
    }
    // Both output forms go through this part, so a JSON reader gets missing records as objects
    // after the one with the counts.
    const jobs::Verification& v = summary.verification;
    for (const std::string& record : v.missing)
        out.result({{QStringLiteral("registro"), qs(record)}, {QStringLiteral("ausente"), true}},
                   qs(jobs::missingText(record)));
    // Each state is named and there is no default, which lets a compiler warn when a new state is
    // not handled.
    switch (v.state) {
    case jobs::Verification::State::Unfinished:
        // The reading's own end (kNoAnswer, kConnectionLost).
        if (!v.read.result.message.empty())
            out.failure(qs(v.read.result.message));
        break;
    case jobs::Verification::State::Read:
        // A reading that ended can still have a mismatch, which is told as a failure; without one,
        // the missing records above are the whole finding.
        if (v.read.mismatch)
            out.failure(qs(jobs::verificationProblemText(v)));
        break;
    // These states add no message of their own.
    case jobs::Verification::State::NotAsked:
    case jobs::Verification::State::NoLink:
    case jobs::Verification::State::Stopped:
        break;
    }
}

} // namespace

int devicesRestoreVerb(const Context& context)
{
    expectArguments(context, 0, "devices restore --in FILE --yes [--no-verify]");
    const Options& o = context.options;
    refuseOptions(context, o.registration() << o.out << o.force << o.dryRun << o.report << o.xlsx);
    // Loaded before --yes is tested, so a faulty file is refused first, even when the confirmation
    // is missing too.
    std::vector<std::string> records = backupRecords(context);
    if (!context.parser.isSet(o.yes))
        usage(QStringLiteral("Use --yes para confirmar a restauração; nada foi enviado."));
    const bool verify = !context.parser.isSet(o.noVerify);

    OnlineRun run(context);
    ProgressBar bar(run.output());
    jobs::RestoreJob job(
        run.session(), std::move(records), verify,
        [&](const jobs::Registered& registered) { printRegistered(run.output(), registered); },
        [&](const jobs::RestoreSummary& summary) {
            run.output().endProgress();
            printSummary(run.output(), summary);
            // The exit code rests on clean() alone; what printSummary() prints does not change it.
            run.finish(summary.clean() ? Success : Failure);
        },
        &bar);
    // As "Cancelar" does; a second signal ends the check that follows.
    return run.execJob(job);
}

} // namespace brevast::cli
