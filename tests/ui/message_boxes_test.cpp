// The message box queue: one box on screen at a time, its follower run once it is closed; plain
// boxes merged by text and bounded in number.
#include "ui/message_boxes.h"
#include "window_support.h"

#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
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

QStringList numbered(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << prefix + QString::number(i);
    return out;
}

// Closes the box on screen `count` times.
void closeMany(MessageBoxes& boxes, int count)
{
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(boxes.close());
}

// Pending: on screen or waiting, until closed.
TEST(WindowMessageBoxes, APlainTextIsQueuedOnceWhilePending)
{
    QWidget owner;
    MessageBoxes boxes(&owner);
    struct Step {
        std::optional<QString> message; // none: close the box on screen
        QStringList texts;
    };
    const Step steps[] = {
        {"A", {"A"}},          // shown
        {"A", {"A"}},          // A on screen
        {"B", {"A", "B"}},     // waits
        {"B", {"A", "B"}},     // B waiting
        {"A", {"A", "B"}},     // A on screen, B behind it
        {std::nullopt, {"B"}}, // A closed
        {"A", {"B", "A"}},     // so A is new
        {std::nullopt, {"A"}}, // B closed
        {std::nullopt, {}},    // A closed
        {"A", {"A"}},          // nothing pending
    };
    for (const Step& step : steps) {
        if (step.message)
            boxes.message(*step.message);
        else
            ASSERT_TRUE(boxes.close());
        ASSERT_EQ(boxes.texts(), step.texts) << step.message.value_or("close").toStdString();
    }
}

TEST(WindowMessageBoxes, BeyondTwentyPlainBoxesOneBoxCountsTheDropped)
{
    QWidget owner;
    MessageBoxes boxes(&owner);
    const QStringList first = numbered("t", 0, 20);
    for (int i = 0; i < 25; ++i) {
        boxes.message(QStringLiteral("t%1").arg(i));
        if (i == 20) {
            EXPECT_EQ(boxes.texts(), first + QStringList{"1 mensagem descartada"});
        }
    }
    EXPECT_EQ(boxes.texts(), first + QStringList{"5 mensagens descartadas"});

    // Room made while the count waits: a new text goes behind it, the next drop joins it.
    ASSERT_TRUE(boxes.close());
    boxes.message(QStringLiteral("u"));
    boxes.message(QStringLiteral("v"));
    EXPECT_EQ(boxes.texts(), (numbered("t", 1, 20) + QStringList{"6 mensagens descartadas", "u"}));

    // On screen the count is fixed; later drops start a new one behind the boxes then waiting.
    closeMany(boxes, 19);
    ASSERT_EQ(boxes.current()->text(), QStringLiteral("6 mensagens descartadas"));
    EXPECT_EQ(boxes.current()->windowTitle(), QString::fromUtf8(kApplicationTitle));
    for (int i = 0; i < 22; ++i)
        boxes.message(QStringLiteral("w%1").arg(i));
    EXPECT_EQ(boxes.texts(), (QStringList{"6 mensagens descartadas", "u"} + numbered("w", 0, 19) +
                              QStringList{"3 mensagens descartadas"}));
}

// Something waits on a question's or a followed box's close: they are kept whatever the plain
// boxes around them, and each callback runs once, in order. A plain text they show is pending.
TEST(WindowMessageBoxes, QuestionsAndFollowedBoxesAreNeverMergedNorDropped)
{
    QWidget owner;
    MessageBoxes boxes(&owner);
    std::vector<QString> log;
    const auto answer = [&](const QString& text) {
        return [&log, text](bool yes) {
            log.push_back(text + (yes ? " yes" : " no"));
        };
    };
    boxes.question(QStringLiteral("X"), QStringLiteral("Pergunta"), answer("X"));
    for (const QString& text : numbered("p", 0, 20))
        boxes.message(text);
    boxes.message(QStringLiteral("X"), [&] { log.push_back("X closed"); });
    boxes.message(QStringLiteral("X"), [&] { log.push_back("X closed again"); });
    boxes.message(QStringLiteral("X"));
    boxes.message(QStringLiteral("Z"));
    boxes.question(QStringLiteral("Y"), QStringLiteral("Pergunta"), answer("Y"));
    EXPECT_EQ(boxes.texts(), (QStringList{"X"} + numbered("p", 0, 20) +
                              QStringList{"X", "X", "1 mensagem descartada", "Y"}));

    ASSERT_TRUE(boxes.close(QMessageBox::Yes));
    closeMany(boxes, 23);
    ASSERT_TRUE(boxes.close(QMessageBox::No));
    EXPECT_EQ(log, (std::vector<QString>{"X yes", "X closed", "X closed again", "Y no"}));
    EXPECT_EQ(boxes.current(), nullptr);
}

// A central answering in a flood (a million clock answers in one read) once queued a box for
// each, and the operator had to press OK for each one.
TEST(WindowMessageBoxes, AFloodOfMessagesLeavesABoundedQueue)
{
    struct Case {
        const char* name;
        QString (*text)(int);
        QStringList texts;
    };
    const Case cases[] = {
        {"identical",
         [](int) { return QStringLiteral("15/11/17 10:30:00"); },
         {"15/11/17 10:30:00"}},
        {"distinct", [](int i) { return QString::number(i); },
         numbered("", 0, 20) + QStringList{"99980 mensagens descartadas"}},
    };
    for (const Case& c : cases) {
        QWidget owner;
        MessageBoxes boxes(&owner);
        for (int i = 0; i < 100000; ++i)
            boxes.message(c.text(i));
        EXPECT_EQ(boxes.texts(), c.texts) << c.name;
    }
}

} // namespace
} // namespace brevast::ui
