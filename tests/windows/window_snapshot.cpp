// window_snapshot: waits for a top-level window with the title TITLE, then saves what the
// screen shows of it (its frame included, as the system draws it: under Wine, Wine's own
// drawing) to FILE as PNG. Exits 1 when no such window comes up within SECONDS (default 60).
//
//   window_snapshot TITLE FILE [SECONDS]
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTextStream>
#include <QThread>
#include <chrono>
#include <windows.h>

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    QTextStream err(stderr);
    if (arguments.size() < 3) {
        err << "uso: window_snapshot TITLE FILE [SECONDS]\n";
        return 2;
    }
    const std::wstring title = arguments[1].toStdWString();
    const auto limit = std::chrono::seconds(arguments.size() > 3 ? arguments[3].toInt() : 60);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    HWND window = nullptr;
    while (!(window = FindWindowW(nullptr, title.c_str())) || !IsWindowVisible(window)) {
        if (std::chrono::steady_clock::now() > deadline) {
            err << "no window titled \"" << arguments[1] << "\" within " << limit.count() << " s\n";
            return 1;
        }
        QThread::msleep(200);
    }
    // The system draws the title bar once the window is the active one; then it has time
    // to paint what it shows first.
    while (GetForegroundWindow() != window && std::chrono::steady_clock::now() < deadline)
        QThread::msleep(200);
    QThread::sleep(3);
    RECT frame{};
    GetWindowRect(window, &frame);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    if (shot.isNull() || !shot.save(arguments[2], "PNG")) {
        err << "could not save " << arguments[2] << "\n";
        return 1;
    }
    QTextStream(stdout) << "\"" << arguments[1] << "\" " << shot.width() << "x" << shot.height()
                        << "\n";
    return 0;
}
