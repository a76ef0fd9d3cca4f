/*
 * Has the session update the receivers, then prints the message of the result and finishes the run
 * with Success from the same callback.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

int updateReceiversVerb(const Context& context)
{
    expectArguments(context, 0, "update-receivers");
    OnlineRun run(context);
    return run.exec([&] {
        run.session().updateReceivers(run.ends([&](const connection::Result& result) {
            run.output().message(qs(result.message));
            run.finish(Success);
        }));
    });
}

} // namespace brevast::cli
