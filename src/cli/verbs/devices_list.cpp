/*
 * Prints the device list while it is read and, with --xlsx, writes it to a workbook at the end.
 * The ListPrinter is the run's device listener and also finishes the run.
 */
#include "devices.h"

namespace brevast::cli {

int devicesListVerb(const Context& context)
{
    expectArguments(context, 0, "devices list [--xlsx FILE [--force]]");
    const Options& o = context.options;
    refuseOptions(context, o.registration()
                               << o.yes << o.out << o.in << o.noVerify << o.dryRun << o.report);
    ListPrinter printer;
    printer.xlsx = outputFile(context, o.xlsx);
    connection::Views listeners;
    listeners.devices = &printer;
    OnlineRun run(context, listeners);
    printer.run = &run;
    // A line per record, thousands of them.
    run.output().setBatched(true);
    return run.exec([&] {
        // Turned on before the request goes out, so the count and the first records are not
        // missed.
        printer.listen();
        run.session().readDevices(
            run.ends([&](const connection::Result& result) { printer.finished(result); }));
    });
}

} // namespace brevast::cli
