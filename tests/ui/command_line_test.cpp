// The window program's command line, run as the operator runs it.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

struct Ran {
    int code = -1;
    QString out;
    QString err;
};

Ran brevast(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(BREVAST_PATH), arguments);
    Ran ran;
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return ran;
    }
    ran.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    ran.out = QString::fromUtf8(process.readAllStandardOutput());
    ran.err = QString::fromUtf8(process.readAllStandardError());
    return ran;
}

// What the window does not know is refused in Portuguese, naming what it does know, before
// any window opens.
TEST(WindowCommandLine, AnUnknownOptionIsRefusedWithTheWindowsOptions)
{
    struct Case {
        QStringList arguments;
        QString named; // what the refusal names, in quotes
    };
    const Case cases[] = {
        {{"--foo"}, "foo"},
        {{"--demo", "-x"}, "x"},
        {{"--journal"}, "--journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const Ran ran = brevast(c.arguments);
        EXPECT_EQ(ran.code, 1);
        EXPECT_TRUE(ran.out.isEmpty()) << ran.out.toStdString();
        EXPECT_TRUE(ran.err.contains(u'\'' + c.named + u'\'')) << ran.err.toStdString();
        for (const char* option :
             {"--demo", "--journal <PATH>", "--no-journal", "--version", "--help"})
            EXPECT_TRUE(ran.err.contains(QLatin1String(option))) << option;
        EXPECT_TRUE(ran.err.contains(QStringLiteral("Uso: ")));
        EXPECT_TRUE(ran.err.contains(QStringLiteral("Opções:")));
        // Neither Qt's English nor the benchmark's hidden option.
        for (const char* word : {"Unknown", "Missing", "Usage", "Options", "quit-after"})
            EXPECT_FALSE(ran.err.contains(QLatin1String(word))) << word;
    }
}

// The version as "Sobre o Brevast" shows it (window_shell_test.cpp), in the X.Y.Z form the
// package takes.
TEST(WindowCommandLine, VersionIsPrintedAndTheProgramEnds)
{
    const Ran ran = brevast({QStringLiteral("--version")});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.out, QStringLiteral("Brevast " BREVAST_VERSION "\n"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Brevast \\d+\\.\\d+\\.\\d+\n$"))
                    .match(ran.out)
                    .hasMatch())
        << ran.out.toStdString();
}

} // namespace
