#include "devices.h"

namespace brevast::cli {

int devicesListVerb(const Context& context)
{
    expectArguments(context, 0, "devices list");
    refuseOptions(context, context.options.registration()
                               << context.options.yes << fileOptions(context.options));
    ListPrinter printer;
    connection::Views listeners;
    listeners.devices = &printer;
    OnlineRun run(context, listeners);
    printer.run = &run;
    // A line per record, thousands of them.
    run.output().setBatched(true);
    return run.exec([&] {
        printer.listen();
        run.session().readDevices(
            run.ends([&](const connection::Result& result) { printer.finished(result); }));
    });
}

} // namespace brevast::cli
