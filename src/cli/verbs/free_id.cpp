/*
 * Asks the session for a free ID and, from the request's callback, reports it as JSON field
 * contadorId or plain text, then finishes the run with Success.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

int freeIdVerb(const Context& context)
{
    expectArguments(context, 0, "free-id");
    OnlineRun run(context);
    return run.exec([&] {
        run.session().requestFreeId(run.ends([&](const connection::Result& result) {
            const QString id = qs(result.value);
            run.output().result({{QStringLiteral("contadorId"), id}}, id);
            run.finish(Success);
        }));
    });
}

} // namespace brevast::cli
