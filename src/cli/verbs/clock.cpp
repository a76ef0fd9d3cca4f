/*
 * Runs one clock request in an online run and ends the run from that request's completion. The
 * single argument picks the request: read prints the value the session answers with, set prints
 * the answer's message.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

int clockVerb(const Context& context)
{
    expectArguments(context, 1, "clock read|set");
    const QString action = context.arguments.constFirst();
    const bool read = action == QLatin1String("read");
    // Anything but these two exact words stops before a run is created, so further down "not read"
    // can only mean set.
    if (!read && action != QLatin1String("set"))
        usage(QStringLiteral("Uso: brevast-cli clock read|set"));
    OnlineRun run(context);
    return run.exec([&] {
        if (read) {
            run.session().readClock(run.ends([&](const connection::Result& result) {
                const QString clock = qs(result.value);
                run.output().result({{QStringLiteral("dataHora"), clock}}, clock);
                run.finish(Success);
            }));
        } else {
            run.session().sendClock(run.ends([&](const connection::Result& result) {
                run.output().message(qs(result.message));
                run.finish(Success);
            }));
        }
    });
}

} // namespace brevast::cli
