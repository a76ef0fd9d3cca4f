/*
 * Registers a single device, whose record comes from the registration options, and prints the
 * message of the answer.
 */
#include "cli/json_texts.h"
#include "devices.h"

namespace brevast::cli {

int devicesRegisterVerb(const Context& context)
{
    expectArguments(context, 0, "devices register [opções de cadastro]");
    refuseOptions(context,
                  QList<QCommandLineOption>{context.options.yes} << fileOptions(context.options));
    // Obtained before the run is created, so the callback starts with a finished record.
    const std::string record = registeredRecord(context);

    OnlineRun run(context);
    return run.exec([&] {
        run.session().registerDevice(record, run.ends([&](const connection::Result& result) {
            run.output().message(qs(result.message));
            run.finish(Success);
        }));
    });
}

} // namespace brevast::cli
