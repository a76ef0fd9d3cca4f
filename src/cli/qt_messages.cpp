/*
 * Routes Qt's messages through one handler, which passes them to a replaceable sink or drops them
 * when none is set.
 */
#include "qt_messages.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace brevast::cli {

namespace {

// A function-local static is built on first use, so a message arriving early still finds a valid,
// empty function.
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> current;
    return current;
}

void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        if (sink())
            sink()(text);
        return;
    }
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::abort();
}

} // namespace

void keepQtMessagesOffTheOutput()
{
    qInstallMessageHandler(handle);
}

void setQtMessageSink(std::function<void(const QString& text)> messages)
{
    sink() = std::move(messages);
}

} // namespace brevast::cli
