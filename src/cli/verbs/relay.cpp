/*
 * Turns the command line into a relay request and sends it through the run's session. Every option
 * is read before the run is made, and the callback ends the run through finishWhenDrained instead
 * of finishing at once.
 */
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

int relayVerb(const Context& context)
{
    expectArguments(context, 0,
                    "relay --receiver tx|tag|card|uhf --can 1-8 --relay 1-4 "
                    "[--no-event]");
    const Options& o = context.options;
    int receiverIndex = 0;
    const QStringList receivers{QStringLiteral("tx"), QStringLiteral("tag"), QStringLiteral("card"),
                                QStringLiteral("uhf")};
    if (context.parser.isSet(o.receiver)) {
        // The position in the list is the value sent, so the order of the names matters: tag gives
        // 1, and an unknown name gives -1.
        receiverIndex = int(receivers.indexOf(context.parser.value(o.receiver)));
        if (receiverIndex < 0)
            usage(QStringLiteral("--receiver aceita tx, tag, card ou uhf: \"%1\"")
                      .arg(context.parser.value(o.receiver)));
    }
    // Only the CAN number becomes zero-based: --can 8 --relay 4 is sent as 7 and 4.
    const int canIndex = rangedOption(context, o.can, 1, 1, 8) - 1;
    if (!context.parser.isSet(o.relay))
        usage(QStringLiteral("Falta --relay (1 a 4)."));
    const int relay = rangedOption(context, o.relay, 1, 1, 4);
    const bool generateEvent = !context.parser.isSet(o.noEvent);

    OnlineRun run(context);
    return run.exec([&] {
        // Sent: done once every byte has left.
        run.session().fireRelay(
            receiverIndex, canIndex, relay, generateEvent,
            run.ends([&](const connection::Result&) { run.finishWhenDrained(); }));
    });
}

} // namespace brevast::cli
