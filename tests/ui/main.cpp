// The window tests need a QApplication, on the offscreen platform unless told otherwise,
// also when the test list is read, QStandardPaths' test mode, and Qt's own texts in
// Portuguese, as the program has them.
#include "i18n/qt_portuguese.h"
#include "ui/message_boxes.h"

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    if (!brevast::i18n::installQtPortuguese())
        return 1;
    // What the windows remember goes to a test folder, never to the user's settings.
    QStandardPaths::setTestModeEnabled(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
