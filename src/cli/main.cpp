#include "cli.h"
#include "i18n/qt_portuguese.h"
#include "qt_messages.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

// The same bytes as on Linux: UTF-8 with LF line ends, redirected or not (the C runtime's
// text mode would make every LF a CR LF), and a console that shows UTF-8 as such while the
// program runs.
class WindowsConsole {
public:
    WindowsConsole() : m_codePage(GetConsoleOutputCP())
    {
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
        SetConsoleOutputCP(CP_UTF8);
    }
    ~WindowsConsole()
    {
        if (m_codePage != 0)
            SetConsoleOutputCP(m_codePage);
    }
    WindowsConsole(const WindowsConsole&) = delete;
    WindowsConsole& operator=(const WindowsConsole&) = delete;

private:
    UINT m_codePage;
};

} // namespace
#endif

int main(int argc, char* argv[])
{
#ifdef _WIN32
    const WindowsConsole console;
#endif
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
