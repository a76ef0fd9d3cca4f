#pragma once

#include <QString>
#include <functional>

// Qt's own warnings (a socket read after a reset, a plugin that would not load) are not the
// program's output: scripts read standard error line by line, as JSON under --json. Installed
// by main(), it keeps them off it; a fatal message still ends the program as Qt would.
namespace brevast::cli {

void keepQtMessagesOffTheOutput();

// While set, Qt's messages go here instead (the trace's "aviso" lines); an empty function
// drops them again.
void setQtMessageSink(std::function<void(const QString& text)> sink);

} // namespace brevast::cli
