#pragma once

#include "connection/session.h"
#include "job.h"

#include <optional>
#include <string>

namespace brevast::jobs {

// Why a list the central sent whole cannot be its memory. A central holds no record twice
// (it refuses a second record with the same delete key), so a record that comes twice is an
// answer that came twice and was taken for the next record's; and a list holds the records
// its count announced.
struct Mismatch {
    enum class Kind { Repeated, Count };
    Kind kind = Kind::Repeated;
    std::string record;        // Repeated: the record that came twice
    std::size_t read = 0;      // Count: the records read
    std::size_t announced = 0; // Count: the records announced
};

struct DownloadSummary {
    // How the read ended (its status and message), with the count and the records read.
    connection::Result result{connection::Request::ReadDevices};
    std::optional<Mismatch> mismatch;
    bool cancelled = false;

    const connection::DeviceList& list() const { return result.devices; }
    // The read ended with every announced record (whether the list adds up or not).
    bool read() const { return !cancelled && result.status == connection::Status::Success; }
    // Read whole, and it adds up: the central's list.
    bool complete() const { return read() && !mismatch; }
};

// Checks a list a read completed: a record twice, or a count that does not add up.
std::optional<Mismatch> mismatchOf(const connection::DeviceList& list);

// The device list, read whole and checked.
class DownloadJob {
public:
    using Finished = std::function<void(const DownloadSummary& summary)>;

    // `progress` (may be none) hears of the records as they come, as `activity`.
    DownloadJob(connection::Session& session, Finished finished, ProgressView* progress = nullptr,
                Activity activity = Activity::Reading);

    // Asks for the list. Runs once.
    void start();
    // Ends the job at once, cancelled; what the read still brings is ignored.
    void cancel();
    bool running() const { return m_started && !m_ended; }

private:
    void ended(const connection::Result& result);
    void finish(DownloadSummary summary);

    connection::Session& m_session;
    Finished m_finished;
    ProgressView* m_progress;
    Activity m_activity;
    bool m_started = false;
    bool m_ended = false;
    Lifetime m_lifetime;
};

} // namespace brevast::jobs
