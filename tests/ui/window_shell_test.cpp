// The shell around the window: title, border, menus, the status bar's connection and the
// about box.
#include "ui/protocol_monitor.h"
#include "window_support.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <functional>
#include <vector>

namespace brevast::uitest {
namespace {

// Builds a Program for each round, which shows the shell at once, and then reads or drives it
// through Qt's object tree, actions and key events. The frame and menus are compared with fixed
// values and a table, and the monitor and the about box are opened through their actions. The
// connection rounds run against a CentralSim on a local port and compare three views of the same
// link: the status bar, the session and the simulator's client count. Steps that depend on the
// network are awaited with qWaitFor, which keeps the event loop running meanwhile.
TEST(WindowShell, TitleBorderMenusAndShortcuts)
{
    Program program;
    ui::MainShell& shell = program.shell();
    EXPECT_EQ(shell.windowTitle(), QStringLiteral("Exemplo Tervane IP - v1"));
    EXPECT_EQ(shell.centralWidget(), &program.window());
    // As the central widget it must be a plain child; a top-level window would float apart from
    // the bars.
    EXPECT_FALSE(program.window().isWindow());
    // The window keeps its size and its controls their places; the frame adds the bars.
    EXPECT_EQ(program.window().size(), QSize(667, 577));
    EXPECT_EQ(program.window().pos(), QPoint(0, shell.menuBar()->height()));
    EXPECT_EQ(shell.size(),
              QSize(667, 577 + shell.menuBar()->height() + shell.statusBar()->height()));
    EXPECT_EQ(shell.minimumSize(), shell.maximumSize());
    EXPECT_FALSE(shell.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(shell.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(shell.windowFlags() & Qt::WindowCloseButtonHint);
    for (const QLabel* label : shell.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();

    // Empty keys mean the action must have no shortcut, and an empty text stands for a separator,
    // which Qt also lists as an action.
    struct Item {
        QString text;
        QKeySequence keys;
    };
    struct Menu {
        QString title;
        std::vector<Item> items;
    };
    const Menu menus[] = {
        {"Arquivo",
         {{"Exportar lista de dispositivos (CSV)...", {}},
          {"Exportar lista de dispositivos (XLSX)...", {}},
          {"Salvar cópia de segurança...", {}},
          {"Restaurar cópia de segurança...", {}},
          {"Importar planilha...", {}},
          {"", {}}, // the separator before "Sair"
          {"Sair", {}}}},
        {"Ferramentas",
         {{"Monitor do protocolo", QKeySequence(Qt::CTRL | Qt::Key_M)},
          {"Histórico de eventos", QKeySequence(Qt::CTRL | Qt::Key_H)}}},
        {"Ajuda", {{"Sobre o Brevast", {}}}},
    };
    const QList<QAction*> bar = shell.menuBar()->actions();
    // A fatal check, because the loop indexes the menu bar by the table's positions; the size
    // check inside guards the inner loop in the same way.
    ASSERT_EQ(bar.size(), std::size(menus));
    for (std::size_t m = 0; m < std::size(menus); ++m) {
        EXPECT_EQ(bar[qsizetype(m)]->text(), menus[m].title);
        const QList<QAction*> actions = bar[qsizetype(m)]->menu()->actions();
        ASSERT_EQ(actions.size(), qsizetype(menus[m].items.size())) << menus[m].title.toStdString();
        for (std::size_t i = 0; i < menus[m].items.size(); ++i) {
            EXPECT_EQ(actions[qsizetype(i)]->text(), menus[m].items[i].text);
            EXPECT_EQ(actions[qsizetype(i)]->shortcut(), menus[m].items[i].keys);
        }
    }

    // Ctrl+M opens the monitor: a window of its own, resizable, that holds nothing back.
    shell.activateWindow();
    // A menu shortcut by default answers only in the active window, so Ctrl+M would do nothing
    // before the activation has arrived.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell));
    // The monitor does not exist until it is first asked for.
    EXPECT_EQ(shell.monitor(), nullptr);
    QTest::keyClick(&shell, Qt::Key_M, Qt::ControlModifier);
    ui::ProtocolMonitor* monitor = shell.monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(monitor->isVisible());
    EXPECT_TRUE(monitor->isWindow());
    EXPECT_EQ(monitor->windowTitle(), QStringLiteral("Monitor do protocolo"));
    EXPECT_EQ(monitor->windowModality(), Qt::NonModal);
    EXPECT_NE(monitor->minimumSize(), monitor->maximumSize());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(WindowShell, AboutShowsTheVersion)
{
    Program program;
    // trigger() runs the handler before it returns, so the box has to open without blocking; a
    // modal exec() would stop the test here.
    program.shell().findChild<QAction*>(QStringLiteral("miSobre"))->trigger();
    QMessageBox* box = program.shell().aboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Sobre o Brevast"));
    // The macro must be a string literal, as it is joined to its neighbours at compile time. The
    // newline pins the end of the version: an expected 1.2 does not match a box that says 1.20.
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("Brevast " BREVAST_VERSION "\n")))
        << box->text().toStdString();
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Ok)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.shell().aboutBox() == nullptr; }, kWaitMs));
}

// Every way a connection ends while the window is open brings the status bar back to
// "Desconectado"; "Sair" closes the window and ends the session, as closing it always did.
TEST(WindowShell, StatusBarFollowsTheConnection)
{
    struct Case {
        const char* how;
        bool leadingZero; // the port typed as "0" and its digits
        std::function<void(Program&, sim::CentralSim&)> end;
        bool windowOpen = true;
    };
    const Case cases[] = {
        {"Desconectar", false,
         [](Program& p, sim::CentralSim&) {
             p.click("btConectar");
         }},
        {"central closes", true,
         [](Program& p, sim::CentralSim& central) {
             central.close();
             // A fatal failure in here leaves just the lambda, and the checks after the call still
             // run. The wait also lets the window notice that the peer has gone.
             ASSERT_TRUE(p.waitBox(connection::kConnectionLost));
         }},
        {"Sair", false,
         [](Program& p, sim::CentralSim&) {
             // Closing takes effect within this call, since the visibility is checked right after
             // it without a wait.
             p.shell().findChild<QAction*>(QStringLiteral("miSair"))->trigger();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // Declared before the Program and so destroyed after it: the simulator outlives the window
        // that talks to it.
        sim::CentralSim central;
        ASSERT_TRUE(central.listen(0));
        Program program;
        EXPECT_EQ(program.shell().connectionStatus(), QStringLiteral("Desconectado"));

        const QString port = QString::number(central.port());
        program.window().setAddress(QStringLiteral("127.0.0.1"),
                                    c.leadingZero ? QLatin1Char('0') + port : port);
        program.click("btConectar");
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.pagesShown(); }, kWaitMs));
        EXPECT_EQ(program.shell().connectionStatus(),
                  QStringLiteral("Conectado a 127.0.0.1:") + port);
        // The simulator registers its client on its own turn of the event loop. Without this wait,
        // the zero count at the end could be met before the client was ever counted.
        ASSERT_TRUE(QTest::qWaitFor([&] { return central.clientCount() == 1; }, kWaitMs));

        c.end(program, central);
        EXPECT_EQ(program.shell().isVisible(), c.windowOpen);
        if (c.windowOpen) {
            EXPECT_EQ(program.shell().connectionStatus(), QStringLiteral("Desconectado"));
        }
        EXPECT_FALSE(program.session().isConnected());
        EXPECT_TRUE(QTest::qWaitFor([&] { return central.clientCount() == 0; }, kWaitMs));
    }
}

} // namespace
} // namespace brevast::uitest
