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

// Whether readCommandLine writes what it answers: a first reading says nothing, as Qt's
// texts in Portuguese are not installed yet.
enum class Answers { Written, Unwritten };

// Reads the command line: --version, --help, --help-all and a refused option are answered
// (the exit code returned, the text written when asked to); anything else starts the window.
std::variant<int, CommandLine> readCommandLine(const QStringList& commandLine, Answers answers)
{
    const bool write = answers == Answers::Written;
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
    const QStringList arguments = withoutQtWindowOptions(commandLine);
    if (!parser.parse(arguments)) {
        if (write)
            QTextStream(stderr) << parser.errorText() << "\n\n" << parser.helpText();
        return 1;
    }
    // --help in UTF-8 everywhere, as --version: Qt's own writes it in Windows' ANSI code page.
    if (parser.isSet(help)) {
        if (write)
            QTextStream(stdout) << parser.helpText();
        return 0;
    }
    if (parser.isSet(QStringLiteral("help-all"))) {
        if (write)
            parser.process(arguments);
        return 0;
    }
    if (parser.isSet(version)) {
        if (write)
            QTextStream(stdout)
                << QStringLiteral("Brevast %1\n").arg(QStringLiteral(BREVAST_VERSION));
        return 0;
    }
    if (parser.isSet(journal) && parser.isSet(noJournal)) {
        if (write)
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

// The command line as the program was given it, read with no application object.
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void setUpApplication()
{
    QCoreApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    brevast::i18n::installQtPortuguese();
}

} // namespace

int main(int argc, char* argv[])
{
    // A command line that asks for a text or is refused is answered under a plain
    // application object, with no window system, so it works over SSH with no display; one
    // that starts the window (nearly always) is read once more under the window's own, and
    // start-up makes no other.
    if (std::holds_alternative<int>(readCommandLine(argumentsOf(argc, argv), Answers::Unwritten))) {
        const QCoreApplication application(argc, argv);
        setUpApplication();
        const std::variant<int, CommandLine> read =
            readCommandLine(QCoreApplication::arguments(), Answers::Written);
        if (const int* code = std::get_if<int>(&read))
            return *code;
        // As the system gives it (Windows' own command line, in UTF-16), the line starts the
        // window after all.
    }

    QApplication application(argc, argv);
    setUpApplication();
    const std::variant<int, CommandLine> read =
        readCommandLine(QCoreApplication::arguments(), Answers::Written);
    if (const int* code = std::get_if<int>(&read))
        return *code;
    const CommandLine& line = std::get<CommandLine>(read);

    brevast::app::QuitAfterFirstFrame quitHook;
    if (line.quitAfterFirstFrame)
        application.installEventFilter(&quitHook);

    brevast::app::Composition program(line.options);
    program.shell().show();
    return QApplication::exec();
}
