/*
 * Deletes one record, given by its text, and prints the device list that is read afterwards. One
 * callback takes both completions: the deletion's answer prints its message and turns the printer
 * on, and the ReadDevices one ends the run.
 */
#include "cli/json_texts.h"
#include "devices.h"

namespace brevast::cli {

int devicesDeleteVerb(const Context& context)
{
    expectArguments(context, 1, "devices delete RECORD_TEXT --yes");
    refuseOptions(context, context.options.registration() << fileOptions(context.options));
    // Lower-case digits are raised before the check, so the record is checked and sent in upper
    // case.
    const std::string record = utf8(context.arguments.constFirst().toUpper());
    if (!protocol::isRecordText(record))
        usage(QStringLiteral("Um registro tem 78 dígitos hexadecimais: \"%1\"")
                  .arg(context.arguments.constFirst()));
    if (!context.parser.isSet(context.options.yes))
        usage(QStringLiteral("Use --yes para confirmar a exclusão; nada foi enviado."));

    ListPrinter printer;
    connection::Views listeners;
    listeners.devices = &printer;
    OnlineRun run(context, listeners);
    // Run and printer need each other, so this pointer can only be set once both exist, and before
    // exec().
    printer.run = &run;
    run.output().setBatched(true);
    return run.exec([&] {
        // After "Dispositivo apagado com sucesso!" the session reads the list again and tells
        // the same completion: the run ends with that reading.
        run.session().deleteDevice(record, run.ends([&](const connection::Result& result) {
            if (result.request == connection::Request::ReadDevices) {
                printer.finished(result);
                return;
            }
            run.output().message(qs(result.message));
            printer.listen();
        }));
    });
}

} // namespace brevast::cli
