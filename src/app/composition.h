#pragma once

#include "connection/qt/session_host.h"
#include "demo_central.h"
#include "journal/qt/journal_feed.h"
#include "matcher/matcher.h"
#include "ui/main_shell.h"
#include "ui/tfprincipal.h"
#include "ui/trace_store.h"

#include <QString>
#include <functional>
#include <memory>

class QTemporaryDir;

namespace brevast::app {

// The program put together: the fingerprint comparison, the window in its shell, the
// protocol's trace kept from start-up for the monitor, the event journal, and the session
// with its Qt link and timers, the window and the trace as its views. Event reports reach the
// window through the journal's feed, which keeps each one with the central it came from. In
// demo mode a simulated central runs in the same process on 127.0.0.1, its address fills the
// connection panel, and the stand-in comparison is loaded, so every page can be tried
// without hardware. Nothing connects by itself: the operator presses "Conectar".
class Composition {
public:
    // Where the event reports are kept.
    enum class JournalChoice {
        // eventos.sqlite in the application data folder; in demo mode a temporary file,
        // deleted at exit, so simulated events never enter a real history.
        Default,
        File, // journalFile (brevast --journal PATH)
        None, // brevast --no-journal
    };

    struct Options {
        bool demo = false;
        JournalChoice journal = JournalChoice::Default;
        QString journalFile;
        // Demo mode: a varied event report this often.
        int eventIntervalMs = 4000;
        // Demo mode: records in the central's memory at start.
        int demoRecords = 12;
        // Lines the protocol monitor keeps.
        std::size_t traceLines = ui::TraceStore::kDefaultLines;
        // Reports that wait at most while the journal cannot be written.
        std::size_t journalWaiting = journal::Recorder::kMaxWaiting;
        // Demo mode: makes the simulated central; when empty, it is loaded from its library.
        std::function<std::unique_ptr<DemoCentral>()> makeDemoCentral;
    };

    explicit Composition(const Options& options);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    // The main window, Tfprincipal, inside the shell; show() the shell.
    ui::Tfprincipal& window() { return m_shell.principal(); }
    ui::MainShell& shell() { return m_shell; }
    ui::TraceStore& trace() { return m_trace; }
    connection::Session& session() { return m_host.session(); }
    // The simulated central of demo mode; nullptr otherwise, or when it could not be loaded.
    DemoCentral* central() { return m_central.get(); }
    // The journal's file and its feed; empty and nullptr when none is kept.
    QString journalPath() const { return m_feed ? m_journalPath : QString(); }
    journal::JournalFeed* journalFeed() { return m_feed.get(); }

private:
    // Members are destroyed in reverse: the session first (it reports to the feed, the
    // window and the trace), then the feed (which stores what still waits), the shell with
    // the window and the tool windows, the trace the monitor shows, the demo's journal
    // folder, the simulated central and the comparison library.
    std::unique_ptr<matcher::Matcher> m_matcher;
    QString m_centralProblem; // why demo mode has no central
    std::unique_ptr<DemoCentral> m_central;
    std::unique_ptr<QTemporaryDir> m_journalFolder;
    QString m_journalPath;
    QString m_journalProblem;
    ui::TraceStore m_trace;
    ui::MainShell m_shell;
    std::unique_ptr<journal::JournalFeed> m_feed;
    connection::SessionHost m_host;
};

// The stand-in comparison library where loadable::path() finds it, unless
// BREVAST_MATCHER_LIBRARY names another: the variable always wins.
std::string demoMatcherPath();

// Demo mode's central from brevast-demo-central; none, with the reason, when the library
// cannot be loaded.
std::unique_ptr<DemoCentral> loadDemoCentral(QString& problem);

} // namespace brevast::app
