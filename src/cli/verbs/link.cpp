/*
 * Starts linking fingerprints to the ID given with --id, which is checked before the run is made.
 * While the run goes on, the listener prints each prompt the session sends; the request's callback
 * prints the closing message and finishes the run.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "protocol/conversions.h"
#include "verbs.h"

namespace brevast::cli {

namespace {

// Each text of the fingerprint line as it changes, while the run goes on.
class DigitalMessages : public connection::FingerprintView {
public:
    OnlineRun* run = nullptr;
    void setDigitalMessage(const std::string& text) override
    {
        if (!run->finished())
            run->output().result({{QStringLiteral("mensagemDigital"), qs(text)}}, qs(text));
    }
};

} // namespace

int linkVerb(const Context& context)
{
    expectArguments(context, 0, "link --id N");
    const QString id = context.parser.value(context.options.id);
    std::uint64_t value = 0;
    // Text that does not parse, 0 and 65536 all reach the usage error; 1 and 65535 pass.
    if (!protocol::readDecimal(utf8(id), value) || value < 1 || value > 65535)
        usage(QStringLiteral("Campo ID inválido!"));

    DigitalMessages line;
    connection::Views listeners;
    listeners.fingerprint = &line;
    OnlineRun run(context, listeners);
    // The run takes the listener at construction, so the pointer back can only be set now, and
    // must be before exec.
    line.run = &run;
    return run.exec([&] {
        run.session().linkFingerprints(utf8(id), run.ends([&](const connection::Result& result) {
            run.output().message(qs(result.message));
            run.finish(Success);
        }));
    });
}

} // namespace brevast::cli
