// Records registered one at a time, as a restore and a bulk import register them: what each
// status counts, which ends stop the job, and the record in flight when it is cancelled.
#include "jobs/register.h"
#include "jobs_fixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace brevast::jobs::testing {
namespace {

class RegisterJobTest : public JobsTest {
protected:
    struct Line {
        std::size_t index;
        std::string record;
        Outcome outcome;
        std::string message;
    };

    RegisterJob& start(std::vector<std::string> records)
    {
        job.emplace(
            session, std::move(records),
            [this](const Registered& r) {
                lines.push_back({r.index, r.record, r.outcome, r.message});
            },
            [this](const RegisterSummary& s) { summary = s; }, &told);
        job->start();
        return *job;
    }

    std::optional<RegisterJob> job;
    std::vector<Line> lines;
    std::optional<RegisterSummary> summary;
    Told told;
};

TEST_F(RegisterJobTest, EachEndCountsAndOnlyTheStopRulesStopIt)
{
    struct Case {
        const char* name;
        std::function<void()> end; // how the first record's exchange ends
        Outcome outcome;
        std::string message;
        std::optional<Ending> stops; // none: the next record is sent
    };
    const Case cases[] = {
        {"0x00", [this] { receiveOne(statusAnswer(0x00)); }, Outcome::Registered,
         "Dispositivo cadastrado com sucesso!", std::nullopt},
        {"0x02", [this] { receiveOne(statusAnswer(0x02)); }, Outcome::Existing,
         "Dispositivo já existe na memória!", std::nullopt},
        {"0xFE", [this] { receiveOne(statusAnswer(0xFE)); }, Outcome::Failed,
         "Frame de cadastro inválido!", std::nullopt},
        {"no message", [this] { receiveOne(statusAnswer(0x07)); }, Outcome::Failed, "",
         std::nullopt},
        {"0x01", [this] { receiveOne(statusAnswer(0x01)); }, Outcome::Failed,
         "Memória do Tervane cheia!", Ending::MemoryFull},
        {"deadline", [this] { fireResponseTimer(); }, Outcome::Failed, "SEM RESPOSTA do comando!",
         Ending::NoAnswer},
        {"lost", [this] { loseLink(); }, Outcome::Failed, "Conexão perdida!", Ending::LinkFailed},
        {"socket", [this] { session.linkError(104); }, Outcome::Failed,
         "Erro de Socket. Código: 104", Ending::LinkFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reconnect();
        lines.clear();
        summary.reset();
        view.messages.clear();
        start({record('1', 1), record('1', 2), record('1', 3)});
        EXPECT_EQ(sentSince(), std::vector<std::string>{registration(record('1', 1))});
        c.end();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].index, 0u);
        EXPECT_EQ(lines[0].record, record('1', 1));
        EXPECT_EQ(lines[0].outcome, c.outcome);
        EXPECT_EQ(lines[0].message, c.message);
        if (c.stops) {
            ASSERT_TRUE(summary);
            EXPECT_EQ(summary->ending, *c.stops);
            EXPECT_EQ(summary->failed, 1u);
            EXPECT_EQ(summary->notSent, 2u);
            EXPECT_EQ(summary->lastMessage, c.message);
            EXPECT_TRUE(sentSince().empty());
            EXPECT_FALSE(job->running());
        } else {
            EXPECT_FALSE(summary);
            EXPECT_EQ(sentSince(), std::vector<std::string>{registration(record('1', 2))});
        }
        // A job's statuses open no box: its summary says it once. The link's news is shown.
        for (const std::string& shown : view.messages)
            EXPECT_TRUE(shown == "SEM RESPOSTA do comando!" || shown == "Conexão perdida!" ||
                        shown.starts_with("Erro de Socket"))
                << shown;
    }
}

TEST_F(RegisterJobTest, CompletesWithTheCountsProgressAndTheFingerprintsToLinkAgain)
{
    start({record('5', 0x12), record('1', 1), record('5', 0x13), record('5', 0x300)});
    for (const int code : {0x00, 0x00, 0x02})
        receiveOne(statusAnswer(code));
    EXPECT_EQ(job->done(), 3u);
    receiveOne(statusAnswer(0x00));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->ending, Ending::Completed);
    EXPECT_EQ(summary->registered, 3u);
    EXPECT_EQ(summary->existing, 1u);
    EXPECT_TRUE(summary->clean());
    // A fingerprint already present keeps its templates; one registered has none.
    EXPECT_EQ(summary->relink, (std::vector<std::string>{"0018", "0768"}));
    ASSERT_EQ(told.seen.size(), 4u);
    EXPECT_EQ(told.seen.back().activity, Activity::Registering);
    EXPECT_EQ(told.seen.back().done, 4u);
    EXPECT_EQ(told.seen.back().total, 4u);
}

// Cancelled with a record in flight: nothing more is sent; the record counts by its answer
// if it comes within its exchange's deadline, and as failed if it does not.
TEST_F(RegisterJobTest, CancelCountsTheRecordInFlightByItsAnswerOrAsFailedAtItsDeadline)
{
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "answered in time" : "deadline passed");
        reconnect();
        summary.reset();
        start({record('1', 1), record('1', 2), record('1', 3)});
        sentSince();
        job->cancel();
        EXPECT_TRUE(job->cancelling());
        EXPECT_FALSE(summary) << "the answer in flight is still awaited";
        if (answered)
            receiveOne(statusAnswer(0x00));
        else
            fireResponseTimer();
        ASSERT_TRUE(summary);
        EXPECT_EQ(summary->ending, answered ? Ending::Cancelled : Ending::NoAnswer);
        EXPECT_EQ(summary->registered, answered ? 1u : 0u);
        EXPECT_EQ(summary->failed, answered ? 0u : 1u);
        EXPECT_EQ(summary->notSent, 2u);
        EXPECT_TRUE(sentSince().empty());
    }
}

// A record the session refuses ends its exchange before the call returns; the job stops
// there. With no records it completes at once.
TEST_F(RegisterJobTest, ARecordRefusedAtOnceStopsItAndNoRecordsCompleteAtOnce)
{
    start({"not a record", record('1', 2)});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->ending, Ending::Error);
    EXPECT_EQ(summary->failed, 1u);
    EXPECT_EQ(summary->notSent, 1u);
    EXPECT_TRUE(sentSince().empty());

    summary.reset();
    start({});
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->ending, Ending::Completed);
    EXPECT_TRUE(summary->clean());
}

// A central that sends each answer twice: a copy in the same read as its original was read
// before the next record was sent, so it is not that record's answer, in the CLI's session
// and in the window's alike.
TEST_F(RegisterJobTest, ACopyInTheSameReadAsItsAnswerIsNotTheNextRecordsAnswer)
{
    for (const bool own : {true, false}) {
        SCOPED_TRACE(own ? "own answers only" : "window");
        reconnect();
        session.setOwnAnswersOnly(own);
        lines.clear();
        summary.reset();
        start({record('1', 1), record('1', 2)});
        receiveTogether({statusAnswer(0x00), statusAnswer(0x00)});
        EXPECT_FALSE(summary) << "the copy did not answer the second record";
        receiveTogether({statusAnswer(0xFE), statusAnswer(0xFE)});
        ASSERT_TRUE(summary);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1].outcome, Outcome::Failed);
        EXPECT_EQ(summary->registered, 1u);
        EXPECT_EQ(summary->failed, 1u);
    }
}

} // namespace
} // namespace brevast::jobs::testing
