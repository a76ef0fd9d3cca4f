/*
 * Reads the device list through a BackupJob and saves it to the --out file. The job passes the
 * list to the first callback, which saves it, and a summary to the second, which prints the
 * outcome and finishes the run. Options and output path are settled before the run is created.
 */
#include "backup/backup_file.h"
#include "cli/json_texts.h"
#include "devices.h"
#include "jobs/backup.h"
#include "jobs/summary_texts.h"

namespace brevast::cli {

int devicesBackupVerb(const Context& context)
{
    expectArguments(context, 0, "devices backup --out FILE [--force]");
    const Options& o = context.options;
    refuseOptions(context, o.registration()
                               << o.yes << o.in << o.noVerify << o.dryRun << o.report << o.xlsx);
    if (context.parser.value(o.out).isEmpty())
        usage(QStringLiteral("Falta --out FILE."));
    const QString file = outputFile(context, o.out);

    OnlineRun run(context);
    ProgressBar bar(run.output());
    jobs::BackupJob job(
        run.session(),
        [&](const connection::DeviceList& list) {
            return backup::saveReadNow(file, run.central(), list.records);
        },
        [&](const jobs::BackupSummary& summary) {
            // A run that has already ended gets no second outcome.
            if (run.finished())
                return;
            Output& out = run.output();
            out.endProgress();
            // A failed reading is told first, with its own result; only a list that was read can
            // have a saving problem.
            if (!summary.download.read()) {
                run.fail(summary.download.result);
                return;
            }
            if (!summary.saved()) {
                // Without a problem text from the save, the wording is derived from the summary.
                out.failure(summary.saveProblem ? qs(*summary.saveProblem)
                                                : qs(jobs::backupNotSavedText(summary)));
                run.finish(Failure);
                return;
            }
            const qint64 count = qint64(summary.count());
            const QString text =
                qs(jobs::backupSavedText(summary.count(), utf8(file), jobs::Numbers::Plain));
            out.result({{QStringLiteral("mensagem"), text},
                        {QStringLiteral("quantidade"), count},
                        {QStringLiteral("arquivo"), file}},
                       text);
            run.finish(Success);
        },
        &bar);
    // The callbacks refer to locals of this function, which stay alive until exec() returns.
    return run.exec([&] { job.start(); });
}

} // namespace brevast::cli
