// brevast: the main window. `brevast --demo` runs a simulated central in the same process
// and fills in its address; plain `brevast` starts with every default, as always.
#include "composition.h"
#include "first_frame.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Brevast: the Tervane IP central's tool."));
    parser.addHelpOption();
    const QCommandLineOption demo(
        QStringLiteral("demo"),
        QStringLiteral("Start a simulated central on 127.0.0.1 and fill in its address."));
    parser.addOption(demo);
    // For the start-up benchmark: the program ends as soon as its window is on screen.
    QCommandLineOption quitAfterFirstFrame(
        QStringLiteral("quit-after-first-frame"),
        QStringLiteral("Quit once the window's first frame has been painted."));
    quitAfterFirstFrame.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitAfterFirstFrame);
    parser.process(application);

    brevast::app::QuitAfterFirstFrame quitHook;
    if (parser.isSet(quitAfterFirstFrame))
        application.installEventFilter(&quitHook);

    brevast::app::Composition::Options options;
    options.demo = parser.isSet(demo);
    brevast::app::Composition program(options);
    program.shell().show();
    return QApplication::exec();
}
