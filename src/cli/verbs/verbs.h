#pragma once

#include "cli/verb.h"

// brevast-cli's online verbs, one unit each: its options, its request or job, and its output,
// over the run they share (OnlineRun). Each returns the exit code.
namespace brevast::cli {

int clockVerb(const Context& context);
int relayVerb(const Context& context);
int remoteModeVerb(const Context& context);
int updateReceiversVerb(const Context& context);
int eventsVerb(const Context& context);
int watchPresentedVerb(const Context& context);
int freeIdVerb(const Context& context);
int linkVerb(const Context& context);

// `devices ACTION`: the action's unit; its context's arguments are those after the action.
int devicesVerb(const Context& context);
int devicesListVerb(const Context& context);
int devicesDeleteVerb(const Context& context);
int devicesRegisterVerb(const Context& context);
int devicesBackupVerb(const Context& context);
int devicesRestoreVerb(const Context& context);
int devicesDiffVerb(const Context& context);
int devicesImportVerb(const Context& context);
int devicesTemplateVerb(const Context& context);

} // namespace brevast::cli
