// The message box queue: one box on screen at a time, its follower run once it is closed.
#include "ui/message_boxes.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <vector>

namespace brevast::ui {
namespace {

TEST(WindowMessageBoxes, OneAtATimeInOrderEachFollowerAfterItsClose)
{
    QWidget owner;
    MessageBoxes boxes(&owner);
    std::vector<QString> log;
    boxes.message(QStringLiteral("first"), [&] {
        log.push_back(QStringLiteral("after first"));
        // A follower may queue boxes of its own; they go behind those already waiting.
        boxes.message(QStringLiteral("third"));
    });
    boxes.question(QStringLiteral("second?"), QStringLiteral("Pergunta"),
                   [&](bool yes) { log.push_back(yes ? "yes" : "no"); });

    EXPECT_EQ(boxes.texts(), (QStringList{"first", "second?"}));
    ASSERT_NE(boxes.current(), nullptr);
    EXPECT_EQ(boxes.current()->text(), QStringLiteral("first"));
    EXPECT_EQ(boxes.current()->windowTitle(), QString::fromUtf8(kApplicationTitle));
    EXPECT_TRUE(log.empty());

    EXPECT_FALSE(boxes.close(QMessageBox::Yes)) << "a plain box has only OK";
    ASSERT_TRUE(boxes.close());
    EXPECT_EQ(log, (std::vector<QString>{"after first"}));
    EXPECT_EQ(boxes.current()->text(), QStringLiteral("second?"));
    EXPECT_EQ(boxes.current()->windowTitle(), QStringLiteral("Pergunta"));

    ASSERT_TRUE(boxes.close(QMessageBox::No));
    EXPECT_EQ(log, (std::vector<QString>{"after first", "no"}));
    EXPECT_EQ(boxes.texts(), QStringList{"third"});
    ASSERT_TRUE(boxes.close());
    EXPECT_EQ(boxes.current(), nullptr);
    EXPECT_TRUE(boxes.texts().isEmpty());
    EXPECT_FALSE(boxes.close());
}

TEST(WindowMessageBoxes, MarkupIsShownAsText)
{
    QWidget owner;
    MessageBoxes boxes(&owner);
    boxes.message(QStringLiteral("<b>ABC</b>"));
    ASSERT_NE(boxes.current(), nullptr);
    EXPECT_EQ(boxes.current()->textFormat(), Qt::PlainText);
    EXPECT_EQ(boxes.current()->text(), QStringLiteral("<b>ABC</b>"));
}

} // namespace
} // namespace brevast::ui
