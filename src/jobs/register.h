#pragma once

#include "connection/session.h"
#include "job.h"

#include <optional>
#include <string>
#include <vector>

// Records registered one at a time, as the "Cadastrar" button registers one: the next is
// sent only once the central has answered the one before, or the job stops. Each record's
// deadline is the registration's exchange, from the command table, through the session.
// A restore and a bulk import both register through here, under the same stop rules.
namespace brevast::jobs {

// How one record went.
enum class Outcome {
    Registered, // 0x00
    Existing,   // 0x02: the central holds a record with the same delete key
    Failed,     // any other status, or the job stopped with it in flight
};

// Why registering ended.
enum class Ending {
    Completed,  // every record was sent and answered
    MemoryFull, // "Memória do Tervane cheia!" (0x01)
    NoAnswer,   // a record's deadline passed
    LinkFailed, // the connection was lost, or a socket error
    Cancelled,  // "Cancelar" or SIGINT, once the record in flight was answered
    Error,      // the session could not send it
};

// One record sent and answered (or failed in flight).
struct Registered {
    std::size_t index; // its position in the job's records, from 0
    const std::string& record;
    Outcome outcome;
    // The message of its end: the central's status message (none for a status without
    // one), or the failure's (kNoAnswer, kConnectionLost).
    const std::string& message;
};

struct RegisterSummary {
    std::size_t registered = 0;
    std::size_t existing = 0;
    std::size_t failed = 0;
    std::size_t notSent = 0;
    Ending ending = Ending::Completed;
    // The fingerprint records registered, by their ID as the "Dispositivos" page shows it
    // ("0012"): templates are not part of a record, so they must be linked again.
    std::vector<std::string> relink;
    // The message of the last record's end: why a job that stopped stopped.
    std::string lastMessage;

    std::size_t sent() const { return registered + existing + failed; }
    // Nothing failed and nothing was left unsent.
    bool clean() const { return failed == 0 && notSent == 0; }
};

class RegisterJob {
public:
    using Each = std::function<void(const Registered& record)>;
    using Finished = std::function<void(const RegisterSummary& summary)>;

    // `each` is told of every record as it ends, `progress` (may be none) how many of them
    // have; both are kept short: the next record is sent once they return.
    RegisterJob(connection::Session& session, std::vector<std::string> records, Each each,
                Finished finished, ProgressView* progress = nullptr);

    // Sends the first record; `finished` is told at once when there is none. Runs once.
    void start();
    // Sends nothing more: the record in flight is still counted by its answer if it comes
    // within its exchange's deadline, and as failed if it does not; then `finished`.
    void cancel();

    const std::vector<std::string>& records() const { return m_records; }
    std::size_t total() const { return m_records.size(); }
    // Records answered so far (or failed in flight).
    std::size_t done() const { return m_next - (m_inFlight ? 1 : 0); }
    bool running() const { return m_started && !m_ended; }
    bool cancelling() const { return m_cancelled && running(); }

private:
    void sendNext();
    void answered(const connection::Result& result);
    void finish(Ending ending);

    connection::Session& m_session;
    std::vector<std::string> m_records;
    Each m_each;
    Finished m_finished;
    ProgressView* m_progress;
    RegisterSummary m_summary;
    std::size_t m_next = 0; // the next record to send
    bool m_inFlight = false;
    bool m_cancelled = false;
    bool m_started = false;
    bool m_ended = false;
    Lifetime m_lifetime;
};

// The ID of a fingerprint record as the "Dispositivos" page shows it, or nothing for a
// record of another type.
std::optional<std::string> fingerprintId(const std::string& record);

} // namespace brevast::jobs
