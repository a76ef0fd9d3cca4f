#pragma once

#include "protocol/event_report.h"
#include "protocol/frame.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct sqlite3;

// The event journal: every event report the tool received, kept in an SQLite database. A
// Brevast journal is marked by its application id and its schema by its user version; an
// empty file (0 bytes, or none yet) becomes a journal, any other file is somebody else's
// and is never written. WAL with synchronous=NORMAL: a crash loses at most the last
// transaction and never corrupts the file; a busy timeout lets two programs write one file.
namespace brevast::journal {

// One report as it was received and shown.
struct Entry {
    std::int64_t id = 0;            // given by the journal
    std::int64_t receivedUtcMs = 0; // time of receipt, UTC milliseconds since the epoch
    std::string central;            // "HOST:PORT"
    protocol::Bytes frame;          // the report's bytes, as they came
    protocol::EventTexts texts;     // the nine texts of the "Eventos" page
};

// Which reports: every condition given must hold. Texts match exactly.
struct Filter {
    std::optional<std::int64_t> sinceUtcMs; // inclusive
    std::optional<std::int64_t> untilUtcMs; // inclusive
    std::optional<std::string> serial;      // lbSerial
    std::optional<std::string> type;        // lbTipo
    std::optional<std::string> central;     // "HOST:PORT"
};

// Why a file is no journal to use.
enum class Problem {
    None,
    Missing,     // reading: there is no such file
    Foreign,     // not a Brevast journal
    NewerSchema, // a journal of a later Brevast
    Unusable,    // it cannot be opened, created or read (a folder that is a file, no room)
};

class Journal {
public:
    static constexpr std::uint32_t kApplicationId = 0x42525653; // "BRVS"
    static constexpr int kSchema = 1;

    struct Opened {
        std::unique_ptr<Journal> journal; // none when there is a problem
        Problem problem = Problem::None;
        std::string reason; // the problem in words, in Portuguese
    };
    // File names are UTF-8 on Windows and the system's bytes elsewhere.
    // For writing: a missing or empty file becomes a journal; a journal is opened; anything
    // else is refused untouched.
    static Opened openForWriting(const std::string& path);
    // For reading only: the file must be a journal; it is never changed.
    static Opened openForReading(const std::string& path);

    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Stores the entries in one transaction; on failure nothing of them is stored and the
    // reason is returned.
    std::optional<std::string> append(std::span<const Entry> entries);

    enum class Order { OldestFirst, NewestFirst };
    // At most `limit` matching reports in the order asked. `after` continues a listing: the
    // reports that come after the one with that id in this order.
    std::vector<Entry> query(const Filter& filter, Order order, std::size_t limit,
                             std::optional<std::int64_t> after = std::nullopt) const;
    std::int64_t count(const Filter& filter) const;
    // Removes the reports received before the time; returns how many.
    std::int64_t deleteBefore(std::int64_t utcMs);
    // Why the last query, count or deletion failed (a damaged file, a lock held too long, a
    // file that became read-only); nothing when it worked. What it returned is then not to
    // be trusted.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    explicit Journal(sqlite3* db) : m_db(db) {}
    // Remembers the journal's error when `ok` does not hold; returns `ok`.
    bool succeeded(bool ok) const;

    sqlite3* m_db;
    mutable std::optional<std::string> m_failure;
};

// Reports on their way to a journal, written in batches: a transaction at most every
// kBatchPause or kBatchSize reports, so that a burst of thousands neither stalls the window
// nor goes in one by one. A batch that fails waits for the next; while the journal keeps
// failing, at most kMaxWaiting reports wait and the oldest beyond that are dropped and
// counted. Time is injected: every call that cares says what time it is.
class Recorder {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kBatchPause{250};
    static constexpr std::size_t kBatchSize = 1000;
    static constexpr std::size_t kMaxWaiting = 100000;

    // Nothing is written without a journal; reports still wait, up to the bound.
    explicit Recorder(Journal* journal) : m_journal(journal) {}

    void add(Entry entry, Millis now);
    // When the waiting reports are due: kBatchPause after the first of them, or now once
    // kBatchSize wait. Nothing while none waits.
    std::optional<Millis> due() const;

    struct Written {
        std::size_t stored = 0;
        // The journal's reason when the batch failed (the reports keep waiting).
        std::optional<std::string> failure;
    };
    // Writes every waiting report now, whatever the time: at the close, at the end of a
    // run, when the link drops, and when due. After a failure the next batch is due a pause
    // from `now`, not at once.
    Written flush(Millis now);

    std::size_t waiting() const { return m_waiting.size(); }
    // Reports dropped for the bound since the start.
    std::uint64_t dropped() const { return m_dropped; }

private:
    Journal* m_journal;
    std::deque<Entry> m_waiting;
    Millis m_firstWaiting{0};
    // After a failure: not before then.
    std::optional<Millis> m_retryAt;
    std::uint64_t m_dropped = 0;
};

// The window's journal by default, in its application data folder.
inline constexpr const char* kDefaultFileName = "eventos.sqlite";

} // namespace brevast::journal
