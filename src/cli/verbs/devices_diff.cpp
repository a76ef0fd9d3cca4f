/*
 * Compares the records of a backup file with the list read from the central. It prints the records
 * found only in the file, then those found only in the central, then how many are equal.
 */
#include "cli/json_texts.h"
#include "devices.h"
#include "jobs/diff.h"
#include "jobs/summary_texts.h"

namespace brevast::cli {

int devicesDiffVerb(const Context& context)
{
    expectArguments(context, 0, "devices diff --in FILE");
    const Options& o = context.options;
    refuseOptions(context, o.registration() << o.yes << o.out << o.force << o.noVerify << o.dryRun
                                            << o.report << o.xlsx);
    // Loaded before the run is created, so a refused file ends the verb without connecting.
    std::vector<std::string> records = backupRecords(context);

    OnlineRun run(context);
    jobs::DiffJob job(run.session(), std::move(records), [&](const jobs::DiffSummary& summary) {
        if (run.finished())
            return;
        Output& out = run.output();
        if (!summary.download.read()) {
            run.fail(summary.download.result);
            return;
        }
        // A list that was read but has a mismatch ends here, before any difference is printed.
        if (summary.download.mismatch) {
            out.failure(qs(jobs::diffNotDoneText(*summary.download.mismatch)));
            run.finish(Failure);
            return;
        }
        const jobs::Differences& d = summary.differences;
        // One loop serves both sides, with the wording passed as a function pointer. Its records
        // parameter hides the outer vector, which has been moved into the job.
        const auto side = [&](const std::vector<std::string>& records, const QString& where,
                              std::string (*text)(const std::string&)) {
            for (const std::string& record : records)
                out.result(
                    {{QStringLiteral("registro"), qs(record)}, {QStringLiteral("onde"), where}},
                    qs(text(record)));
        };
        side(d.onlyInFile, QStringLiteral("arquivo"), jobs::onlyInFileText);
        side(d.onlyInCentral, QStringLiteral("central"), jobs::onlyInCentralText);
        out.result({{QStringLiteral("iguais"), qint64(d.same)}}, qs(jobs::sameText(d.same)));
        // A difference gives Failure even though the comparison worked, so a script can test the
        // exit code.
        run.finish(summary.same() ? Success : Failure);
    });
    return run.exec([&] { job.start(); });
}

} // namespace brevast::cli
