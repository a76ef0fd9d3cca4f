// brevast: the main window. `brevast --demo` runs a simulated central in the same process
// and fills in its address; plain `brevast` starts with every default, as always.
#include "composition.h"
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
    parser.process(application);

    brevast::app::Composition::Options options;
    options.demo = parser.isSet(demo);
    brevast::app::Composition program(options);
    program.window().show();
    return QApplication::exec();
}
