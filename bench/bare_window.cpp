// brevast-bench-bare-window: the floor of the start-up benchmark. A bare QWidget of the
// main window's size, shown as the main window is shown, that quits at its first frame
// with the same hook as `brevast --quit-after-first-frame`.
//
//   brevast-bench-bare-window WIDTH HEIGHT [--caption]
//
// Not floors, but what the start-up is made of: with --caption the widget shows one line of
// text (the font database, a font and text shaping come in); built as
// brevast-bench-bare-window-net it also links Qt Network and makes a socket.
#include "app/first_frame.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>
#include <memory>

#ifdef BREVAST_BENCH_NETWORK
#include <QTcpSocket>
#endif

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QSize size(args.value(1).toInt(), args.value(2).toInt());
    if (size.isEmpty())
        return 2;

    brevast::app::QuitAfterFirstFrame quitHook;
    application.installEventFilter(&quitHook);
#ifdef BREVAST_BENCH_NETWORK
    const QTcpSocket socket;
#endif

    QWidget window;
    window.setFixedSize(size);
    std::unique_ptr<QLabel> caption;
    if (args.contains(QStringLiteral("--caption")))
        caption = std::make_unique<QLabel>(QStringLiteral("Conexão TCP"), &window);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
