#include "qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace brevast::cli {

namespace {

void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::abort();
}

} // namespace

void keepQtMessagesOffTheOutput()
{
    qInstallMessageHandler(handle);
}

} // namespace brevast::cli
