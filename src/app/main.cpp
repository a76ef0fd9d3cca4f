// brevast: the main window. `brevast --demo` runs a simulated central in the same process
// and fills in its address; plain `brevast` starts with every default, as always, and keeps
// the event reports in its journal (--journal PATH picks another file, --no-journal none).
// `brevast --version` and `brevast --help` print and open nothing, with or without a display.
#include "composition.h"
#include "first_frame.h"
#include "i18n/qt_portuguese.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <variant>

#ifndef BREVAST_VERSION
#error "BREVAST_VERSION comes from the project's version (src/app/CMakeLists.txt)"
#endif

namespace {

// Qt's own options of a window program, as QGuiApplication and QApplication document them:
// QApplication takes them out of the command line itself, so the window's parser, which runs
// before any QApplication exists, leaves them (and their values) to it.
QStringList withoutQtWindowOptions(const QStringList& arguments)
{
    static const QStringList withValue = {
        "-platform",        "-platformpluginpath", "-platformtheme", "-plugin",
        "-qwindowgeometry", "-qwindowicon",        "-qwindowtitle",  "-session",
        "-display",         "-geometry",           "-style",         "-stylesheet"};
    static const QStringList alone = {"-reverse", "-widgetcount"};
    QStringList kept = arguments.mid(0, 1);
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // Qt takes "--platform" as "-platform".
        const QString name =
            arguments[i].startsWith(QLatin1String("--")) ? arguments[i].mid(1) : arguments[i];
        if (withValue.contains(name))
            ++i;
        else if (!alone.contains(name) && !name.startsWith(QLatin1String("-style=")) &&
                 !name.startsWith(QLatin1String("-stylesheet=")))
            kept << arguments[i];
    }
    return kept;
}

struct CommandLine {
    brevast::app::Composition::Options options;
    bool quitAfterFirstFrame = false;
};

// Reads the command line under a plain application object: --version, --help and a refused
// option are answered (the exit code returned) before any window system is needed, so they
// work over SSH with no display. Qt's own texts of the parser are Portuguese.
std::variant<int, CommandLine> readCommandLine(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    brevast::i18n::installQtPortuguese();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brevast: a ferramenta da central Tervane IP."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Inicia uma central simulada em 127.0.0.1 e preenche o seu endereço."));
    parser.addOption(demo);
    const QCommandLineOption journal(
        QStringLiteral("journal"),
        QStringLiteral("Guarda os eventos recebidos em PATH (por padrão, %1).")
            .arg(QDir::toNativeSeparators(brevast::journal::defaultJournalPath())),
        QStringLiteral("PATH"));
    parser.addOption(journal);
    const QCommandLineOption noJournal(QStringLiteral("no-journal"),
                                       QStringLiteral("Não guarda os eventos recebidos."));
    parser.addOption(noJournal);
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Mostra a versão."));
    parser.addOption(version);
    // For the start-up benchmark: the program ends as soon as its window is on screen.
    QCommandLineOption quitAfterFirstFrame(
        QStringLiteral("quit-after-first-frame"),
        QStringLiteral("Quit once the window's first frame has been painted."));
    quitAfterFirstFrame.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitAfterFirstFrame);
    // An option the window does not know is refused with the list of those it knows, in
    // Portuguese, and with the exit code Qt's own refusal gives.
    const QStringList arguments = withoutQtWindowOptions(QCoreApplication::arguments());
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << parser.errorText() << "\n\n" << parser.helpText();
        return 1;
    }
    // --help in UTF-8 everywhere, as --version: Qt's own writes it in Windows' ANSI code page.
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    // --help-all.
    parser.process(arguments);
    if (parser.isSet(version)) {
        QTextStream(stdout) << QStringLiteral("Brevast %1\n").arg(QStringLiteral(BREVAST_VERSION));
        return 0;
    }
    if (parser.isSet(journal) && parser.isSet(noJournal)) {
        QTextStream(stderr) << "--journal e --no-journal não podem ser usados juntos.\n";
        return 2;
    }

    using Choice = brevast::app::Composition::JournalChoice;
    CommandLine line;
    line.options.demo = parser.isSet(demo);
    if (parser.isSet(noJournal)) {
        line.options.journal = Choice::None;
    } else if (parser.isSet(journal)) {
        line.options.journal = Choice::File;
        line.options.journalFile = parser.value(journal);
    }
    line.quitAfterFirstFrame = parser.isSet(quitAfterFirstFrame);
    return line;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::variant<int, CommandLine> read = readCommandLine(argc, argv);
    if (const int* code = std::get_if<int>(&read))
        return *code;
    const CommandLine& line = std::get<CommandLine>(read);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    brevast::i18n::installQtPortuguese();

    brevast::app::QuitAfterFirstFrame quitHook;
    if (line.quitAfterFirstFrame)
        application.installEventFilter(&quitHook);

    brevast::app::Composition program(line.options);
    program.shell().show();
    return QApplication::exec();
}
