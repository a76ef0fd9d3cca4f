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

// Run as over SSH: no display and no platform chosen, so that an answer that needed a window
// system would crash the program instead of passing.
Ran brevast(const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(name));
    process.setProcessEnvironment(environment);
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
// any window system is needed.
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
// package takes. Qt's own options of a window program are left to Qt, as before.
TEST(WindowCommandLine, VersionIsPrintedAndTheProgramEnds)
{
    for (const QStringList& arguments :
         {QStringList{"--version"}, QStringList{"-style", "fusion", "-reverse", "--version"}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        const Ran ran = brevast(arguments);
        EXPECT_EQ(ran.code, 0);
        EXPECT_EQ(ran.out, QStringLiteral("Brevast " BREVAST_VERSION "\n"));
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^Brevast \\d+\\.\\d+\\.\\d+\n$"))
                        .match(ran.out)
                        .hasMatch())
            << ran.out.toStdString();
    }
}

// The help, in Portuguese, with the "Uso:" line the man page's synopsis is made from.
TEST(WindowCommandLine, HelpIsPrintedAndTheProgramEnds)
{
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const Ran ran = brevast({QLatin1String(option)});
        EXPECT_EQ(ran.code, 0);
        EXPECT_TRUE(ran.out.startsWith(QStringLiteral("Uso: "))) << ran.out.toStdString();
        for (const char* shown :
             {"Opções:", "--demo", "--journal <PATH>", "--no-journal", "--version"})
            EXPECT_TRUE(ran.out.contains(QString::fromUtf8(shown))) << shown;
        EXPECT_FALSE(ran.out.contains(QLatin1String("quit-after")));
    }
}

} // namespace
