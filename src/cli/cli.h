#pragma once

#include <QStringList>
#include <QTextStream>

// brevast-cli: the session and the rules of the window, without the window.
namespace brevast::cli {

enum ExitCode : int {
    Success = 0,
    Failure = 1,  // reported by the central or the network, or a rejected address or port
    BadInput = 2, // bad input or usage, found before anything is sent
};

// Runs one command line (without the program name); results go to `out`, errors and
// failure messages to `err`, and, when `err` is a terminal, the progress of long work.
// Returns the exit code.
int run(const QStringList& arguments, QTextStream& out, QTextStream& err,
        bool errIsTerminal = false);

} // namespace brevast::cli
