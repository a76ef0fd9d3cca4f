/*
 * Runs a Restore against registrations that the test itself answers, with no link behind them. A
 * Restore is given the records and three callbacks: one sends a record and receives the completion
 * to call with its result, one is told each record's outcome, and one gets the summary at the end.
 * Scripted keeps the completion until the test calls answer, which lets a test look at the state
 * between sending and answering. The order is start first, then one answer for each record sent,
 * until the summary arrives.
 */
#include "backup/restore.h"

#include <gtest/gtest.h>

namespace brevast::backup {
namespace {

using connection::Request;
using connection::Result;
using connection::Status;

// The number is written as four hexadecimal digits after the type and "3000000", so 12 gives
// "000C" and 300 gives "012C"; zeros fill the rest up to 78 characters. It must lie between 0 and
// 0xFFFF, as the buffer holds four digits and the closing null.
std::string record(char type, int n)
{
    std::string text = std::string(1, type) + "3000000";
    char id[5];
    std::snprintf(id, sizeof id, "%04X", n);
    text += id;
    return text + std::string(78 - text.size(), '0');
}

// A registration that was answered. Code 0 is the one success; the code is kept as well because
// two failed answers, such as 0x01 and 0x02, can lead to different outcomes.
Result status(std::uint8_t code, const char* message = "")
{
    return {Request::RegisterDevice,
            code == 0 ? Status::Success : Status::Failed,
            protocol::Answer::Registration,
            message,
            {},
            code};
}

// A registration that ended without an answer: it has no answer type, and the fields after the
// message keep their defaults.
Result ended(Status how, const char* message)
{
    return {Request::RegisterDevice, how, std::nullopt, message};
}

// A restore whose registrations wait until the test answers them.
struct Scripted {
    // The callbacks hold `this`, so a Scripted must stay where it was built and not be copied or
    // moved.
    explicit Scripted(std::vector<std::string> records)
        : restore(
              std::move(records),
              [this](const std::string& r, connection::Completion done) {
                  sent.push_back(r);
                  pending = std::move(done);
              },
              [this](const std::string& r, Outcome o, const std::string& m) {
                  lines.push_back({r, o, m});
              },
              [this](const Summary& s) { summary = s; })
    {}

    void answer(const Result& result)
    {
        // A failed assertion leaves this method only; the calling test goes on.
        ASSERT_TRUE(pending);
        // The completion is taken out and `pending` emptied before the call, because the call may
        // send the next record, which stores a new completion in `pending`. Emptying it afterwards
        // would lose that one.
        connection::Completion done = std::move(pending);
        pending = {};
        done(result);
    }

    struct Line {
        std::string record;
        Outcome outcome;
        std::string message;
    };
    std::vector<std::string> sent;
    connection::Completion pending;
    std::vector<Line> lines;
    std::optional<Summary> summary;
    // Declared last, so that the members its callbacks write to are built before it and outlive
    // it.
    Restore restore;
};

TEST(Restore, EachStatusCountsAndOnlyTheStopRulesStopIt)
{
    struct Case {
        const char* name;
        Result result;
        Outcome outcome;
        std::optional<Ending> stops; // none: the next record is sent
    };
    // An answer with a code other than 0x01 lets the restore go on, even when the record failed. A
    // full memory, a missed deadline or a broken link ends it, as the next record could fare no
    // better.
    const Case cases[] = {
        {"0x00", status(0x00, "Dispositivo cadastrado!"), Outcome::Restored, std::nullopt},
        {"0x02", status(0x02, "Dispositivo já existe na memória!"), Outcome::Existing,
         std::nullopt},
        {"0xFE", status(0xFE, "Erro!"), Outcome::Failed, std::nullopt},
        {"no message", status(0x07), Outcome::Failed, std::nullopt},
        {"0x01", status(0x01, "Memória do Tervane cheia!"), Outcome::Failed, Ending::MemoryFull},
        {"deadline", ended(Status::NoAnswer, "SEM RESPOSTA do comando!"), Outcome::Failed,
         Ending::NoAnswer},
        {"lost", ended(Status::ConnectionLost, "Conexão perdida!"), Outcome::Failed,
         Ending::LinkFailed},
        {"socket", ended(Status::SocketError, "Erro de Socket. Código: 104"), Outcome::Failed,
         Ending::LinkFailed},
        {"not sent", ended(Status::NotSent, ""), Outcome::Failed, Ending::LinkFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted run({record('1', 1), record('1', 2), record('1', 3)});
        run.restore.start();
        // One answer is enough to tell the two paths apart: by the time it returns, either the
        // second record has been sent or the summary has been given.
        run.answer(c.result);
        ASSERT_EQ(run.lines.size(), 1u);
        EXPECT_EQ(run.lines[0].record, record('1', 1));
        EXPECT_EQ(run.lines[0].outcome, c.outcome);
        EXPECT_EQ(run.lines[0].message, c.result.message);
        if (c.stops) {
            ASSERT_TRUE(run.summary);
            EXPECT_EQ(run.summary->ending, *c.stops);
            EXPECT_EQ(run.summary->failed, 1u);
            // Of three records one failed, so two were never sent.
            EXPECT_EQ(run.summary->notSent, 2u);
            EXPECT_EQ(run.sent.size(), 1u);
            EXPECT_FALSE(run.restore.running());
        } else {
            EXPECT_FALSE(run.summary);
            EXPECT_EQ(run.sent.size(), 2u);
        }
    }
}

TEST(Restore, CompletesWithTheCountsAndTheFingerprintsToLinkAgain)
{
    // The fingerprints 12, 13 and 300 stand in the records as 000C, 000D and 012C but come back in
    // `relink` as four decimal digits. Number 13 is answered as existing and the record of type
    // '1' is no fingerprint, so neither is listed.
    Scripted run({record('5', 12), record('1', 1), record('5', 13), record('5', 300)});
    run.restore.start();
    run.answer(status(0x00, "ok"));
    run.answer(status(0x00, "ok"));
    run.answer(status(0x02, "Dispositivo já existe na memória!"));
    // Records already present count as done too: two restored and one existing.
    EXPECT_EQ(run.restore.done(), 3u);
    run.answer(status(0x00, "ok"));
    ASSERT_TRUE(run.summary);
    EXPECT_EQ(run.summary->ending, Ending::Completed);
    EXPECT_EQ(run.summary->restored, 3u);
    EXPECT_EQ(run.summary->existing, 1u);
    EXPECT_TRUE(run.summary->clean());
    // A fingerprint already present keeps its templates; one restored has none.
    EXPECT_EQ(run.summary->relink, (std::vector<std::string>{"0012", "0300"}));
}

TEST(Restore, CancelWaitsForTheRecordInFlightAndSendsNothingMore)
{
    Scripted answered({record('1', 1), record('1', 2), record('1', 3)});
    answered.restore.start();
    // Cancelled with the first record sent and not yet answered.
    answered.restore.cancel();
    EXPECT_FALSE(answered.summary) << "the answer in flight is still awaited";
    answered.answer(status(0x00, "ok"));
    ASSERT_TRUE(answered.summary);
    EXPECT_EQ(answered.summary->ending, Ending::Cancelled);
    EXPECT_EQ(answered.summary->restored, 1u);
    EXPECT_EQ(answered.summary->notSent, 2u);
    EXPECT_EQ(answered.sent.size(), 1u);

    // The answer never comes: its deadline ends the wait, and the record failed.
    Scripted silent({record('1', 1), record('1', 2)});
    silent.restore.start();
    silent.restore.cancel();
    // The restore was cancelled, yet the record in flight still counts as failed and the other as
    // not sent.
    silent.answer(ended(Status::NoAnswer, "SEM RESPOSTA do comando!"));
    ASSERT_TRUE(silent.summary);
    EXPECT_EQ(silent.summary->failed, 1u);
    EXPECT_EQ(silent.summary->notSent, 1u);
    EXPECT_FALSE(silent.summary->clean());
}

TEST(Restore, ARegistrationEndedBeforeItsCallReturnsGoesOnInOrder)
{
    // The session ends a request at once when the link is not open.
    std::vector<std::string> sent;
    std::optional<Summary> summary;
    // The completion is called inside the sending callback, so the result arrives before start has
    // returned. The restore must cope with being entered again at that point.
    Restore restore(
        {record('1', 1), record('1', 2)},
        [&](const std::string& r, connection::Completion done) {
            sent.push_back(r);
            done(ended(Status::NotSent, ""));
        },
        {}, [&](const Summary& s) { summary = s; });
    restore.start();
    ASSERT_TRUE(summary);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(summary->ending, Ending::LinkFailed);
    EXPECT_EQ(summary->failed, 1u);
    EXPECT_EQ(summary->notSent, 1u);

    std::optional<Summary> empty;
    // With no records the first two callbacks are not needed and may be empty; start gives the
    // summary at once.
    Restore none({}, {}, {}, [&](const Summary& s) { empty = s; });
    none.start();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->ending, Ending::Completed);
    EXPECT_TRUE(empty->clean());
}

} // namespace
} // namespace brevast::backup
