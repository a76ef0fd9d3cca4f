#pragma once

#include "connection/session.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A backup put back into a central, one record at a time: each record is registered as the
// "Cadastrar" button would, and the next is sent only once the central has answered the
// one before, or the restore stops. Its deadline is the registration's exchange, from the
// command table, through the session.
namespace brevast::backup {

// How one record went.
enum class Outcome {
    Restored, // 0x00
    Existing, // 0x02: the central holds a record with the same delete key
    Failed,   // any other status, or the restore stopped with it in flight
};

// Why a restore ended.
enum class Ending {
    Completed,  // every record was sent and answered
    MemoryFull, // "Memória do Tervane cheia!" (0x01)
    NoAnswer,   // a record's deadline passed
    LinkFailed, // the connection was lost, or a socket error
    Cancelled,  // "Cancelar" or SIGINT, once the record in flight was answered
    Error,      // the session could not send it
};

struct Summary {
    std::size_t restored = 0;
    std::size_t existing = 0;
    std::size_t failed = 0;
    std::size_t notSent = 0;
    Ending ending = Ending::Completed;
    // The fingerprint records restored, by their ID as the "Dispositivos" page shows it
    // ("0012"): their templates are not part of a backup, so they must be linked again.
    std::vector<std::string> relink;

    // Nothing failed and nothing was left unsent.
    bool clean() const { return failed == 0 && notSent == 0; }
};

class Restore {
public:
    // Registers one record and tells how it ended, once (the session's registerDevice).
    using Register = std::function<void(const std::string& record, connection::Completion done)>;
    // One record sent and answered (or failed in flight), with the message of its end.
    using RecordDone =
        std::function<void(const std::string& record, Outcome outcome, const std::string& message)>;
    using Finished = std::function<void(const Summary& summary)>;

    Restore(std::vector<std::string> records, Register registerRecord, RecordDone recordDone,
            Finished finished);

    // Sends the first record; `finished` is told at once when there is none. Runs once.
    void start();
    // Sends nothing more: the record in flight is still counted by its answer, or as failed
    // when it gets none; then `finished`.
    void cancel();

    std::size_t total() const { return m_records.size(); }
    // Records answered so far (or failed in flight).
    std::size_t done() const { return m_next - (m_inFlight ? 1 : 0); }
    bool running() const { return m_started && !m_finished; }

private:
    void sendNext();
    void answered(const connection::Result& result);
    void finish(Ending ending);

    std::vector<std::string> m_records;
    Register m_register;
    RecordDone m_recordDone;
    Finished m_onFinished;
    Summary m_summary;
    std::size_t m_next = 0; // the next record to send
    bool m_inFlight = false;
    bool m_cancelled = false;
    bool m_started = false;
    bool m_finished = false;
};

// The ID of a fingerprint record as the "Dispositivos" page shows it, or nothing for a
// record of another type.
std::optional<std::string> fingerprintId(const std::string& record);

} // namespace brevast::backup
