// The event journal on files of the test's own, in a temporary folder.
#include "journal/journal.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#include <sys/resource.h>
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
    const std::vector<j::Entry> stored = {
        entry(1000, "A1", "Passagem"), entry(2000, "B2", "Pânico", "127.0.0.1:9001"),
        entry(3000, "A1", "Pânico"), entry(4000, "0042", "Passagem (BM)"),
        entry(5000, "A1", "Passagem")};
    ASSERT_EQ(journal.append(stored), std::nullopt);

    const auto all = journal.query({}, j::Journal::Order::OldestFirst, 100);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[1].central, "127.0.0.1:9001");
    EXPECT_EQ(all[1].frame, stored[1].frame);
    EXPECT_EQ(all[3].texts.serial, "0042");
    EXPECT_EQ(all[1].texts.tipo, "Pânico");
    EXPECT_EQ(all[4].texts.saida, "Saída 3");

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
    sqlite("novo.sqlite", "PRAGMA application_id = 1112692307; PRAGMA user_version = 2; "
                          "CREATE TABLE eventos (x);");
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
