#pragma once

#include "app/composition.h"
#include "demo_central_sim.h"
#include "ui/main_shell.h"
#include "ui/message_boxes.h"
#include "ui/tfprincipal.h"
#include "ui/trace_store.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace brevast::uitest {

inline constexpr int kWaitMs = 15000;

inline app::Composition::Options options(bool demo,
                                         std::size_t traceLines = ui::TraceStore::kDefaultLines)
{
    app::Composition::Options o;
    o.demo = demo;
    // The simulator itself, which the tests drive further than demo mode does.
    o.makeDemoCentral = [] {
        return std::make_unique<sim::DemoCentralSim>();
    };
    o.traceLines = traceLines;
    // Events only when a test sends them.
    o.eventIntervalMs = 24 * 3600 * 1000;
    // No journal unless a test is about it.
    o.journal = app::Composition::JournalChoice::None;
    return o;
}

// The program as main() builds it, its window shown in its shell on the offscreen platform.
class Program {
public:
    explicit Program(bool demo = false, std::size_t traceLines = ui::TraceStore::kDefaultLines)
        : Program(options(demo, traceLines))
    {}
    explicit Program(const app::Composition::Options& options) : m_program(options)
    {
        shell().show();
    }

    app::Composition& composition() { return m_program; }
    ui::MainShell& shell() { return m_program.shell(); }
    ui::Tfprincipal& window() { return m_program.window(); }
    connection::Session& session() { return m_program.session(); }
    ui::MessageBoxes& boxes() { return window().messageBoxes(); }
    sim::CentralSim* central() { return sim::DemoCentralSim::simOf(m_program.central()); }

    template <class T = QWidget> T* get(const char* name)
    {
        T* control = window().findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    void click(const char* button) { get<QPushButton>(button)->click(); }

    // The operator picks an entry of a drop-down list (which raises the change event).
    void pick(const char* combo, int index)
    {
        auto* list = get<QComboBox>(combo);
        list->setCurrentIndex(index);
        emit list->activated(index);
    }

    // Types into a field as the operator would, from an empty field.
    void type(const char* edit, const QString& keys)
    {
        auto* field = get<QLineEdit>(edit);
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, keys);
    }

    QString text(const char* name)
    {
        QWidget* control = get(name);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return edit->text();
        return control->property("text").toString();
    }

    bool waitBox(const QString& text)
    {
        return QTest::qWaitFor([&] { return boxes().texts().contains(text); }, kWaitMs);
    }
    bool waitBox(std::string_view text)
    {
        return waitBox(QString::fromUtf8(text.data(), qsizetype(text.size())));
    }

    // Closes every box on screen, the waiting ones too.
    void closeBoxes()
    {
        while (boxes().current())
            boxes().close(QMessageBox::Ok);
    }

    bool pagesShown() { return !get<QTabWidget>("pcGuias")->isHidden(); }

    // Connects to a central on 127.0.0.1 only: the address is always set first.
    bool connectTo(std::uint16_t port)
    {
        window().setAddress(QStringLiteral("127.0.0.1"), QString::number(port));
        click("btConectar");
        return QTest::qWaitFor([&] { return pagesShown(); }, kWaitMs);
    }

private:
    app::Composition m_program;
};

// Folders of this test process's own under QStandardPaths' test mode (the journal's default
// file, the tool windows' sizes), so that tests running at once never share a file; removed
// afterwards.
class OwnFolders {
public:
    OwnFolders()
    {
        QCoreApplication::setOrganizationName(
            QStringLiteral("brevast-teste-%1").arg(QCoreApplication::applicationPid()));
    }
    ~OwnFolders()
    {
        // The organisation's folder, above the application's.
        for (const auto location :
             {QStandardPaths::AppDataLocation, QStandardPaths::AppConfigLocation}) {
            QDir folder(QStandardPaths::writableLocation(location));
            if (folder.cdUp() && folder.dirName() == QCoreApplication::organizationName())
                folder.removeRecursively();
        }
        QCoreApplication::setOrganizationName(QString());
    }
    OwnFolders(const OwnFolders&) = delete;
    OwnFolders& operator=(const OwnFolders&) = delete;
};

inline bool busy()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

inline QString q(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace brevast::uitest
