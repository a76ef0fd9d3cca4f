// The integration tests' main: Qt's event loop for the sockets, and Qt's own texts in
// Portuguese, as the programs have them, so no message may change with them.
#include "i18n/qt_portuguese.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!brevast::i18n::installQtPortuguese())
        return 1;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
