#include "cli.h"
#include "i18n/qt_portuguese.h"
#include "qt_messages.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    // A console program has no use for the GLib main loop, and Qt's own event dispatcher
    // makes fewer system calls per socket event: in a download of thousands of records,
    // each waiting for the one before, they add up.
    qputenv("QT_NO_GLIB", "1");
    brevast::cli::keepQtMessagesOffTheOutput();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevast-cli"));
    brevast::i18n::installQtPortuguese();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return brevast::cli::run(QCoreApplication::arguments().mid(1), out, err,
                             isatty(STDERR_FILENO) == 1);
}
