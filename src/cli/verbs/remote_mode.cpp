/*
 * Asks the session for remote mode, prints the message that comes back, and leaves the end of the
 * run to finishWhenDrained, so written bytes can leave first.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

int remoteModeVerb(const Context& context)
{
    expectArguments(context, 0, "remote-mode");
    OnlineRun run(context);
    return run.exec([&] {
        run.session().remoteMode(run.ends([&](const connection::Result& result) {
            run.output().message(qs(result.message));
            // Sent: done once every byte has left.
            run.finishWhenDrained();
        }));
    });
}

} // namespace brevast::cli
