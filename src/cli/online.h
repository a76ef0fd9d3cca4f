#pragma once

#include "journal/journal.h"
#include "output.h"

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brevast::cli {

// One online verb: what to ask the central and how long to listen.
struct OnlineRequest {
    enum class Kind {
        ReadClock,
        SetClock,
        Relay,
        RemoteMode,
        UpdateReceivers,
        Events,
        DevicesList,
        DevicesDelete,
        DevicesRegister,
        DevicesBackup,
        DevicesRestore,
        DevicesDiff,
        FreeId,
        WatchPresented,
        Link,
    };
    Kind kind = Kind::ReadClock;
    // Relay: the relay page's receiver index (0 to 3), CAN index (0 to 7), relay (1 to 4).
    int receiverIndex = 0;
    int canIndex = 0;
    int relay = 1;
    bool generateEvent = true;
    // Events and presented devices: stop after this many reports, or this many seconds.
    std::optional<int> count;
    std::optional<int> seconds;
    // Deletion: the record text; registration: the record built from the options.
    std::string record;
    // Link: the fingerprint ID as typed.
    std::string id;
    // Backup: the file to write, checked already; restore and diff: the file's records.
    QString file;
    std::vector<std::string> records;
    // Restore: read the list again afterwards and report what the central lacks.
    bool verify = true;
    // Every frame and every change of the link on the error stream.
    bool trace = false;
    // Every byte the link carried, as a pcapng capture in this file; none when empty.
    QString capture;
};

// `events --journal`: where the printed reports are kept.
struct EventJournal {
    bool kept = false;                         // --journal was given
    QString path;                              // as given
    std::unique_ptr<journal::Journal> journal; // none when it could not be opened
    std::string problem;                       // then, why
};

// Connects to the central, runs the request as the window's button would, prints what the
// CLI contract says, and returns the exit code. A listening run ends on SIGINT or SIGTERM
// as at the end of its --seconds.
int runOnline(const QString& host, const QString& port, const OnlineRequest& request,
              Output& output, EventJournal journal = {});

} // namespace brevast::cli
