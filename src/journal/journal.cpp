#include "journal.h"

#include "protocol/records.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <sqlite3.h>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brevast::journal {

namespace {

namespace fs = std::filesystem;
namespace p = protocol;

constexpr int kBusyTimeoutMs = 5000;

// The journal's column of a text.
constexpr std::string_view columnOf(std::string p::EventTexts::*text)
{
    for (const p::EventField& field : p::kEventFields) {
        if (field.text == text)
            return field.column;
    }
    return {};
}

// The nine text columns, joined by `separator`, each followed by `suffix`.
std::string textColumns(std::string_view separator, std::string_view suffix = {})
{
    std::string joined;
    for (const p::EventField& field : p::kEventFields) {
        if (!joined.empty())
            joined += separator;
        joined.append(field.column).append(suffix);
    }
    return joined;
}

// What a query reads of a journal of the schema.
std::string columns(int schema)
{
    return "id, recebido_em, central, bytes, " + textColumns(", ") +
           (schema >= 3 ? ", nome_central" : ", NULL");
}
// Every column a writer fills, a parameter each: the texts, then their numbers, then the
// central's name.
const std::string kInsert = [] {
    std::string values = "?, ?, ?";
    for (std::size_t i = 0; i < p::kEventFields.size() + 4; ++i)
        values += ", ?";
    return "INSERT INTO eventos (recebido_em, central, bytes, " + textColumns(", ") +
           ", tipo_codigo, data_hora_central, unidade_numero, nome_central) VALUES (" + values +
           ")";
}();
const std::string kInsertPresented =
    "INSERT INTO apresentados (recebido_em, central, bytes, tipo_indice, tipo, serial, "
    "contador_id, nome_central) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

const char* topicOf(Kind kind)
{
    return kind == Kind::Event ? "evento" : "apresentado";
}

// A name, or NULL for none.
std::optional<std::string> nameOrNull(const std::string& name)
{
    return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

// A prepared statement that is always finalized.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    // One the journal keeps prepared (prepare()): used, reset, never finalized here.
    explicit Statement(sqlite3_stmt* kept) : m_statement(kept), m_kept(true) {}
    ~Statement()
    {
        if (m_kept)
            sqlite3_reset(m_statement);
        else
            sqlite3_finalize(m_statement);
    }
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
    template <class T> void bind(int index, const std::optional<T>& value)
    {
        if (value)
            bind(index, *value);
        else
            sqlite3_bind_null(m_statement, index);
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
    bool m_kept = false;
};

// A statement prepared once for the life of the connection: a batch of reports no longer
// compiles its INSERT again.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql, sqlite3_stmt*& kept)
{
    if (!kept && sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &kept,
                                    nullptr) != SQLITE_OK)
        kept = nullptr;
    return kept;
}

bool run(sqlite3* db, const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool run(sqlite3* db, const std::string& sql)
{
    return run(db, sql.c_str());
}

// --- Schema ------------------------------------------------------------------------------
//
// kSteps[n] takes a journal from version n to n + 1; version 0 is a file with nothing in it
// yet. Each step runs inside the write transaction that then sets the new version, so a
// journal is upgraded whole or not at all, and a second writer opening the same older file
// finds it done once it has the lock. A new version is one more step at the end; a step
// that has shipped never changes, since journals of its version are out there.

// 1: the reports, with their nine texts (the columns of protocol::kEventFields).
bool createReports(sqlite3* db)
{
    return run(db, R"sql(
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
)sql");
}

// A report's numbers (protocol::eventNumbers) as SQL: brevast_numero(bytes, 0) is the type,
// 1 the central's date and time, 2 the unit; NULL where the report does not say.
void reportNumber(sqlite3_context* context, int, sqlite3_value** arguments)
{
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_value_blob(arguments[0]));
    const auto size = std::size_t(sqlite3_value_bytes(arguments[0]));
    const p::EventNumbers numbers =
        p::eventNumbers(bytes ? std::span(bytes, size) : std::span<const std::uint8_t>());
    const int which = sqlite3_value_int(arguments[1]);
    if (which == 0 && numbers.type)
        sqlite3_result_int(context, *numbers.type);
    else if (which == 1 && numbers.dateTime)
        sqlite3_result_text(context, numbers.dateTime->c_str(), int(numbers.dateTime->size()),
                            SQLITE_TRANSIENT);
    else if (which == 2 && numbers.unit)
        sqlite3_result_int(context, *numbers.unit);
    else
        sqlite3_result_null(context);
}

// 2: what the texts say as numbers, for SQL of one's own (sorting by the central's time,
// counting by type or unit), filled in for the reports already kept from their bytes; and
// an index on the central, which the history and `journal --central` filter by.
bool addNumbers(sqlite3* db)
{
    return sqlite3_create_function(db, "brevast_numero", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, reportNumber, nullptr, nullptr) == SQLITE_OK &&
           run(db, "ALTER TABLE eventos ADD COLUMN tipo_codigo INTEGER;"
                   "ALTER TABLE eventos ADD COLUMN data_hora_central TEXT;"
                   "ALTER TABLE eventos ADD COLUMN unidade_numero INTEGER;"
                   "UPDATE eventos SET tipo_codigo = brevast_numero(bytes, 0), "
                   "data_hora_central = brevast_numero(bytes, 1), "
                   "unidade_numero = brevast_numero(bytes, 2);"
                   "CREATE INDEX eventos_central ON eventos (central);");
}

// 3: brevast-gateway's: each report's central by its name in the gateway's configuration
// (the central column keeps "HOST:PORT"), the presented-device reports, and the publish
// cursor per central and topic, which moves only once the broker acknowledged a report.
bool addGateway(sqlite3* db)
{
    return run(db, R"sql(
ALTER TABLE eventos ADD COLUMN nome_central TEXT;
CREATE INDEX eventos_nome_central ON eventos (nome_central);
CREATE TABLE apresentados (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    recebido_em INTEGER NOT NULL,
    central TEXT NOT NULL,
    nome_central TEXT,
    bytes BLOB NOT NULL,
    tipo_indice INTEGER NOT NULL,
    tipo TEXT NOT NULL,
    serial TEXT NOT NULL,
    contador_id TEXT
);
CREATE INDEX apresentados_recebido_em ON apresentados (recebido_em);
CREATE INDEX apresentados_nome_central ON apresentados (nome_central);
CREATE TABLE publicacao (
    nome_central TEXT NOT NULL,
    topico TEXT NOT NULL,
    ultimo_id INTEGER NOT NULL,
    PRIMARY KEY (nome_central, topico)
) WITHOUT ROWID;
)sql");
}

using Step = bool (*)(sqlite3* db);
constexpr Step kSteps[] = {createReports, addNumbers, addGateway};
static_assert(std::size(kSteps) == Journal::kSchema, "a step for each version");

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

    Where(const Filter& filter, int schema)
    {
        const auto add = [this](std::string_view condition) {
            also(condition);
        };
        const auto equal = [](std::string p::EventTexts::*text) {
            return std::string(columnOf(text)) + " = ?";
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
            add(equal(&p::EventTexts::serial));
            texts.push_back(*filter.serial);
        }
        if (filter.type) {
            add(equal(&p::EventTexts::tipo));
            texts.push_back(*filter.type);
        }
        if (filter.central) {
            add("central = ?");
            texts.push_back(*filter.central);
        }
        if (filter.centralName) {
            // An older journal has no names: nothing matches one.
            add(schema >= 3 ? "nome_central = ?" : "? IS NULL");
            texts.push_back(*filter.centralName);
        }
        if (filter.afterId) {
            add("id > ?");
            afterId = filter.afterId;
        }
    }
    void also(std::string_view condition)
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
        if (afterId)
            statement.bind(index++, *afterId);
        return index;
    }

    std::optional<std::int64_t> afterId;
};

// The open database's marks: whether it is a journal of ours this Brevast can use, and its
// version. A file SQLite cannot read as a database is somebody else's; one it cannot read
// at all is not said to be.
Problem checkMarks(sqlite3* db, const std::string& path, std::string& reason, int* schema = nullptr)
{
    const std::optional<std::int64_t> id = number(db, "PRAGMA application_id");
    const std::optional<std::int64_t> version = number(db, "PRAGMA user_version");
    if (!id || !version) {
        if ((sqlite3_errcode(db) & 0xFF) == SQLITE_NOTADB) {
            reason = "o arquivo não é um histórico do Brevast (" + errorOf(db) + ")";
            return Problem::Foreign;
        }
        reason = "não foi possível ler " + path + " (" + errorOf(db) + ")";
        return Problem::Unusable;
    }
    if (*id != Journal::kApplicationId || *version < 1) {
        reason = "o arquivo não é um histórico do Brevast";
        return Problem::Foreign;
    }
    if (*version > Journal::kSchema) {
        reason = "o histórico é de uma versão mais nova do Brevast";
        return Problem::NewerSchema;
    }
    if (schema)
        *schema = int(*version);
    return Problem::None;
}

// The file a journal's name names. Names are UTF-8 on Windows, as SQLite takes them there
// (a narrow name would be read in the ANSI code page), and the system's bytes elsewhere.
fs::path fileOf(const std::string& path)
{
#ifdef _WIN32
    return fs::path(std::u8string(path.begin(), path.end()));
#else
    return path;
#endif
}

// A file name as this program's texts and SQLite's URIs spell it: UTF-8 everywhere.
std::string utf8Of(const std::u8string& name)
{
    return {name.begin(), name.end()};
}

bool exists(const std::string& path)
{
    std::error_code error;
    return fs::exists(fileOf(path), error);
}

bool isEmptyOrMissing(const std::string& path)
{
    std::error_code error;
    const auto status = fs::status(fileOf(path), error);
    if (error || !fs::exists(status))
        return true;
    return fs::is_regular_file(status) && fs::file_size(fileOf(path), error) == 0 && !error;
}

fs::path folderOf(const std::string& path)
{
    const fs::path folder = fileOf(path).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

#ifdef _WIN32
bool mayWrite(const fs::path& path)
{
    // A folder's read-only attribute means nothing to Windows.
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    return error || fs::is_directory(status) ||
           (status.permissions() & fs::perms::owner_write) != fs::perms::none;
}

bool ownedByUs(const std::string&)
{
    return true;
}
#else
// As this process's user: root may write a file without a write bit, nobody writes on a
// read-only mount.
bool mayWrite(const fs::path& path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

bool ownedByUs(const std::string& path)
{
    struct stat status = {};
    return stat(path.c_str(), &status) == 0 && status.st_uid == geteuid();
}
#endif

// Why this program may not write the journal at `path`, if it may not: SQLite would open a
// read-only file for reading and fail later, and cannot make the -wal and -shm files a
// writer needs in a folder it may not write.
std::optional<std::string> whyReadOnly(const std::string& path)
{
    if (exists(path) && !mayWrite(fileOf(path)))
        return "o arquivo " + path + " é somente leitura";
    const fs::path folder = folderOf(path);
    std::error_code error;
    if (fs::is_directory(folder, error) && !mayWrite(folder))
        return "não é permitido gravar na pasta " + utf8Of(folder.u8string());
    return std::nullopt;
}

// SQLite's URI of a file, with a query.
std::string uriOf(const std::string& path, const char* query)
{
    std::error_code error;
    const fs::path absolute = fs::absolute(fileOf(path), error);
    const std::string plain = error ? path : utf8Of(absolute.generic_u8string());
    std::string uri = plain.starts_with('/') ? "file://" : "file:///";
    for (const char c : plain) {
        if (c == '%' || c == '?' || c == '#') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            uri += '%';
            uri += kHex[std::uint8_t(c) >> 4];
            uri += kHex[c & 0xF];
        } else {
            uri += c;
        }
    }
    return uri + "?" + query;
}

Journal::Opened refused(sqlite3* db, Problem problem, std::string reason)
{
    sqlite3_close(db);
    return {nullptr, problem, std::move(reason)};
}

// Under the write lock: marks a fresh file, brings an older journal up to this program's
// schema, and refuses what is not a journal of ours.
Problem settle(sqlite3* db, const std::string& path, bool fresh, std::string& reason)
{
    if (!run(db, "BEGIN IMMEDIATE")) {
        const bool readOnly = (sqlite3_errcode(db) & 0xFF) == SQLITE_READONLY;
        reason = "não foi possível escrever em " + path + " (" + errorOf(db) + ")";
        return readOnly ? Problem::ReadOnly : Problem::Unusable;
    }
    const auto failed = [&](Problem problem, std::string why) {
        reason = std::move(why);
        run(db, "ROLLBACK");
        return problem;
    };
    // Another program may make the same empty file a journal, or upgrade the same journal,
    // at the same moment: the lock decides who does, and the other finds it done.
    int from = 0;
    const bool unmarked = fresh && number(db, "PRAGMA application_id").value_or(-1) == 0 &&
                          number(db, "SELECT count(*) FROM sqlite_schema").value_or(-1) == 0;
    if (!unmarked) {
        if (const Problem problem = checkMarks(db, path, reason, &from); problem != Problem::None)
            return failed(problem, reason);
    }
    for (int version = from; version < Journal::kSchema; ++version) {
        if (!kSteps[version](db))
            return failed(Problem::Unusable, "não foi possível atualizar o histórico em " + path +
                                                 " para a versão " + std::to_string(version + 1) +
                                                 " (" + errorOf(db) + ")");
    }
    if (from < Journal::kSchema) {
        const std::string marks =
            "PRAGMA application_id = " + std::to_string(Journal::kApplicationId) +
            "; PRAGMA user_version = " + std::to_string(Journal::kSchema) + ";";
        if (!run(db, marks))
            return failed(Problem::Unusable, "não foi possível atualizar o histórico em " + path +
                                                 " (" + errorOf(db) + ")");
    }
    if (!run(db, "COMMIT"))
        return failed(Problem::Unusable,
                      "não foi possível escrever em " + path + " (" + errorOf(db) + ")");
    return Problem::None;
}

} // namespace

Journal::~Journal()
{
    for (sqlite3_stmt* kept : m_kept)
        sqlite3_finalize(kept);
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
    // Whose file it is is asked as a reader asks, changing nothing: somebody else's file is
    // told apart from a journal this program may not write.
    if (!fresh) {
        Opened read = openForReading(path);
        if (!read.journal)
            return read;
    }
    if (std::optional<std::string> why = whyReadOnly(path))
        return {nullptr, Problem::ReadOnly, std::move(*why)};
    sqlite3* db = nullptr;
    // A Journal is used by one thread at a time: SQLite's own locking of the connection
    // (a lock taken and let go several times a report) is left out.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (fresh ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK)
        return refused(db, Problem::Unusable,
                       "não foi possível abrir " + path + " (" + errorOf(db) + ")");
    if (sqlite3_db_readonly(db, "main") == 1)
        return refused(db, Problem::ReadOnly, "o arquivo " + path + " é somente leitura");
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // A batch of reports adds to the serial index in as many places as it has serials;
    // larger pages gather more of them, so a batch writes fewer pages (a third less time for
    // a burst into a journal of a million reports than with 4 KB pages).
    if (fresh)
        run(db, "PRAGMA page_size = 16384");
    std::string reason;
    if (const Problem problem = settle(db, path, fresh, reason); problem != Problem::None)
        return refused(db, problem, reason);
    // A batch of reports touches pages all over the serial index. A larger cache keeps them,
    // and a larger log (256 MB) lets many batches pass before a checkpoint copies them into
    // the file and waits for the disk: each page is copied once for many batches that
    // changed it (a burst of 100,000 reports into a million: a third of the writes and a
    // fourth of the reads of a 64 MB log). After a checkpoint the log is cut back to 64 MB,
    // so an idle journal does not keep the whole log beside it. A crash still loses at most
    // the last batch.
    if (!useWriteAheadLog(db) || !run(db, "PRAGMA synchronous = NORMAL") ||
        !run(db, "PRAGMA cache_size = -32768") || !run(db, "PRAGMA wal_autocheckpoint = 16384") ||
        !run(db, "PRAGMA journal_size_limit = 67108864"))
        return refused(db, Problem::Unusable,
                       "não foi possível preparar " + path + " (" + errorOf(db) + ")");
    return {std::unique_ptr<Journal>(new Journal(db, kSchema)), Problem::None, {}};
}

Journal::Opened Journal::openForReading(const std::string& path)
{
    if (!exists(path))
        return {nullptr, Problem::Missing, "o arquivo " + path + " não existe"};
    const std::string log = path + "-wal";
    std::error_code error;
    const auto logSize = fs::file_size(log, error);
    const bool logWaits = !error && logSize > 0;
    sqlite3* db = nullptr;
    int opened = SQLITE_OK;
    if (ownedByUs(path) && mayWrite(path) && mayWrite(folderOf(path))) {
        // Its owner reads as a writer opens: a journal in WAL mode needs its shared-memory
        // file, made if missing; the query_only pragma keeps every statement from changing
        // anything, and closing must not fold a crashed writer's log into the file.
        opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (opened == SQLITE_OK) {
            run(db, "PRAGMA query_only = 1");
            sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
    } else if (exists(log) && exists(path + "-shm")) {
        // Through the files a writer keeps (or left), read-only: nothing is made.
        opened = sqlite3_open_v2(uriOf(path, "mode=ro").c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else if (!logWaits) {
        // Nobody writes it and no log waits: the file alone holds every report.
        opened = sqlite3_open_v2(uriOf(path, "immutable=1").c_str(), &db,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    } else {
        return {nullptr, Problem::Unusable,
                "não foi possível ler " + path + ": os relatórios em " + log + " só podem ser " +
                    "lidos com " + path + "-shm, que só o dono do histórico deve criar"};
    }
    if (opened != SQLITE_OK)
        return refused(db, Problem::Unusable,
                       "não foi possível ler " + path + " (" + errorOf(db) + ")");
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::string reason;
    int schema = 0;
    if (const Problem problem = checkMarks(db, path, reason, &schema); problem != Problem::None)
        return refused(db, problem, reason);
    return {std::unique_ptr<Journal>(new Journal(db, schema)), Problem::None, {}};
}

template <class Report, class Bind>
std::optional<std::string> Journal::insertAll(Kept which, const std::string& sql,
                                              std::span<const Report> entries, Bind bind)
{
    if (entries.empty())
        return std::nullopt;
    if (!run(m_db, "BEGIN IMMEDIATE"))
        return errorOf(m_db);
    Statement insert(prepare(m_db, sql, m_kept[std::size_t(which)]));
    std::optional<std::string> failure;
    if (!insert)
        failure = errorOf(m_db);
    for (std::size_t i = 0; !failure && i < entries.size(); ++i) {
        sqlite3_reset(insert.get());
        bind(insert, entries[i]);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            failure = errorOf(m_db);
    }
    if (!failure && !run(m_db, "COMMIT"))
        failure = errorOf(m_db);
    if (failure)
        run(m_db, "ROLLBACK");
    return failure;
}

std::optional<std::string> Journal::append(std::span<const Entry> entries)
{
    return insertAll(Kept::Insert, kInsert, entries, [](Statement& insert, const Entry& e) {
        insert.bind(1, e.receivedUtcMs);
        insert.bind(2, e.central);
        insert.bind(3, e.frame);
        int index = 4;
        for (const p::EventField& field : p::kEventFields)
            insert.bind(index++, e.texts.*field.text);
        const p::EventNumbers numbers = p::eventNumbers(e.frame);
        insert.bind(index++, numbers.type);
        insert.bind(index++, numbers.dateTime);
        insert.bind(index++, numbers.unit);
        insert.bind(index, nameOrNull(e.centralName));
    });
}

std::optional<std::string> Journal::append(std::span<const Presented> entries)
{
    return insertAll(
        Kept::InsertPresented, kInsertPresented, entries,
        [](Statement& insert, const Presented& e) {
            insert.bind(1, e.receivedUtcMs);
            insert.bind(2, e.central);
            insert.bind(3, e.frame);
            insert.bind(4, std::int64_t(e.device.typeIndex));
            insert.bind(5, std::string(p::kDeviceTypeEntries[std::size_t(e.device.typeIndex)]));
            insert.bind(6, e.device.serial);
            insert.bind(7, e.device.counter);
            insert.bind(8, nameOrNull(e.centralName));
        });
}

std::vector<Entry> Journal::query(const Filter& filter, Order order, std::size_t limit,
                                  std::optional<std::int64_t> after) const
{
    Where where(filter, m_schema);
    const bool newest = order == Order::NewestFirst;
    if (after)
        where.also(newest ? "id < ?" : "id > ?");
    Statement select(m_db, "SELECT " + columns(m_schema) + " FROM eventos" + where.sql +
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
        for (const p::EventField& field : p::kEventFields)
            t.*field.text = select.text(column++);
        e.centralName = select.text(column);
        entries.push_back(std::move(e));
    }
    succeeded(step == SQLITE_DONE);
    return entries;
}

std::int64_t Journal::count(const Filter& filter) const
{
    const Where where(filter, m_schema);
    Statement select(m_db, "SELECT count(*) FROM eventos" + where.sql);
    if (!succeeded(bool(select)))
        return 0;
    where.bind(select);
    if (!succeeded(sqlite3_step(select.get()) == SQLITE_ROW))
        return 0;
    return sqlite3_column_int64(select.get(), 0);
}

std::vector<Presented> Journal::queryPresented(const std::string& centralName, std::int64_t after,
                                               std::size_t limit) const
{
    std::vector<Presented> entries;
    if (m_schema < 3)
        return entries;
    Statement select(m_db, "SELECT id, recebido_em, central, bytes, tipo_indice, serial, "
                           "contador_id, nome_central FROM apresentados "
                           "WHERE nome_central = ? AND id > ? ORDER BY id LIMIT ?");
    if (!succeeded(bool(select)))
        return entries;
    select.bind(1, centralName);
    select.bind(2, after);
    select.bind(3, std::int64_t(std::min<std::size_t>(limit, INT64_MAX)));
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        Presented e;
        e.id = sqlite3_column_int64(select.get(), 0);
        e.receivedUtcMs = sqlite3_column_int64(select.get(), 1);
        e.central = select.text(2);
        const auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 3));
        e.frame.assign(blob, blob + sqlite3_column_bytes(select.get(), 3));
        e.device.typeIndex = sqlite3_column_int(select.get(), 4);
        // A row changed by hand to a type the list has no entry for is no report to read.
        if (e.device.typeIndex < 0 ||
            std::size_t(e.device.typeIndex) >= p::kDeviceTypeEntries.size())
            continue;
        e.device.serial = select.text(5);
        if (sqlite3_column_type(select.get(), 6) != SQLITE_NULL)
            e.device.counter = select.text(6);
        e.centralName = select.text(7);
        entries.push_back(std::move(e));
    }
    succeeded(step == SQLITE_DONE);
    return entries;
}

std::int64_t Journal::countPresented(const std::string& centralName, std::int64_t after) const
{
    if (m_schema < 3)
        return 0;
    Statement select(m_db, "SELECT count(*) FROM apresentados WHERE nome_central = ? AND id > ?");
    if (!succeeded(bool(select)))
        return 0;
    select.bind(1, centralName);
    select.bind(2, after);
    if (!succeeded(sqlite3_step(select.get()) == SQLITE_ROW))
        return 0;
    return sqlite3_column_int64(select.get(), 0);
}

std::int64_t Journal::deleteBefore(std::int64_t utcMs)
{
    std::int64_t removed = 0;
    const std::vector<std::string> tables =
        m_schema >= 3 ? std::vector<std::string>{"eventos", "apresentados"}
                      : std::vector<std::string>{"eventos"};
    for (const std::string& table : tables) {
        Statement remove(m_db, "DELETE FROM " + table + " WHERE recebido_em < ?");
        if (!succeeded(bool(remove)))
            return removed;
        remove.bind(1, utcMs);
        if (!succeeded(sqlite3_step(remove.get()) == SQLITE_DONE))
            return removed;
        removed += sqlite3_changes64(m_db);
    }
    return removed;
}

std::vector<Cursor> Journal::cursors() const
{
    std::vector<Cursor> found;
    if (m_schema < 3)
        return found;
    Statement select(m_db, "SELECT nome_central, topico, ultimo_id FROM publicacao");
    if (!succeeded(bool(select)))
        return found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(select.get())) == SQLITE_ROW) {
        const std::string topic = select.text(1);
        if (topic != topicOf(Kind::Event) && topic != topicOf(Kind::Presented))
            continue;
        found.push_back({select.text(0),
                         topic == topicOf(Kind::Event) ? Kind::Event : Kind::Presented,
                         sqlite3_column_int64(select.get(), 2)});
    }
    succeeded(step == SQLITE_DONE);
    return found;
}

std::optional<std::string> Journal::saveCursors(std::span<const Cursor> cursors)
{
    return insertAll(Kept::SaveCursors,
                     "INSERT OR REPLACE INTO publicacao (nome_central, topico, ultimo_id) "
                     "VALUES (?, ?, ?)",
                     cursors, [](Statement& insert, const Cursor& c) {
                         insert.bind(1, c.centralName);
                         insert.bind(2, std::string(topicOf(c.kind)));
                         insert.bind(3, c.lastId);
                     });
}

// --- Recorder ----------------------------------------------------------------------------

template <class Report> void BasicRecorder<Report>::add(Report entry, Millis now)
{
    if (m_waiting.empty())
        m_firstWaiting = now;
    m_waiting.push_back(std::move(entry));
    while (m_waiting.size() > m_maxWaiting) {
        m_waiting.pop_front();
        ++m_dropped;
    }
}

template <class Report>
std::optional<typename BasicRecorder<Report>::Millis> BasicRecorder<Report>::due() const
{
    if (m_waiting.empty())
        return std::nullopt;
    const Millis due = m_waiting.size() >= kBatchSize ? Millis(0) : m_firstWaiting + kBatchPause;
    return m_retryAt ? std::max(due, *m_retryAt) : due;
}

template <class Report>
typename BasicRecorder<Report>::Written BasicRecorder<Report>::flush(Millis now)
{
    Written written;
    if (m_waiting.empty())
        return written;
    if (!m_journal) {
        written.failure = "sem histórico";
        m_retryAt = now + kBatchPause;
        return written;
    }
    // Moved out for the write, not copied (a copy was a sixth of a burst's time), and back
    // when it fails.
    std::vector<Report> batch(std::make_move_iterator(m_waiting.begin()),
                              std::make_move_iterator(m_waiting.end()));
    m_waiting.clear();
    written.failure = m_journal->append(batch);
    if (written.failure) {
        m_waiting.assign(std::make_move_iterator(batch.begin()),
                         std::make_move_iterator(batch.end()));
        m_retryAt = now + kBatchPause;
        return written;
    }
    m_retryAt.reset();
    written.stored = batch.size();
    return written;
}

template class BasicRecorder<Entry>;
template class BasicRecorder<Presented>;

} // namespace brevast::journal
