// A restore: its records registered, then the list read again to name what the central
// lacks. The check runs when asked, once at least one record was sent and while the link is
// up, also after a restore that stopped early; a cancel while checking ends the check.
#include "jobs/restore.h"
#include "jobs/summary_texts.h"
#include "jobs_fixture.h"

#include <gtest/gtest.h>
#include <optional>

namespace brevast::jobs::testing {
namespace {

using State = Verification::State;

const std::string kA = record('1', 1), kB = record('1', 2), kC = record('1', 3);

class RestoreJobTest : public JobsTest {
protected:
    RestoreJob& start(std::vector<std::string> records, bool verify = true)
    {
        summary.reset();
        job.emplace(
            session, std::move(records), verify, nullptr,
            [this](const RestoreSummary& s) { summary = s; }, &told);
        job->start();
        return *job;
    }
    std::optional<RestoreJob> job;
    std::optional<RestoreSummary> summary;
    Told told;
};

TEST_F(RestoreJobTest, AfterTheRecordsTheListIsReadAgainAndWhatIsMissingNamed)
{
    start({kA, kB, kC});
    for (int i = 0; i < 3; ++i)
        receiveOne(statusAnswer(0x00));
    EXPECT_TRUE(job->verifying());
    EXPECT_EQ(sentSince().back(), "000707");
    sendList({kC, kA});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->verification.state, State::Read);
    EXPECT_EQ(summary->verification.missing, std::vector<std::string>{kB});
    EXPECT_FALSE(summary->clean());
    EXPECT_EQ(told.seen.back().activity, Activity::Verifying);

    start({kA}, false);
    receiveOne(statusAnswer(0x02));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->verification.state, State::NotAsked);
    EXPECT_TRUE(summary->clean());
    EXPECT_TRUE(sentSince().back().starts_with("004300")) << "no list read";
}

TEST_F(RestoreJobTest, ARestoreThatStoppedIsCheckedWhileTheLinkIsUpAndNotOnceItIsGone)
{
    // Cancelled after the first record: the other two were never sent.
    start({kA, kB, kC});
    job->cancel();
    receiveOne(statusAnswer(0x00));
    EXPECT_TRUE(job->verifying());
    sendList({kA});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->registered.ending, Ending::Cancelled);
    EXPECT_EQ(summary->verification.missing, (std::vector<std::string>{kB, kC}));

    start({kA, kB});
    sentSince();
    loseLink();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->registered.ending, Ending::LinkFailed);
    EXPECT_EQ(summary->verification.state, State::NoLink);
    EXPECT_TRUE(sentSince().empty());
    EXPECT_EQ(verificationProblemText(summary->verification),
              "Verificação não feita: sem conexão com a central.");
}

// A second cancel (brevast-cli's second SIGINT) ends the check, whatever it still waits for.
TEST_F(RestoreJobTest, ACancelWhileCheckingEndsTheCheck)
{
    start({kA});
    job->cancel();
    receiveOne(statusAnswer(0x00));
    ASSERT_TRUE(job->verifying());
    receiveOne(countAnswer(5));
    job->cancel();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->verification.state, State::Stopped);
    EXPECT_FALSE(summary->clean());
}

TEST_F(RestoreJobTest, ACheckWhoseReadingStopsOrDoesNotAddUpIsNoPass)
{
    start({kA});
    receiveOne(statusAnswer(0x00));
    receiveOne(countAnswer(1));
    fireResponseTimer();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->verification.state, State::Unfinished);
    EXPECT_EQ(verificationProblemText(summary->verification),
              "Verificação não concluída: SEM RESPOSTA do comando!");
    EXPECT_FALSE(summary->clean());

    // An answer that came twice, after the next prompt: the list holds kB twice and lacks
    // kA, which the central holds. What is missing is named, and the check has not passed.
    reconnect();
    start({kA});
    receiveOne(statusAnswer(0x00));
    receiveOne(countAnswer(2));
    receiveOne(recordAnswer(kB));
    receiveOne(recordAnswer(kB));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->verification.state, State::Read);
    EXPECT_EQ(summary->verification.missing, std::vector<std::string>{kA});
    EXPECT_FALSE(summary->verification.passed());
    EXPECT_EQ(verificationProblemText(summary->verification),
              "Verificação não concluída: a lista lida não confere: o registro " + kB +
                  " veio repetido.");
}

} // namespace
} // namespace brevast::jobs::testing
