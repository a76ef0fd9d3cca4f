// The event journal on files of the test's own, in a temporary folder.
#include "journal/journal.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>

#ifndef _WIN32
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace j = brevast::journal;
namespace fs = std::filesystem;
using Millis = std::chrono::milliseconds;

namespace {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("brevast-journal-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string path(const char* name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

// A report received at `ms`, its serial, type and central as given.
j::Entry entry(std::int64_t ms, std::string serial = "A123456", std::string type = "Passagem",
               std::string central = "127.0.0.1:9000")
{
    j::Entry e;
    e.receivedUtcMs = ms;
    e.central = std::move(central);
    e.frame = {0x00, 0x04, 0x01, 0x0A, 0x12, 0x34, 0x56, 0x10, 0x30, 0x00,
               0x15, 0x11, 0x17, 0x11, 0x01, 0x01, 0x01, 0xA0, 0x00, std::uint8_t(ms)};
    e.texts = {"01 0A12345610300015111711010101A000",
               std::move(type),
               std::move(serial),
               "15/11/17 10:30:00",
               "Receptor TX 2",
               "101",
               "Bloco B",
               "Saída 3",
               "Bateria FRACA"};
    return e;
}

// A filter with what `set` says.
template <class Set> j::Filter with(Set set)
{
    j::Filter filter;
    set(filter);
    return filter;
}

std::string contents(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The rows an SQL statement gives, each value as text ("NULL" for none), read as another
// program would.
std::vector<std::vector<std::string>> rows(const std::string& file, const std::string& sql)
{
    std::vector<std::vector<std::string>> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    while (statement && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = sqlite3_column_text(statement, i);
            row.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

std::vector<std::int64_t> times(const std::vector<j::Entry>& entries)
{
    std::vector<std::int64_t> out;
    for (const j::Entry& e : entries)
        out.push_back(e.receivedUtcMs);
    return out;
}

TEST_F(JournalTest, StoresAndFindsByEachFilter)
{
    const auto opened = j::Journal::openForWriting(path("eventos.sqlite"));
    ASSERT_TRUE(opened.journal) << opened.reason;
    j::Journal& journal = *opened.journal;
    std::vector<j::Entry> stored = {
        entry(1000, "A1", "Passagem"), entry(2000, "B2", "Pânico", "127.0.0.1:9001"),
        entry(3000, "A1", "Pânico"), entry(4000, "0042", "Passagem (BM)"),
        entry(5000, "A1", "Passagem")};
    stored[1].centralName = stored[3].centralName = "portaria";
    ASSERT_EQ(journal.append(stored), std::nullopt);

    const auto all = journal.query({}, j::Journal::Order::OldestFirst, 100);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].central, "127.0.0.1:9001");
    EXPECT_EQ(all[1].frame, stored[1].frame);
    EXPECT_EQ(all[3].texts.serial, "0042");
    EXPECT_EQ(all[1].texts.tipo, "Pânico");
    EXPECT_EQ(all[4].texts.saida, "Saída 3");
    EXPECT_EQ(all[1].centralName, "portaria");
    EXPECT_EQ(all[0].centralName, "");
    EXPECT_EQ(
        rows(path("eventos.sqlite"), "SELECT count(*) FROM eventos WHERE nome_central IS NULL"),
        (std::vector<std::vector<std::string>>{{"3"}}));

    const struct {
        const char* name;
        j::Filter filter;
        std::vector<std::int64_t> found;
    } cases[] = {
        {"since, inclusive", with([](j::Filter& f) { f.sinceUtcMs = 3000; }), {3000, 4000, 5000}},
        {"until, inclusive", with([](j::Filter& f) { f.untilUtcMs = 2000; }), {1000, 2000}},
        {"a period",
         with([](j::Filter& f) {
             f.sinceUtcMs = 2000;
             f.untilUtcMs = 4000;
         }),
         {2000, 3000, 4000}},
        {"serial, exactly", with([](j::Filter& f) { f.serial = "A1"; }), {1000, 3000, 5000}},
        {"serial, no part of it", with([](j::Filter& f) { f.serial = "A"; }), {}},
        {"type", with([](j::Filter& f) { f.type = "Pânico"; }), {2000, 3000}},
        {"central", with([](j::Filter& f) { f.central = "127.0.0.1:9001"; }), {2000}},
        {"central's name", with([](j::Filter& f) { f.centralName = "portaria"; }), {2000, 4000}},
        {"after an id", with([](j::Filter& f) { f.afterId = 3; }), {4000, 5000}},
        {"a name after an id",
         with([](j::Filter& f) {
             f.centralName = "portaria";
             f.afterId = 2;
         }),
         {4000}},
        {"all at once",
         with([](j::Filter& f) {
             f.sinceUtcMs = 2000;
             f.serial = "A1";
             f.type = "Passagem";
         }),
         {5000}},
        // Text is a value, never a piece of the query.
        {"quotes in a text", with([](j::Filter& f) { f.serial = "A1' OR '1'='1"; }), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(times(journal.query(c.filter, j::Journal::Order::OldestFirst, 100)), c.found);
        EXPECT_EQ(journal.count(c.filter), std::int64_t(c.found.size()));
    }

    // Newest first, a page at a time.
    const auto first = journal.query({}, j::Journal::Order::NewestFirst, 2);
    EXPECT_EQ(times(first), (std::vector<std::int64_t>{5000, 4000}));
    const auto next = journal.query({}, j::Journal::Order::NewestFirst, 2, first.back().id);
    EXPECT_EQ(times(next), (std::vector<std::int64_t>{3000, 2000}));

    EXPECT_EQ(journal.deleteBefore(3000), 2);
    EXPECT_EQ(times(journal.query({}, j::Journal::Order::OldestFirst, 100)),
              (std::vector<std::int64_t>{3000, 4000, 5000}));
}

TEST_F(JournalTest, AnEmptyFileBecomesAJournalAndStaysOne)
{
    {
        std::ofstream(path("vazio.sqlite"));
    }
    for (int round = 0; round < 2; ++round) {
        auto opened = j::Journal::openForWriting(path("vazio.sqlite"));
        ASSERT_TRUE(opened.journal) << opened.reason;
        ASSERT_EQ(opened.journal->append(std::vector<j::Entry>{entry(round)}), std::nullopt);
    }
    const auto reading = j::Journal::openForReading(path("vazio.sqlite"));
    ASSERT_TRUE(reading.journal) << reading.reason;
    EXPECT_EQ(reading.journal->count({}), 2);

    // Reading a file that is not there creates nothing.
    const auto missing = j::Journal::openForReading(path("nenhum.sqlite"));
    EXPECT_EQ(missing.problem, j::Problem::Missing);
    EXPECT_FALSE(fs::exists(path("nenhum.sqlite")));
}

TEST_F(JournalTest, FilesOfOthersAreRefusedUntouched)
{
    {
        std::ofstream(path("texto.txt")) << "não é um banco de dados\n";
    }
    const auto sqlite = [&](const char* name, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path(name).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    sqlite("outro.sqlite", "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
    const std::string newer = "PRAGMA application_id = 1112692307; PRAGMA user_version = " +
                              std::to_string(j::Journal::kSchema + 1) +
                              "; CREATE TABLE eventos (x);";
    sqlite("novo.sqlite", newer.c_str());
    const struct {
        const char* name;
        j::Problem problem;
    } cases[] = {{"texto.txt", j::Problem::Foreign},
                 {"outro.sqlite", j::Problem::Foreign},
                 {"novo.sqlite", j::Problem::NewerSchema}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = contents(path(c.name));
        const auto written = j::Journal::openForWriting(path(c.name));
        EXPECT_FALSE(written.journal);
        EXPECT_EQ(written.problem, c.problem);
        EXPECT_FALSE(written.reason.empty());
        const auto read = j::Journal::openForReading(path(c.name));
        EXPECT_EQ(read.problem, c.problem);
        EXPECT_EQ(contents(path(c.name)), before);
    }
}

TEST_F(JournalTest, APathThatCannotBeWrittenIsSaidSo)
{
    {
        std::ofstream(path("arquivo")) << "x";
    }
    // Root ignores permissions, but nobody makes a file inside a file.
    const auto opened = j::Journal::openForWriting(path("arquivo") + "/eventos.sqlite");
    EXPECT_FALSE(opened.journal);
    EXPECT_EQ(opened.problem, j::Problem::Unusable);
    EXPECT_NE(opened.reason.find("arquivo"), std::string::npos);
}

// Two tests of a writer in a process of its own, made with fork: a file size limit in it,
// and its killing. (Not on Windows, where the other tests run under Wine.)
#ifndef _WIN32

// A full disk: the batch fails, waits, and goes in with the next once there is room.
TEST_F(JournalTest, AFailedBatchIsKeptAndWrittenLater)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has a size limit; a write past it fails instead of killing it.
        std::signal(SIGXFSZ, SIG_IGN);
        auto opened = j::Journal::openForWriting(path("cheio.sqlite"));
        if (!opened.journal)
            _exit(10);
        j::Recorder recorder(opened.journal.get());
        recorder.add(entry(1), Millis(0));
        if (recorder.flush(Millis(1)).stored != 1)
            _exit(11);
        const rlimit limit{std::uint64_t(fs::file_size(path("cheio.sqlite-wal"))), RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int i = 2; i < 500; ++i)
            recorder.add(entry(i), Millis(i));
        const j::Recorder::Written failed = recorder.flush(Millis(600));
        if (!failed.failure || failed.stored != 0 || recorder.waiting() != 498)
            _exit(12);
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &none);
        recorder.add(entry(500), Millis(500));
        const j::Recorder::Written later = recorder.flush(Millis(700));
        _exit(later.failure || later.stored != 499 || recorder.waiting() != 0 ? 13 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto reading = j::Journal::openForReading(path("cheio.sqlite"));
    ASSERT_TRUE(reading.journal) << reading.reason;
    const auto all = reading.journal->query({}, j::Journal::Order::OldestFirst, 1000);
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.back().receivedUtcMs, 500);
}

// Killed in the middle of a burst, the writer leaves a sound file holding an unbroken
// prefix of what it was given.
TEST_F(JournalTest, AKilledWriterLeavesASoundPrefix)
{
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto opened = j::Journal::openForWriting(path("morto.sqlite"));
        if (!opened.journal)
            _exit(10);
        j::Recorder recorder(opened.journal.get());
        for (int i = 0; i < 5000; ++i) {
            recorder.add(entry(i), Millis(i));
            if (recorder.waiting() == 100) {
                recorder.flush(Millis(i));
                if (i == 99 && write(started[1], "!", 1) != 1)
                    _exit(11);
            }
        }
        recorder.flush(Millis(5000));
        pause(); // waits to be killed
        _exit(0);
    }
    // Killed once its first batch is stored, while it writes the others (or after, on a
    // machine that lets it run to the end first).
    close(started[1]);
    pollfd first{started[0], POLLIN, 0};
    ASSERT_EQ(poll(&first, 1, 10000), 1);
    kill(child, SIGKILL);
    close(started[0]);
    waitpid(child, nullptr, 0);

    // Reading what the writer left changes none of its bytes.
    const std::string file = contents(path("morto.sqlite"));
    const std::string log = contents(path("morto.sqlite-wal"));
    {
        const auto reading = j::Journal::openForReading(path("morto.sqlite"));
        ASSERT_TRUE(reading.journal) << reading.reason;
        reading.journal->count({});
    }
    EXPECT_EQ(contents(path("morto.sqlite")), file);
    EXPECT_EQ(contents(path("morto.sqlite-wal")), log);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path("morto.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    const auto reading = j::Journal::openForReading(path("morto.sqlite"));
    ASSERT_TRUE(reading.journal) << reading.reason;
    const auto all = reading.journal->query({}, j::Journal::Order::OldestFirst, 10000);
    EXPECT_GE(all.size(), 100u);     // the batch it said it stored
    EXPECT_EQ(all.size() % 100, 0u); // whole batches only
    for (std::size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i].receivedUtcMs, std::int64_t(i));
}

#endif

// A file that opens as a journal but whose pages are damaged: reading says so.
TEST_F(JournalTest, ADamagedFileSaysItCannotBeRead)
{
    {
        auto opened = j::Journal::openForWriting(path("danificado.sqlite"));
        ASSERT_TRUE(opened.journal) << opened.reason;
        std::vector<j::Entry> entries;
        for (int i = 0; i < 2000; ++i)
            entries.push_back(entry(i));
        ASSERT_EQ(opened.journal->append(entries), std::nullopt);
    }
    {
        // Folded into the file, then every page after the first few overwritten.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path("danificado.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        std::fstream damaged(path("danificado.sqlite"),
                             std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(8 * 4096);
        const std::string garbage(64 * 4096, '\x5A');
        damaged.write(garbage.data(), std::streamsize(garbage.size()));
    }
    const auto reading = j::Journal::openForReading(path("danificado.sqlite"));
    ASSERT_TRUE(reading.journal) << reading.reason;
    reading.journal->query({}, j::Journal::Order::OldestFirst, 5000);
    EXPECT_TRUE(reading.journal->failure());
}

TEST_F(JournalTest, TwoWritersOnOneFileKeepEverything)
{
    const auto write = [&](std::int64_t first) {
        auto opened = j::Journal::openForWriting(path("dois.sqlite"));
        ASSERT_TRUE(opened.journal) << opened.reason;
        for (std::int64_t batch = 0; batch < 50; ++batch) {
            std::vector<j::Entry> entries;
            for (std::int64_t i = 0; i < 20; ++i)
                entries.push_back(entry(first + batch * 20 + i));
            ASSERT_EQ(opened.journal->append(entries), std::nullopt);
        }
    };
    std::thread window(write, 0);
    std::thread cli(write, 100000);
    window.join();
    cli.join();
    const auto reading = j::Journal::openForReading(path("dois.sqlite"));
    ASSERT_TRUE(reading.journal);
    EXPECT_EQ(reading.journal->count({}), 2000);
    EXPECT_EQ(reading.journal->count(with([](j::Filter& f) { f.sinceUtcMs = 100000; })), 1000);
}

// A journal of schema 1, journal_v1.sqlite, written through Journal::append by the journal
// code of schema 1 before schema 2 existed (the commit that added the file says how): 32
// reports from the simulated central's sampleEventReport, received a second apart from
// 2026-12-14T19:30:00Z, then five made by hand: a date with hour 25 and month 13, 30
// February, hex digits for a date, a double passage, 29 February of a leap year.
// Readers take it as it is and never change it; the first writer upgrades it, every row
// kept, the new columns filled from the stored bytes, to exactly the schema a new journal
// has.
TEST_F(JournalTest, AVersionOneJournalIsReadAsItIsAndUpgradedByAWriter)
{
    const std::string file = path("v1.sqlite");
    fs::copy_file(BREVAST_JOURNAL_V1, file);
    const std::string original = contents(file);
    const auto schemaOf = [](const std::string& f) {
        return rows(f, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
    };
    ASSERT_EQ(rows(file, "PRAGMA user_version"), (std::vector<std::vector<std::string>>{{"1"}}));

    std::vector<j::Entry> before;
    {
        const auto reading = j::Journal::openForReading(file);
        ASSERT_TRUE(reading.journal) << reading.reason;
        before = reading.journal->query({}, j::Journal::Order::OldestFirst, 100);
        EXPECT_EQ(reading.journal->count(with([](j::Filter& f) { f.central = "127.0.0.1:9001"; })),
                  11);
    }
    ASSERT_EQ(before.size(), 37u);
    EXPECT_EQ(before[32].texts.dataHora, "32/13/26 25:61:61");
    EXPECT_EQ(contents(file), original);

    {
        auto writing = j::Journal::openForWriting(file);
        ASSERT_TRUE(writing.journal) << writing.reason;
        ASSERT_EQ(writing.journal->append(std::vector<j::Entry>{entry(1797276700000)}),
                  std::nullopt);
    }
    EXPECT_EQ(rows(file, "PRAGMA user_version")[0][0], std::to_string(j::Journal::kSchema));
    const auto reading = j::Journal::openForReading(file);
    ASSERT_TRUE(reading.journal) << reading.reason;
    const std::vector<j::Entry> after =
        reading.journal->query({}, j::Journal::Order::OldestFirst, 100);
    ASSERT_EQ(after.size(), 38u);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(after[i].id, before[i].id);
        EXPECT_EQ(after[i].receivedUtcMs, before[i].receivedUtcMs);
        EXPECT_EQ(after[i].central, before[i].central);
        EXPECT_EQ(after[i].frame, before[i].frame);
        for (const auto& field : brevast::protocol::kEventFields)
            EXPECT_EQ(after[i].texts.*field.text, before[i].texts.*field.text);
    }

    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(
        rows(file, "SELECT id, tipo, tipo_codigo, data_hora, data_hora_central, unidade, "
                   "unidade_numero FROM eventos WHERE id IN (1, 2, 33, 34, 35, 36, 37, 38)"),
        (Rows{{"1", "Dispositivo acionado", "0", "14/12/26 16:30:00", "2026-12-14T16:30:00", "101",
               "101"},
              {"2", "Passagem", "1", "14/12/26 16:30:01", "2026-12-14T16:30:01", "- - - -", "NULL"},
              {"33", "Dispositivo acionado", "0", "32/13/26 25:61:61", "NULL", "101", "101"},
              {"34", "Dispositivo acionado", "0", "30/02/26 10:30:00", "NULL", "0", "0"},
              {"35", "Pânico N.A.", "9", "AB/CD/EF AB:CD:EF", "NULL", "25755", "25755"},
              {"36", "Dupla passagem", "1", "31/12/99 23:59:59", "2099-12-31T23:59:59", "- - - -",
               "NULL"},
              {"37", "Tentativa de clonagem", "8", "29/02/28 00:00:00", "2028-02-29T00:00:00", "99",
               "99"},
              {"38", "Passagem", "0", "15/11/17 10:30:00", "2017-11-15T10:30:00", "101", "101"}}));
    // Every report with a unit has its number, every text without one has none.
    EXPECT_EQ(rows(file, "SELECT count(*) FROM eventos WHERE (unidade = '- - - -') != "
                         "(unidade_numero IS NULL) OR tipo_codigo IS NULL"),
              (Rows{{"0"}}));

    {
        auto fresh = j::Journal::openForWriting(path("novo.sqlite"));
        ASSERT_TRUE(fresh.journal) << fresh.reason;
    }
    EXPECT_EQ(schemaOf(file), schemaOf(path("novo.sqlite")));
    EXPECT_EQ(rows(file, "SELECT count(*) FROM sqlite_schema WHERE name = 'eventos_central'"),
              (Rows{{"1"}}));
}

// A journal of schema 2, journal_v2.sqlite: journal_v1.sqlite upgraded by the journal code
// of schema 2, with three more reports on 127.0.0.1:9002 (the commit that added the file
// says how). Read as it is, it has no names, presented devices or cursors; a writer brings it
// to schema 3 with every row and number kept, to exactly the schema a new journal has, and
// the gateway's reports then go in beside the old ones.
TEST_F(JournalTest, AVersionTwoJournalIsReadAsItIsAndUpgradedByAWriter)
{
    using Rows = std::vector<std::vector<std::string>>;
    const std::string file = path("v2.sqlite");
    fs::copy_file(BREVAST_JOURNAL_V2, file);
    const std::string original = contents(file);
    const std::string numbers = "SELECT id, central, tipo_codigo, data_hora_central, "
                                "unidade_numero FROM eventos ORDER BY id";
    const Rows numbersBefore = rows(file, numbers);
    ASSERT_EQ(numbersBefore.size(), 40u);
    {
        const auto reading = j::Journal::openForReading(file);
        ASSERT_TRUE(reading.journal) << reading.reason;
        const j::Journal& journal = *reading.journal;
        EXPECT_EQ(journal.schema(), 2);
        EXPECT_EQ(journal.count(with([](j::Filter& f) { f.central = "127.0.0.1:9002"; })), 3);
        EXPECT_EQ(journal.count(with([](j::Filter& f) { f.centralName = "portaria"; })), 0);
        EXPECT_EQ(journal.failure(), std::nullopt);
        EXPECT_TRUE(journal.queryPresented("portaria", 0, 10).empty());
        EXPECT_TRUE(journal.cursors().empty());
        const auto all = journal.query({}, j::Journal::Order::OldestFirst, 100);
        ASSERT_EQ(all.size(), 40u);
        EXPECT_EQ(all[39].texts.serial, "A123458");
        EXPECT_EQ(all[39].centralName, "");
    }
    EXPECT_EQ(contents(file), original);

    {
        auto writing = j::Journal::openForWriting(file);
        ASSERT_TRUE(writing.journal) << writing.reason;
        EXPECT_EQ(writing.journal->schema(), 3);
        j::Entry named = entry(1797278500000);
        named.centralName = "portaria";
        ASSERT_EQ(writing.journal->append(std::vector<j::Entry>{named}), std::nullopt);
        j::Presented presented;
        presented.receivedUtcMs = 1797278500001;
        presented.central = "127.0.0.1:9000";
        presented.centralName = "portaria";
        presented.frame = {0x00, 0x2E, 0x02};
        presented.device = {2, "123456", std::nullopt};
        ASSERT_EQ(writing.journal->append(std::vector<j::Presented>{presented}), std::nullopt);
    }
    EXPECT_EQ(rows(file, "PRAGMA user_version"), (Rows{{"3"}}));
    Rows numbersAfter = rows(file, numbers);
    ASSERT_EQ(numbersAfter.size(), 41u);
    numbersAfter.pop_back();
    EXPECT_EQ(numbersAfter, numbersBefore);
    EXPECT_EQ(rows(file, "SELECT count(*) FROM eventos WHERE nome_central IS NULL"),
              (Rows{{"40"}}));
    EXPECT_EQ(rows(file, "SELECT id, nome_central, central FROM eventos WHERE id = 41"),
              (Rows{{"41", "portaria", "127.0.0.1:9000"}}));
    EXPECT_EQ(rows(file, "SELECT id, nome_central, tipo_indice, tipo, serial, contador_id FROM "
                         "apresentados"),
              (Rows{{"1", "portaria", "2", "Cartão/Chaveiro", "123456", "NULL"}}));
    {
        auto fresh = j::Journal::openForWriting(path("novo.sqlite"));
        ASSERT_TRUE(fresh.journal) << fresh.reason;
    }
    const auto schemaOf = [](const std::string& f) {
        return rows(f, "SELECT type, name, sql FROM sqlite_schema ORDER BY name");
    };
    EXPECT_EQ(schemaOf(file), schemaOf(path("novo.sqlite")));
}

// What the gateway keeps beside the events: presented devices in their own order, read back
// per central after an id, and the publish cursors, which a later run finds as they were
// last saved.
TEST_F(JournalTest, PresentedDevicesAndPublishCursorsAreKept)
{
    const std::string file = path("eventos.sqlite");
    {
        auto opened = j::Journal::openForWriting(file);
        ASSERT_TRUE(opened.journal) << opened.reason;
        j::Journal& journal = *opened.journal;
        std::vector<j::Presented> presented;
        for (int i = 0; i < 5; ++i) {
            j::Presented p;
            p.receivedUtcMs = 1000 * (i + 1);
            p.central = "127.0.0.1:9000";
            p.centralName = i % 2 ? "garagem" : "portaria";
            p.frame = {0x00, 0x2A, std::uint8_t(i)};
            p.device = {i % 6, "S" + std::to_string(i),
                        i == 4 ? std::nullopt
                               : std::optional<std::string>("000" + std::to_string(i))};
            presented.push_back(p);
        }
        ASSERT_EQ(journal.append(presented), std::nullopt);
        const auto portaria = journal.queryPresented("portaria", 0, 10);
        ASSERT_EQ(portaria.size(), 3u);
        EXPECT_EQ(portaria[0].id, 1);
        EXPECT_EQ(portaria[2].id, 5);
        EXPECT_EQ(portaria[2].device.serial, "S4");
        EXPECT_EQ(portaria[2].device.counter, std::nullopt);
        EXPECT_EQ(portaria[1].device.counter, std::optional<std::string>("0002"));
        EXPECT_EQ(portaria[1].device.typeIndex, 2);
        EXPECT_EQ(portaria[1].frame, (brevast::protocol::Bytes{0x00, 0x2A, 0x02}));
        EXPECT_EQ(portaria[1].receivedUtcMs, 3000);
        EXPECT_EQ(portaria[1].central, "127.0.0.1:9000");
        const auto later = journal.queryPresented("portaria", 1, 1);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].id, 3);
        EXPECT_EQ(journal.countPresented("portaria", 1), 2);
        EXPECT_EQ(journal.countPresented("garagem", 0), 2);
        EXPECT_EQ(journal.countPresented("nenhuma", 0), 0);

        EXPECT_TRUE(journal.cursors().empty());
        const std::vector<j::Cursor> first = {{"portaria", j::Kind::Event, 10},
                                              {"portaria", j::Kind::Presented, 3}};
        ASSERT_EQ(journal.saveCursors(first), std::nullopt);
        ASSERT_EQ(journal.saveCursors(std::vector<j::Cursor>{{"portaria", j::Kind::Event, 12}}),
                  std::nullopt);
        // Presented devices count with the events they were received with.
        ASSERT_EQ(journal.append(std::vector<j::Entry>{entry(2500)}), std::nullopt);
        EXPECT_EQ(journal.deleteBefore(2600), 3);
        EXPECT_EQ(journal.countPresented("portaria", 0), 2);
    }
    const auto reading = j::Journal::openForReading(file);
    ASSERT_TRUE(reading.journal) << reading.reason;
    auto cursors = reading.journal->cursors();
    std::sort(cursors.begin(), cursors.end(),
              [](const j::Cursor& a, const j::Cursor& b) { return a.kind < b.kind; });
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(cursors[0].centralName, "portaria");
    EXPECT_EQ(cursors[0].kind, j::Kind::Event);
    EXPECT_EQ(cursors[0].lastId, 12);
    EXPECT_EQ(cursors[1].kind, j::Kind::Presented);
    EXPECT_EQ(cursors[1].lastId, 3);
}

// Two writers open the same old journal at once: one upgrades it under the write lock, the
// other finds it done.
TEST_F(JournalTest, TwoWritersUpgradeAnOldJournalOnce)
{
    const std::string file = path("v1.sqlite");
    fs::copy_file(BREVAST_JOURNAL_V1, file);
    std::optional<std::string> problems[2];
    std::thread writers[2];
    for (int i = 0; i < 2; ++i)
        writers[i] = std::thread([&, i] {
            auto opened = j::Journal::openForWriting(file);
            if (!opened.journal)
                problems[i] = opened.reason;
            else if (auto failure = opened.journal->append(std::vector<j::Entry>{entry(i)}))
                problems[i] = failure;
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(problems[0], std::nullopt);
    EXPECT_EQ(problems[1], std::nullopt);
    EXPECT_EQ(rows(file, "SELECT count(*), count(tipo_codigo) FROM eventos"),
              (std::vector<std::vector<std::string>>{{"39", "39"}}));
}

// Permissions and owners as POSIX has them.
#ifndef _WIN32

// What `act` says, run as the user `nobody` (uid and gid 65534) in a child process.
std::string asNobody(const std::function<std::string()>& act)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(10);
        const std::string said = act();
        const bool written = write(channel[1], said.data(), said.size()) == ssize_t(said.size());
        _exit(written ? 0 : 11);
    }
    close(channel[1]);
    std::string said;
    char buffer[256];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return said;
}

// How a reader and a writer fare with the file: the count read or the problem, and the
// problem writing (or the count after writing one more).
std::string tryBoth(const std::string& file)
{
    const auto problem = [](j::Problem p) {
        switch (p) {
        case j::Problem::None:
            return "none";
        case j::Problem::Missing:
            return "missing";
        case j::Problem::Foreign:
            return "foreign";
        case j::Problem::NewerSchema:
            return "newer";
        case j::Problem::ReadOnly:
            return "read-only";
        case j::Problem::Unusable:
            return "unusable";
        }
        return "?";
    };
    std::string said;
    {
        const auto reading = j::Journal::openForReading(file);
        said += reading.journal ? "read " + std::to_string(reading.journal->count({}))
                                : std::string("read ") + problem(reading.problem);
    }
    auto writing = j::Journal::openForWriting(file);
    if (!writing.journal)
        return said + ", write " + problem(writing.problem);
    if (writing.journal->append(std::vector<j::Entry>{entry(99)}))
        return said + ", write failed";
    return said + ", write " + std::to_string(writing.journal->count({}));
}

// Each file in the folder with its owner's uid.
std::string owners(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& file : fs::directory_iterator(folder)) {
        struct stat status = {};
        stat(file.path().c_str(), &status);
        files.push_back(file.path().filename().string() + ":" + std::to_string(status.st_uid));
    }
    std::sort(files.begin(), files.end());
    std::string joined;
    for (const std::string& file : files)
        joined += (joined.empty() ? "" : " ") + file;
    return joined;
}

// A journal this user may read but not write (a read-only file or folder, another user's)
// is read, and refused for writing as one it cannot write, not as somebody else's file.
// Reading leaves nothing beside the file: a -shm made by whoever happened to read would
// belong to them, and its owner could no longer write the journal.
TEST_F(JournalTest, ReadOnlyJournalsAreReadAndToldApartFromForeignFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user (uid 65534) needs root";
    const auto journal = [&](const fs::path& folder, fs::perms folderMode, fs::perms fileMode) {
        fs::create_directory(folder);
        {
            auto opened = j::Journal::openForWriting((folder / "j.sqlite").string());
            EXPECT_TRUE(opened.journal) << opened.reason;
            EXPECT_EQ(opened.journal->append(std::vector<j::Entry>{entry(1), entry(2), entry(3)}),
                      std::nullopt);
        }
        fs::permissions(folder / "j.sqlite", fileMode);
        fs::permissions(folder, folderMode);
        return (folder / "j.sqlite").string();
    };
    using fs::perms;
    const perms shared = perms::all | perms::sticky_bit;
    const perms ownerWrites = perms::owner_all | perms::group_read | perms::group_exec |
                              perms::others_read | perms::others_exec;
    const perms readable =
        perms::owner_read | perms::owner_write | perms::group_read | perms::others_read;
    const perms everyone = readable | perms::group_write | perms::others_write;
    const struct {
        const char* name;
        fs::perms folder;
        fs::perms file;
        const char* said;
    } cases[] = {
        {"root's file in root's folder", ownerWrites, readable, "read 3, write read-only"},
        {"root's file in a shared folder", shared, readable, "read 3, write read-only"},
        {"a writable file in root's folder", ownerWrites, everyone, "read 3, write read-only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_folder / c.name;
        const std::string file = journal(folder, c.folder, c.file);
        const std::string before = owners(folder);
        EXPECT_EQ(asNobody([&] { return tryBoth(file); }), c.said);
        EXPECT_EQ(owners(folder), before);
    }

    // While its owner writes it: read through the owner's -wal and -shm, the rows still in
    // the log included.
    {
        const std::string file = journal(m_folder / "escrevendo", shared, readable);
        auto writer = j::Journal::openForWriting(file);
        ASSERT_TRUE(writer.journal) << writer.reason;
        ASSERT_EQ(writer.journal->append(std::vector<j::Entry>{entry(4)}), std::nullopt);
        const std::string before = owners(m_folder / "escrevendo");
        EXPECT_EQ(before, "j.sqlite-shm:0 j.sqlite-wal:0 j.sqlite:0");
        EXPECT_EQ(asNobody([&] { return tryBoth(file); }), "read 4, write read-only");
        EXPECT_EQ(owners(m_folder / "escrevendo"), before);
    }

    // Root reads a journal of nobody's in nobody's folder and leaves nothing of its own:
    // nobody writes it afterwards.
    {
        const fs::path folder = m_folder / "alheio";
        const std::string file = journal(folder, ownerWrites, readable);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        const auto reading = j::Journal::openForReading(file);
        ASSERT_TRUE(reading.journal) << reading.reason;
        EXPECT_EQ(reading.journal->count({}), 3);
        EXPECT_EQ(owners(folder), "j.sqlite:65534");
        EXPECT_EQ(asNobody([&] { return tryBoth(file); }), "read 3, write 4");
    }

    // Somebody else's file stays somebody else's, however read-only.
    {
        const fs::path folder = m_folder / "texto";
        fs::create_directory(folder);
        std::ofstream(folder / "notas.txt") << "não é um banco de dados\n";
        fs::permissions(folder, ownerWrites);
        EXPECT_EQ(asNobody([&] { return tryBoth((folder / "notas.txt").string()); }),
                  "read foreign, write foreign");
    }
}

#endif

TEST(JournalRecorder, BatchesAreDueByTimeOrSizeAndBounded)
{
    j::Recorder recorder(nullptr); // a journal that never takes anything
    EXPECT_EQ(recorder.due(), std::nullopt);
    recorder.add(entry(1), Millis(1000));
    EXPECT_EQ(recorder.due(), Millis(1250));
    for (int i = 1; i < 999; ++i)
        recorder.add(entry(i), Millis(1100));
    EXPECT_EQ(recorder.due(), Millis(1250));
    recorder.add(entry(999), Millis(1100));
    EXPECT_EQ(recorder.due(), Millis(0)); // a thousand wait: at once
    EXPECT_TRUE(recorder.flush(Millis(1200)).failure);
    EXPECT_EQ(recorder.waiting(), 1000u);
    // After a failure, not again at once: a pause from then.
    recorder.add(entry(1000), Millis(1300));
    EXPECT_EQ(recorder.due(), Millis(1450));

    for (std::size_t i = recorder.waiting(); i < j::Recorder::kMaxWaiting + 5; ++i)
        recorder.add(entry(std::int64_t(i)), Millis(2000));
    EXPECT_EQ(recorder.waiting(), j::Recorder::kMaxWaiting);
    EXPECT_EQ(recorder.dropped(), 5u);
}

} // namespace
