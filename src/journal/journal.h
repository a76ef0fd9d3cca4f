#pragma once

#include "protocol/answers.h"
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
struct sqlite3_stmt;

// The event journal: every event report the tool received, kept in an SQLite database. A
// Brevast journal is marked by its application id and its schema by its user version; an
// empty file (0 bytes, or none yet) becomes a journal, any other file is somebody else's
// and is never written. WAL with synchronous=NORMAL: a crash loses at most the last
// transaction and never corrupts the file; a busy timeout lets two programs write one file.
// A Journal is for one thread at a time.
//
// The tables, for those who query them with SQL of their own (schema 3):
//   eventos: id (INTEGER, in the order received), recebido_em (INTEGER, time of receipt in
//   UTC milliseconds since 1970), central (TEXT, "HOST:PORT"), bytes (BLOB, the report as
//   received), the nine texts as the "Eventos" page shows them (frame, tipo,
//   serial_senha_id, data_hora, dispositivo_can, unidade, bloco, saida, bateria; "- - - -"
//   where a field does not apply), tipo_codigo (INTEGER, the event type 0 to 15),
//   data_hora_central (TEXT, the central's date and time, ISO 8601 without an offset, or NULL
//   where the report carries no valid one), unidade_numero (INTEGER, or NULL where the
//   report names no unit) and nome_central (TEXT, the central's name in brevast-gateway's
//   configuration; NULL for reports the window or brevast-cli kept).
//   apresentados: the presented-device reports brevast-gateway keeps: id, recebido_em,
//   central, nome_central and bytes as above, tipo_indice (INTEGER, the registration type
//   list's entry), tipo (TEXT, that entry), serial (TEXT) and contador_id (TEXT, NULL for a
//   report without a counter).
//   publicacao: brevast-gateway's publish cursor: per nome_central and topico ("evento" or
//   "apresentado"), ultimo_id, the last id of that central's reports up to which the broker
//   has acknowledged every one.
namespace brevast::journal {

// One report as it was received and shown.
struct Entry {
    std::int64_t id = 0;            // given by the journal
    std::int64_t receivedUtcMs = 0; // time of receipt, UTC milliseconds since the epoch
    std::string central;            // "HOST:PORT"
    protocol::Bytes frame;          // the report's bytes, as they came
    protocol::EventTexts texts;     // the nine texts of the "Eventos" page
    std::string centralName;        // the gateway's name for the central; empty for none
};

// One presented-device report, as the registration form would take it (brevast-gateway).
struct Presented {
    std::int64_t id = 0; // given by the journal, in a sequence of its own
    std::int64_t receivedUtcMs = 0;
    std::string central; // "HOST:PORT"
    protocol::Bytes frame;
    protocol::PresentedDevice device;
    std::string centralName;
};

// The reports a gateway publishes, each kind in its own order.
enum class Kind { Event, Presented };

// Up to which report of a central and kind the broker acknowledged every one.
struct Cursor {
    std::string centralName;
    Kind kind = Kind::Event;
    std::int64_t lastId = 0;
};

// Which reports: every condition given must hold. Texts match exactly.
struct Filter {
    std::optional<std::int64_t> sinceUtcMs; // inclusive
    std::optional<std::int64_t> untilUtcMs; // inclusive
    std::optional<std::string> serial;      // lbSerial
    std::optional<std::string> type;        // lbTipo
    std::optional<std::string> central;     // "HOST:PORT"
    std::optional<std::string> centralName; // the gateway's name (schema 3 on)
    std::optional<std::int64_t> afterId;    // only reports stored after that one
};

// Why a file is no journal to use.
enum class Problem {
    None,
    Missing,     // reading: there is no such file
    Foreign,     // not a Brevast journal
    NewerSchema, // a journal of a later Brevast
    ReadOnly,    // writing: a file or folder this program may not write
    Unusable,    // it cannot be opened, created or read (a folder that is a file, no room)
};

class Journal {
public:
    static constexpr std::uint32_t kApplicationId = 0x42525653; // "BRVS"
    // The schema this program writes. A writer brings an older journal up to it, one step
    // per version, under the write lock (journal.cpp, kSteps); readers read every version
    // from 1 to this one as they find it.
    static constexpr int kSchema = 3;

    struct Opened {
        std::unique_ptr<Journal> journal; // none when there is a problem
        Problem problem = Problem::None;
        std::string reason; // the problem in words, in Portuguese
    };
    // File names are UTF-8 on Windows and the system's bytes elsewhere.
    // For writing: a missing or empty file becomes a journal; a journal is opened, brought up
    // to this program's schema first; anything else is refused untouched. Whether a file is
    // somebody else's is told apart from whether this program may write it.
    static Opened openForWriting(const std::string& path);
    // For reading only: the file must be a journal; it is never changed, and nothing is
    // left beside it that its owner did not make: the owner's reader works as a writer does,
    // anybody else's reads through the -wal and -shm files a writer keeps, or, when there
    // are none, the file alone as it stands (read-only files and folders, another user's).
    static Opened openForReading(const std::string& path);

    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // The file's schema: kSchema once a writer opened it, an older one for a reader of an
    // older file. What an older schema has no column for reads as empty.
    int schema() const { return m_schema; }

    // Stores the entries in one transaction; on failure nothing of them is stored and the
    // reason is returned.
    std::optional<std::string> append(std::span<const Entry> entries);
    std::optional<std::string> append(std::span<const Presented> entries);

    enum class Order { OldestFirst, NewestFirst };
    // At most `limit` matching reports in the order asked. `after` continues a listing: the
    // reports that come after the one with that id in this order.
    std::vector<Entry> query(const Filter& filter, Order order, std::size_t limit,
                             std::optional<std::int64_t> after = std::nullopt) const;
    std::int64_t count(const Filter& filter) const;
    // A central's presented-device reports stored after the one with id `after`, oldest
    // first, and how many there are.
    std::vector<Presented> queryPresented(const std::string& centralName, std::int64_t after,
                                          std::size_t limit) const;
    std::int64_t countPresented(const std::string& centralName, std::int64_t after) const;
    // Removes the reports (events and presented devices) received before the time; returns
    // how many.
    std::int64_t deleteBefore(std::int64_t utcMs);

    // The publish cursors kept; none before schema 3.
    std::vector<Cursor> cursors() const;
    // Keeps the cursors given, in one transaction.
    std::optional<std::string> saveCursors(std::span<const Cursor> cursors);
    // Why the last query, count or deletion failed (a damaged file, a lock held too long, a
    // file that became read-only); nothing when it worked. What it returned is then not to
    // be trusted.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    Journal(sqlite3* db, int schema) : m_db(db), m_schema(schema) {}
    // Remembers the journal's error when `ok` does not hold; returns `ok`.
    bool succeeded(bool ok) const;
    // The writers' statements, prepared on first use and kept.
    enum class Kept { Insert, InsertPresented, SaveCursors, Count };
    // Binds and steps the statement kept as `which` (`sql`) once per entry, in one
    // transaction.
    template <class Report, class Bind>
    std::optional<std::string> insertAll(Kept which, const std::string& sql,
                                         std::span<const Report> entries, Bind bind);

    sqlite3* m_db;
    sqlite3_stmt* m_kept[std::size_t(Kept::Count)] = {};
    int m_schema;
    mutable std::optional<std::string> m_failure;
};

// Reports on their way to a journal, written in batches: a transaction at most every
// kBatchPause or kBatchSize reports, so that a burst of thousands neither stalls the window
// nor goes in one by one. A batch that fails waits for the next; while the journal keeps
// failing, at most kMaxWaiting reports wait and the oldest beyond that are dropped and
// counted. Time is injected: every call that cares says what time it is. One recorder per
// kind of report (Entry, Presented).
template <class Report> class BasicRecorder {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kBatchPause{250};
    static constexpr std::size_t kBatchSize = 1000;
    static constexpr std::size_t kMaxWaiting = 100000;

    // Nothing is written without a journal; reports still wait, up to the bound.
    explicit BasicRecorder(Journal* journal) : m_journal(journal) {}
    // Another bound than kMaxWaiting (tests).
    void setMaxWaiting(std::size_t reports) { m_maxWaiting = reports; }

    void add(Report entry, Millis now);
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
    std::size_t m_maxWaiting = kMaxWaiting;
    std::deque<Report> m_waiting;
    Millis m_firstWaiting{0};
    // After a failure: not before then.
    std::optional<Millis> m_retryAt;
    std::uint64_t m_dropped = 0;
};

using Recorder = BasicRecorder<Entry>;
using PresentedRecorder = BasicRecorder<Presented>;

// The window's journal by default, in its application data folder.
inline constexpr const char* kDefaultFileName = "eventos.sqlite";

} // namespace brevast::journal
