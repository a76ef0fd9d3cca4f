// The device list read whole: what a read's result carries, the checks of a list that does
// not add up, a backup that saves only a list that does, a diff, and an answer that comes
// twice (a central that repeats its answers), which order can tell in the same read and the
// checks must catch after it.
#include "jobs/backup.h"
#include "jobs/diff.h"
#include "jobs/download.h"
#include "jobs_fixture.h"

#include <gtest/gtest.h>
#include <optional>

namespace brevast::jobs::testing {
namespace {

using connection::DeviceList;
using connection::Status;

const std::string kA = record('1', 1), kB = record('2', 0xBEEF), kC = record('3', 3);

class DownloadJobTest : public JobsTest {
protected:
    DownloadJob& start()
    {
        job.emplace(
            session, [this](const DownloadSummary& s) { summary = s; }, &told);
        job->start();
        return *job;
    }
    std::optional<DownloadJob> job;
    std::optional<DownloadSummary> summary;
    Told told;
};

TEST_F(DownloadJobTest, TheResultCarriesTheCountAndTheRecordsAndTheProgressFollowsThem)
{
    start();
    sendList({kA, kB});
    EXPECT_EQ(sent(), (std::vector<std::string>{"000707", "004646", "00", "002B2B"}));
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->complete());
    EXPECT_EQ(summary->list().announced, 2);
    EXPECT_EQ(summary->list().records, (std::vector<std::string>{kA, kB}));
    ASSERT_EQ(told.seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(told.seen[i].activity, Activity::Reading);
        EXPECT_EQ(told.seen[i].done, i);
        EXPECT_EQ(told.seen[i].total, 2u);
    }
    // The window's list is filled as ever.
    EXPECT_EQ(view.devices, (std::vector<std::string>{kA, kB}));
    EXPECT_TRUE(view.messages.empty()) << "a job's reading opens no box of its own";
}

TEST_F(DownloadJobTest, AReadingThatStopsKeepsWhatCameAndIsNoList)
{
    start();
    receiveOne(countAnswer(3));
    receiveOne(recordAnswer(kA));
    fireResponseTimer();
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->read());
    EXPECT_EQ(summary->result.status, Status::NoAnswer);
    EXPECT_EQ(summary->result.message, "SEM RESPOSTA do comando!");
    EXPECT_EQ(summary->list().announced, 3);
    EXPECT_EQ(summary->list().records, std::vector<std::string>{kA});
}

TEST_F(DownloadJobTest, AListWithARecordTwiceOrACountThatDoesNotAddUpIsNoList)
{
    EXPECT_FALSE(mismatchOf(DeviceList{2, {kA, kB}}));
    EXPECT_FALSE(mismatchOf(DeviceList{0, {}}));

    const std::optional<Mismatch> twice = mismatchOf(DeviceList{3, {kA, kB, kA}});
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->kind, Mismatch::Kind::Repeated);
    EXPECT_EQ(twice->record, kA);

    const std::optional<Mismatch> counted = mismatchOf(DeviceList{3, {kA, kB}});
    ASSERT_TRUE(counted);
    EXPECT_EQ(counted->kind, Mismatch::Kind::Count);
    EXPECT_EQ(counted->read, 2u);
    EXPECT_EQ(counted->announced, 3u);
}

// Cancelled, the job ends at once; the reading still under way is ignored, also once the
// job is gone.
TEST_F(DownloadJobTest, CancelEndsAtOnceAndWhatTheReadingStillBringsIsIgnored)
{
    start();
    receiveOne(countAnswer(2));
    job->cancel();
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->cancelled);
    EXPECT_FALSE(summary->read());
    summary.reset();
    job.reset();
    receiveOne(recordAnswer(kA));
    receiveOne(recordAnswer(kB));
    EXPECT_FALSE(summary);
}

// Every answer twice in one read: the copies were read before the next request was sent,
// so none of them is its answer. The list is the central's, in the CLI's session and in
// the window's (a job keeps to its own answers there too).
TEST_F(DownloadJobTest, CopiesInTheSameReadAsTheirAnswersAreLeftOut)
{
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own answers only" : "window");
        reconnect();
        session.setOwnAnswersOnly(own);
        summary.reset();
        start();
        receiveTogether({countAnswer(3), countAnswer(3)});
        for (const std::string& r : {kA, kB, kC})
            receiveTogether({recordAnswer(r), recordAnswer(r)});
        ASSERT_TRUE(summary);
        EXPECT_TRUE(summary->complete());
        EXPECT_EQ(summary->list().records, (std::vector<std::string>{kA, kB, kC}));
        EXPECT_EQ(sentSince(),
                  (std::vector<std::string>{"000707", "004646", "00", "00", "002B2B"}));
    }
}

// A copy read after the next prompt was sent cannot be told from that prompt's answer: the
// list then holds a record twice, so a backup saves nothing and a diff compares nothing.
TEST_F(DownloadJobTest, ACopyReadAfterTheNextPromptFailsTheBackupAndTheDiff)
{
    // What the central sends for the prompts it gets, each copy before the next answer.
    const auto repeatingCentral = [this] {
        receiveOne(countAnswer(3));
        receiveOne(countAnswer(3));
        receiveOne(recordAnswer(kA)); // prompt 1
        receiveOne(recordAnswer(kA)); // copy, taken for prompt 2's answer
        receiveOne(recordAnswer(kB)); // prompt 2's: the third record read
    };

    int saves = 0;
    std::optional<BackupSummary> backedUp;
    BackupJob backup(
        session,
        [&](const DeviceList&) {
            ++saves;
            return std::optional<std::string>();
        },
        [&](const BackupSummary& s) { backedUp = s; });
    backup.start();
    repeatingCentral();
    ASSERT_TRUE(backedUp);
    EXPECT_TRUE(backedUp->download.read());
    ASSERT_TRUE(backedUp->download.mismatch);
    EXPECT_EQ(backedUp->download.mismatch->record, kA);
    EXPECT_FALSE(backedUp->saved());
    EXPECT_EQ(saves, 0);

    std::optional<DiffSummary> diffed;
    DiffJob diff(session, {kA, kB, kC}, [&](const DiffSummary& s) { diffed = s; });
    diff.start();
    repeatingCentral();
    ASSERT_TRUE(diffed);
    EXPECT_FALSE(diffed->compared());
    EXPECT_FALSE(diffed->same());
}

TEST_F(DownloadJobTest, ABackupSavesAWholeListOnlyAndSaysWhyItCouldNot)
{
    std::optional<BackupSummary> backedUp;
    std::vector<DeviceList> saved;
    std::optional<std::string> problem;
    BackupJob backup(
        session,
        [&](const DeviceList& list) {
            saved.push_back(list);
            return problem;
        },
        [&](const BackupSummary& s) { backedUp = s; });
    backup.start();
    sendList({kA, kB});
    ASSERT_TRUE(backedUp);
    EXPECT_TRUE(backedUp->saved());
    EXPECT_EQ(backedUp->count(), 2u);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].records, (std::vector<std::string>{kA, kB}));

    problem = "disco cheio";
    BackupJob full(
        session, [&](const DeviceList&) { return problem; },
        [&](const BackupSummary& s) { backedUp = s; });
    full.start();
    sendList({kA});
    EXPECT_FALSE(backedUp->saved());
    EXPECT_EQ(backedUp->saveProblem, problem);

    BackupJob cut(
        session,
        [&](const DeviceList& list) {
            saved.push_back(list);
            return std::optional<std::string>();
        },
        [&](const BackupSummary& s) { backedUp = s; });
    cut.start();
    receiveOne(countAnswer(2));
    loseLink();
    EXPECT_FALSE(backedUp->saved());
    EXPECT_FALSE(backedUp->download.read());
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(DownloadJobTest, ADiffComparesByRecordTextBothWaysInEitherCase)
{
    const std::string lowerB = [] {
        std::string r = kB;
        for (char& c : r)
            c = char(std::tolower(c));
        return r;
    }();
    const Differences d = compare({kA, lowerB}, {kB, kC});
    EXPECT_EQ(d.same, 1u);
    EXPECT_EQ(d.onlyInFile, std::vector<std::string>{kA});
    EXPECT_EQ(d.onlyInCentral, std::vector<std::string>{kC});

    std::optional<DiffSummary> diffed;
    DiffJob diff(session, {kA, kB}, [&](const DiffSummary& s) { diffed = s; });
    diff.start();
    sendList({kB, kA});
    ASSERT_TRUE(diffed);
    EXPECT_TRUE(diffed->same());
}

} // namespace
} // namespace brevast::jobs::testing
