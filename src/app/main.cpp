// brevast: the main window. `brevast --demo` runs a simulated central in the same process
// and fills in its address; plain `brevast` starts with every default, as always, and keeps
// the event reports in its journal (--journal PATH picks another file, --no-journal none).
// `brevast --version` prints the version and opens nothing.
#include "composition.h"
#include "first_frame.h"
#include "i18n/qt_portuguese.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#ifndef BREVAST_VERSION
#error "BREVAST_VERSION comes from the project's version (src/app/CMakeLists.txt)"
#endif

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    brevast::i18n::installQtPortuguese();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brevast: a ferramenta da central Tervane IP."));
    parser.addHelpOption();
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
    if (!parser.parse(QApplication::arguments())) {
        QTextStream(stderr) << parser.errorText() << "\n\n" << parser.helpText();
        return 1;
    }
    // --help and --help-all.
    parser.process(application);
    if (parser.isSet(version)) {
        QTextStream(stdout) << QStringLiteral("Brevast %1\n").arg(QStringLiteral(BREVAST_VERSION));
        return 0;
    }
    if (parser.isSet(journal) && parser.isSet(noJournal)) {
        QTextStream(stderr) << "--journal e --no-journal não podem ser usados juntos.\n";
        return 2;
    }

    brevast::app::QuitAfterFirstFrame quitHook;
    if (parser.isSet(quitAfterFirstFrame))
        application.installEventFilter(&quitHook);

    using Choice = brevast::app::Composition::JournalChoice;
    brevast::app::Composition::Options options;
    options.demo = parser.isSet(demo);
    if (parser.isSet(noJournal)) {
        options.journal = Choice::None;
    } else if (parser.isSet(journal)) {
        options.journal = Choice::File;
        options.journalFile = parser.value(journal);
    }
    brevast::app::Composition program(options);
    program.shell().show();
    return QApplication::exec();
}
