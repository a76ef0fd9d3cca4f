#pragma once

// Qt's own warnings (a socket read after a reset, a plugin that would not load) are not the
// program's output: scripts read standard error line by line, as JSON under --json. Installed
// by main(), it keeps them off it; a fatal message still ends the program as Qt would.
namespace brevast::cli {

void keepQtMessagesOffTheOutput();

} // namespace brevast::cli
