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
