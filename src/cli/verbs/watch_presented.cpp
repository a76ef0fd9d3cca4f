/*
 * Prints presented devices as they arrive, sending no request of its own. The session calls the
 * printer through the registration view; the printer writes one report and then tells the shared
 * count, which was built from the listening options.
 */
#include "cli/json_texts.h"
#include "cli/online_run.h"
#include "verbs.h"

namespace brevast::cli {

namespace {

// Each presented device the form would take, as it arrives.
class PresentedPrinter : public connection::RegistrationView {
public:
    OnlineRun* run = nullptr;
    ReportCount* count = nullptr;

    void presentDevice(const protocol::PresentedDevice& device) override
    {
        if (run->finished())
            return;
        Output& out = run->output();
        // One half of the result is left empty in either mode, so only the form that will be shown
        // is built.
        if (out.json())
            out.result(presentedJson(device), {});
        else
            out.result({}, presentedLine(device));
        count->counted();
    }
    void setCounterText(const std::string&) override {}
};

} // namespace

int watchPresentedVerb(const Context& context)
{
    const Listening listening =
        listeningOptions(context, "watch-presented [--count N] [--seconds S]");
    PresentedPrinter printer;
    connection::Views listeners;
    listeners.registration = &printer;
    OnlineRun run(context, listeners);
    ReportCount count(run, listening);
    // Both pointers start null and presentDevice uses them unchecked, so they are set before exec.
    printer.run = &run;
    printer.count = &count;
    return run.exec([&] { count.start(); });
}

} // namespace brevast::cli
