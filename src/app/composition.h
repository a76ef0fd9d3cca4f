#pragma once

#include "connection/qt/session_host.h"
#include "matcher/matcher.h"
#include "ui/main_shell.h"
#include "ui/tfprincipal.h"
#include "ui/trace_store.h"

#include <memory>

namespace brevast::sim {
class CentralSim;
}

namespace brevast::app {

// The program put together: the fingerprint comparison, the window in its shell, the
// protocol's trace kept from start-up for the monitor, and the session with its Qt link and
// timers, the window and the trace as its views. In demo mode a simulated central runs in
// the same process on 127.0.0.1, its address fills the connection panel, and the stand-in
// comparison is loaded, so every page can be tried without hardware. Nothing connects by
// itself: the operator presses "Conectar".
class Composition {
public:
    struct Options {
        bool demo = false;
        // Demo mode: a varied event report this often.
        int eventIntervalMs = 4000;
        // Demo mode: records in the central's memory at start.
        int demoRecords = 12;
        // Lines the protocol monitor keeps.
        std::size_t traceLines = ui::TraceStore::kDefaultLines;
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
    // The simulated central of demo mode; nullptr otherwise.
    sim::CentralSim* central() { return m_central.get(); }

private:
    // Members are destroyed in reverse: the session first (it reports to the window and the
    // trace), then the shell with the window and the monitor, the trace the monitor shows,
    // the simulated central and the comparison library.
    std::unique_ptr<matcher::LibraryMatcher> m_matcher;
    std::unique_ptr<sim::CentralSim> m_central;
    ui::TraceStore m_trace;
    ui::MainShell m_shell;
    connection::SessionHost m_host;
};

// The stand-in comparison library beside the program, unless BREVAST_MATCHER_LIBRARY names
// another: the variable always wins.
std::string demoMatcherPath();

} // namespace brevast::app
