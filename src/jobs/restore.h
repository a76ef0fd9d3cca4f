#pragma once

#include "download.h"
#include "register.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A backup put back into a central: its records registered one at a time (RegisterJob), then
// the list read again and every record of the file the central does not hold byte for byte
// named. The check runs when it is asked for, at least one record was sent and the link is
// still open, also after a restore that stopped early; it is left out when the link is gone.
namespace brevast::jobs {

struct Verification {
    enum class State {
        NotAsked,   // not wanted, or nothing was sent
        NoLink,     // the link was gone when registering ended
        Read,       // the list was read whole (see `read.mismatch` and `missing`)
        Unfinished, // the reading did not end with the whole list (see `read.result`)
        Stopped,    // cancelled while reading
    };
    State state = State::NotAsked;
    DownloadSummary read;
    // Once read: the file's records the central does not hold byte for byte, in file order.
    std::vector<std::string> missing;

    // Asked for, read whole, adds up and nothing is missing.
    bool passed() const { return state == State::Read && !read.mismatch && missing.empty(); }
};

struct RestoreSummary {
    RegisterSummary registered;
    Verification verification;

    // Nothing failed, nothing was left unsent, and a check that was made passed.
    bool clean() const
    {
        return registered.clean() &&
               (verification.state == Verification::State::NotAsked || verification.passed());
    }
};

class RestoreJob {
public:
    using Finished = std::function<void(const RestoreSummary& summary)>;

    // `each` hears of every record as RegisterJob tells it; `progress` (may be none) hears
    // of the records registered, then of the reading.
    RestoreJob(connection::Session& session, std::vector<std::string> records, bool verify,
               RegisterJob::Each each, Finished finished, ProgressView* progress = nullptr);

    void start();
    // While registering: sends nothing more, the record in flight counted as RegisterJob
    // says; the check follows as above. While checking: ends the check (Stopped).
    void cancel();
    bool running() const { return m_started && !m_ended; }
    bool verifying() const { return m_verify != nullptr && running(); }

private:
    void registered(const RegisterSummary& summary);
    void read(const DownloadSummary& read);
    void finish();

    connection::Session& m_session;
    bool m_verifyWanted;
    Finished m_finished;
    ProgressView* m_progress;
    RegisterJob m_register;
    std::unique_ptr<DownloadJob> m_verify;
    RestoreSummary m_summary;
    bool m_started = false;
    bool m_ended = false;
};

} // namespace brevast::jobs
