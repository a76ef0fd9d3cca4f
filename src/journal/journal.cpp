#include "journal.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sqlite3.h>
#include <system_error>
#include <thread>

namespace brevast::journal {

namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kSchemaSql = R"sql(
CREATE TABLE eventos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recebido_em INTEGER NOT NULL,
    central TEXT NOT NULL,
    bytes BLOB NOT NULL,
    frame TEXT NOT NULL,
    tipo TEXT NOT NULL,
    serial_senha_id TEXT NOT NULL,
    data_hora TEXT NOT NULL,
    dispositivo_can TEXT NOT NULL,
    unidade TEXT NOT NULL,
    bloco TEXT NOT NULL,
    saida TEXT NOT NULL,
    bateria TEXT NOT NULL
);
CREATE INDEX eventos_recebido_em ON eventos (recebido_em);
CREATE INDEX eventos_serial ON eventos (serial_senha_id);
CREATE INDEX eventos_tipo ON eventos (tipo);
)sql";

constexpr const char* kColumns = "id, recebido_em, central, bytes, frame, tipo, serial_senha_id, "
                                 "data_hora, dispositivo_can, unidade, bloco, saida, bateria";

// A prepared statement that is always finalized.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    explicit operator bool() const { return m_statement != nullptr; }
    sqlite3_stmt* get() const { return m_statement; }

    void bind(int index, std::int64_t value) { sqlite3_bind_int64(m_statement, index, value); }
    void bind(int index, const std::string& text)
    {
        sqlite3_bind_text(m_statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const protocol::Bytes& bytes)
    {
        sqlite3_bind_blob(m_statement, index, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    std::string text(int column) const
    {
        const auto* at = sqlite3_column_text(m_statement, column);
        return at ? std::string(reinterpret_cast<const char*>(at),
                                std::size_t(sqlite3_column_bytes(m_statement, column)))
                  : std::string();
    }

private:
    sqlite3_stmt* m_statement = nullptr;
};

bool run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Turning a file to WAL needs it to itself for a moment, and SQLite answers "database is
// locked" at once, without its busy handler, when another program is opening the same new
// journal: tried again until the busy timeout.
bool useWriteAheadLog(sqlite3* db)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        if (run(db, "PRAGMA journal_mode = WAL"))
            return true;
        const int code = sqlite3_errcode(db) & 0xFF;
        if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
            std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<std::int64_t> number(sqlite3* db, const char* sql)
{
    Statement statement(db, sql);
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW)
        return std::nullopt;
    return sqlite3_column_int64(statement.get(), 0);
}

std::string errorOf(sqlite3* db)
{
    return db ? sqlite3_errmsg(db) : "sem memória";
}

// The conditions of a filter, and their values in the order of their parameters.
struct Where {
    std::string sql;
    std::vector<std::int64_t> numbers;
    std::vector<std::string> texts;

    explicit Where(const Filter& filter)
    {
        const auto add = [this](const char* condition) {
            also(condition);
        };
        if (filter.sinceUtcMs) {
            add("recebido_em >= ?");
            numbers.push_back(*filter.sinceUtcMs);
        }
        if (filter.untilUtcMs) {
            add("recebido_em <= ?");
            numbers.push_back(*filter.untilUtcMs);
        }
        if (filter.serial) {
            add("serial_senha_id = ?");
            texts.push_back(*filter.serial);
        }
        if (filter.type) {
            add("tipo = ?");
            texts.push_back(*filter.type);
        }
        if (filter.central) {
            add("central = ?");
            texts.push_back(*filter.central);
        }
    }
    void also(const char* condition)
    {
        sql += sql.empty() ? " WHERE " : " AND ";
        sql += condition;
    }
    // Binds the values from the first parameter on; returns the next free one.
    int bind(Statement& statement) const
    {
        int index = 1;
        for (std::int64_t value : numbers)
            statement.bind(index++, value);
        for (const std::string& text : texts)
            statement.bind(index++, text);
        return index;
    }
};

// Whether the open database is a journal of ours this Brevast can use.
Problem checkMarks(sqlite3* db, std::string& reason)
{
    const std::optional<std::int64_t> id = number(db, "PRAGMA application_id");
    const std::optional<std::int64_t> version = number(db, "PRAGMA user_version");
    if (!id || !version) {
        reason = "o arquivo não é um histórico do Brevast (" + errorOf(db) + ")";
        return Problem::Foreign;
    }
    if (*id != Journal::kApplicationId || *version < 1) {
        reason = "o arquivo não é um histórico do Brevast";
        return Problem::Foreign;
    }
    if (*version > Journal::kSchema) {
        reason = "o histórico é de uma versão mais nova do Brevast";
        return Problem::NewerSchema;
    }
    return Problem::None;
}

// The file a journal's name names. Names are UTF-8 on Windows, as SQLite takes them there
// (a narrow name would be read in the ANSI code page), and the system's bytes elsewhere.
std::filesystem::path fileOf(const std::string& path)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return path;
#endif
}

bool isEmptyOrMissing(const std::string& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(fileOf(path), error);
    if (error || !std::filesystem::exists(status))
        return true;
    return std::filesystem::is_regular_file(status) &&
           std::filesystem::file_size(fileOf(path), error) == 0 && !error;
}

Journal::Opened refused(sqlite3* db, Problem problem, std::string reason)
{
    sqlite3_close(db);
    return {nullptr, problem, std::move(reason)};
}

} // namespace

Journal::~Journal()
{
    sqlite3_close(m_db);
}

bool Journal::succeeded(bool ok) const
{
    if (ok)
        m_failure.reset();
    else
        m_failure = errorOf(m_db);
    return ok;
}

Journal::Opened Journal::openForWriting(const std::string& path)
{
    const bool fresh = isEmptyOrMissing(path);
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK)
        return refused(db, Problem::Unusable,
                       "não foi possível abrir " + path + " (" + errorOf(db) + ")");
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string reason;
    if (fresh) {
        // A batch of reports adds to the serial index in as many places as it has serials;
        // larger pages gather more of them, so a batch writes fewer pages (a third less time
        // for a burst into a journal of a million reports than with 4 KB pages).
        run(db, "PRAGMA page_size = 16384");
        // Another program may make the same empty file a journal at the same moment: the
        // write lock decides who does, and the other finds the marks once it has the lock.
        if (!run(db, "BEGIN IMMEDIATE"))
            return refused(db, Problem::Unusable,
                           "não foi possível escrever em " + path + " (" + errorOf(db) + ")");
        const bool unmarked = number(db, "PRAGMA application_id").value_or(-1) == 0 &&
                              number(db, "SELECT count(*) FROM sqlite_schema").value_or(-1) == 0;
        if (unmarked) {
            const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                                      "; PRAGMA user_version = " + std::to_string(kSchema) + ";";
            if (!run(db, kSchemaSql) || !run(db, marks.c_str())) {
                const std::string error = errorOf(db);
                run(db, "ROLLBACK");
                return refused(db, Problem::Unusable,
                               "não foi possível criar o histórico em " + path + " (" + error +
                                   ")");
            }
        }
        if (!run(db, "COMMIT")) {
            const std::string error = errorOf(db);
            run(db, "ROLLBACK");
            return refused(db, Problem::Unusable,
                           "não foi possível criar o histórico em " + path + " (" + error + ")");
        }
    }
    if (const Problem problem = checkMarks(db, reason); problem != Problem::None)
        return refused(db, problem, reason);
    // A batch of reports touches pages all over the serial index. A larger cache keeps them,
    // and a larger log (64 MB) lets many batches pass before a checkpoint copies them into
    // the file and waits for the disk; a crash still loses at most the last batch.
    if (!useWriteAheadLog(db) || !run(db, "PRAGMA synchronous = NORMAL") ||
        !run(db, "PRAGMA cache_size = -32768") || !run(db, "PRAGMA wal_autocheckpoint = 4096"))
        return refused(db, Problem::Unusable,
                       "não foi possível preparar " + path + " (" + errorOf(db) + ")");
    return {std::unique_ptr<Journal>(new Journal(db)), Problem::None, {}};
}

Journal::Opened Journal::openForReading(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::exists(fileOf(path), error))
        return {nullptr, Problem::Missing, "o arquivo " + path + " não existe"};
    sqlite3* db = nullptr;
    // Read and write, never create: reading a journal in WAL mode may need its shared-memory
    // file; the query_only pragma keeps every statement from changing anything.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            return refused(db, Problem::Unusable,
                           "não foi possível ler " + path + " (" + errorOf(db) + ")");
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    run(db, "PRAGMA query_only = 1");
    // Closing would fold a crashed writer's log into the file: reading must leave its bytes.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string reason;
    if (const Problem problem = checkMarks(db, reason); problem != Problem::None)
        return refused(db, problem, reason);
    return {std::unique_ptr<Journal>(new Journal(db)), Problem::None, {}};
}

std::optional<std::string> Journal::append(std::span<const Entry> entries)
{
    if (entries.empty())
        return std::nullopt;
    if (!run(m_db, "BEGIN IMMEDIATE"))
        return errorOf(m_db);
    Statement insert(m_db, "INSERT INTO eventos (recebido_em, central, bytes, frame, tipo, "
                           "serial_senha_id, data_hora, dispositivo_can, unidade, bloco, saida, "
                           "bateria) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::optional<std::string> failure;
    if (!insert)
        failure = errorOf(m_db);
    for (std::size_t i = 0; !failure && i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const protocol::EventTexts& t = e.texts;
        sqlite3_reset(insert.get());
        insert.bind(1, e.receivedUtcMs);
        insert.bind(2, e.central);
        insert.bind(3, e.frame);
        int index = 4;
        for (const std::string* text : {&t.frame, &t.tipo, &t.serial, &t.dataHora, &t.disp, &t.unid,
                                        &t.bloco, &t.saida, &t.bat})
            insert.bind(index++, *text);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            failure = errorOf(m_db);
    }
    if (!failure && !run(m_db, "COMMIT"))
        failure = errorOf(m_db);
    if (failure)
        run(m_db, "ROLLBACK");
    return failure;
}

std::vector<Entry> Journal::query(const Filter& filter, Order order, std::size_t limit,
                                  std::optional<std::int64_t> after) const
{
    Where where(filter);
    const bool newest = order == Order::NewestFirst;
    if (after)
        where.also(newest ? "id < ?" : "id > ?");
    Statement select(m_db, std::string("SELECT ") + kColumns + " FROM eventos" + where.sql +
                               (newest ? " ORDER BY id DESC" : " ORDER BY id") + " LIMIT ?");
    std::vector<Entry> entries;
    if (!succeeded(bool(select)))
        return entries;
    int index = where.bind(select);
    if (after)
        select.bind(index++, *after);
    select.bind(index, std::int64_t(std::min<std::size_t>(limit, INT64_MAX)));
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        Entry e;
        e.id = sqlite3_column_int64(select.get(), 0);
        e.receivedUtcMs = sqlite3_column_int64(select.get(), 1);
        e.central = select.text(2);
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 3));
        e.frame.assign(blob, blob + sqlite3_column_bytes(select.get(), 3));
        protocol::EventTexts& t = e.texts;
        int column = 4;
        for (std::string* text : {&t.frame, &t.tipo, &t.serial, &t.dataHora, &t.disp, &t.unid,
                                  &t.bloco, &t.saida, &t.bat})
            *text = select.text(column++);
        entries.push_back(std::move(e));
    }
    succeeded(step == SQLITE_DONE);
    return entries;
}

std::int64_t Journal::count(const Filter& filter) const
{
    const Where where(filter);
    Statement select(m_db, "SELECT count(*) FROM eventos" + where.sql);
    if (!succeeded(bool(select)))
        return 0;
    where.bind(select);
    if (!succeeded(sqlite3_step(select.get()) == SQLITE_ROW))
        return 0;
    return sqlite3_column_int64(select.get(), 0);
}

std::int64_t Journal::deleteBefore(std::int64_t utcMs)
{
    Statement remove(m_db, "DELETE FROM eventos WHERE recebido_em < ?");
    if (!succeeded(bool(remove)))
        return 0;
    remove.bind(1, utcMs);
    if (!succeeded(sqlite3_step(remove.get()) == SQLITE_DONE))
        return 0;
    return sqlite3_changes64(m_db);
}

// --- Recorder ----------------------------------------------------------------------------

void Recorder::add(Entry entry, Millis now)
{
    if (m_waiting.empty())
        m_firstWaiting = now;
    m_waiting.push_back(std::move(entry));
    if (m_waiting.size() > kMaxWaiting) {
        m_waiting.pop_front();
        ++m_dropped;
    }
}

std::optional<Recorder::Millis> Recorder::due() const
{
    if (m_waiting.empty())
        return std::nullopt;
    const Millis due = m_waiting.size() >= kBatchSize ? Millis(0) : m_firstWaiting + kBatchPause;
    return m_retryAt ? std::max(due, *m_retryAt) : due;
}

Recorder::Written Recorder::flush(Millis now)
{
    Written written;
    if (m_waiting.empty())
        return written;
    if (!m_journal) {
        written.failure = "sem histórico";
        m_retryAt = now + kBatchPause;
        return written;
    }
    const std::vector<Entry> batch(m_waiting.begin(), m_waiting.end());
    written.failure = m_journal->append(batch);
    if (written.failure) {
        m_retryAt = now + kBatchPause;
        return written;
    }
    m_retryAt.reset();
    written.stored = batch.size();
    m_waiting.clear();
    return written;
}

} // namespace brevast::journal
