// Reports shown and journaled at once: the view gets each as ever, the journal in batches.
#include "connection/fakes.h"
#include "journal/qt/journal_feed.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace j = brevast::journal;
namespace fs = std::filesystem;

namespace {

const brevast::protocol::Bytes kReport = {0x00, 0x04, 0x01, 0x0A, 0x12, 0x34, 0x56,
                                          0x10, 0x30, 0x00, 0x15, 0x11, 0x17, 0x11,
                                          0x01, 0x01, 0x01, 0xA0, 0x00, 0xDC};

TEST(JournalFeed, ShowsEveryReportAndKeepsItWithItsCentral)
{
    const fs::path file =
        fs::temp_directory_path() / ("brevast-feed-" + std::to_string(getpid()) + ".sqlite");
    fs::remove(file);
    brevast::connection::testing::RecordingView view;
    {
        auto opened = j::Journal::openForWriting(file.string());
        ASSERT_TRUE(opened.journal) << opened.reason;
        j::JournalFeed feed(view, std::move(opened.journal));
        feed.setCentral("127.0.0.1:9000");
        brevast::protocol::EventTexts texts;
        texts.frame = "01 0A12345610300015111711010101A000";
        texts.serial = "A123456";
        for (int i = 0; i < 3; ++i)
            feed.showEvent(texts, kReport);
        EXPECT_EQ(view.events.size(), 3u); // shown at once
        EXPECT_EQ(feed.waiting(), 3u);     // kept by the batch
        feed.flush();
        EXPECT_EQ(feed.waiting(), 0u);
    }
    const auto reading = j::Journal::openForReading(file.string());
    ASSERT_TRUE(reading.journal) << reading.reason;
    const auto stored = reading.journal->query({}, j::Journal::Order::OldestFirst, 10);
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].central, "127.0.0.1:9000");
    EXPECT_EQ(stored[0].frame, kReport);
    EXPECT_EQ(stored[2].texts.serial, "A123456");
    EXPECT_GT(stored[0].receivedUtcMs, 1'600'000'000'000);
    fs::remove(file);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
}

// Under a flood the 250 ms pause does not hold a full batch back: when the thousandth report
// waits, a write starts at once (from the event loop), though the timer set by the first
// report still runs. Time is the test's: the feed's timer and clock are fakes.
TEST(JournalFeed, AWholeBatchIsWrittenAtOnceWhateverThePause)
{
    const fs::path file =
        fs::temp_directory_path() / ("brevast-flood-" + std::to_string(getpid()) + ".sqlite");
    fs::remove(file);
    brevast::connection::testing::RecordingView view;
    brevast::connection::testing::FakeTimer timer;
    brevast::connection::testing::FakeClock clock;
    {
        auto opened = j::Journal::openForWriting(file.string());
        ASSERT_TRUE(opened.journal) << opened.reason;
        j::JournalFeed feed(view, std::move(opened.journal), timer, clock);
        const auto stored = [&] {
            const auto reading = j::Journal::openForReading(file.string());
            return reading.journal ? reading.journal->count({}) : -1;
        };

        feed.showEvent({}, kReport);
        ASSERT_TRUE(timer.active);
        EXPECT_EQ(timer.interval, std::chrono::milliseconds(250));
        clock.steady += std::chrono::milliseconds(100);
        for (std::size_t i = 1; i < j::Recorder::kBatchSize - 1; ++i)
            feed.showEvent({}, kReport);
        EXPECT_EQ(timer.starts, 1); // the pause goes on
        feed.showEvent({}, kReport);
        EXPECT_EQ(timer.interval, std::chrono::milliseconds(0));
        EXPECT_EQ(stored(), 0); // not inside the report's own handling
        timer.fire([&] { feed.batchDue(); });
        EXPECT_EQ(stored(), std::int64_t(j::Recorder::kBatchSize));

        // The next report starts a pause of its own again.
        feed.showEvent({}, kReport);
        EXPECT_EQ(timer.interval, std::chrono::milliseconds(250));
    }
    fs::remove(file);
    fs::remove(file.string() + "-wal");
    fs::remove(file.string() + "-shm");
}

// Without a journal (it could not be opened) the reports still show, and wait.
TEST(JournalFeed, WithoutAJournalReportsStillShow)
{
    brevast::connection::testing::RecordingView view;
    j::JournalFeed feed(view, nullptr);
    EXPECT_FALSE(feed.hasJournal());
    feed.showEvent({}, kReport);
    EXPECT_EQ(view.events.size(), 1u);
    EXPECT_EQ(feed.waiting(), 1u);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
