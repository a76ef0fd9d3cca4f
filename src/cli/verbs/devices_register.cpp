#include "cli/json_texts.h"
#include "devices.h"
#include "registration/registration.h"

namespace brevast::cli {

int devicesRegisterVerb(const Context& context)
{
    expectArguments(context, 0, "devices register [opções de cadastro]");
    refuseOptions(context,
                  QList<QCommandLineOption>{context.options.yes} << fileOptions(context.options));
    const registration::Registration registration =
        registration::prepareRegistration(registrationInputs(context));
    if (!registration.record)
        usage(qs(registration.problem));

    OnlineRun run(context);
    return run.exec([&] {
        run.session().registerDevice(*registration.record,
                                     run.ends([&](const connection::Result& result) {
                                         run.output().message(qs(result.message));
                                         run.finish(Success);
                                     }));
    });
}

} // namespace brevast::cli
