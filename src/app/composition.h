#pragma once

#include "connection/qt/session_host.h"
#include "matcher/matcher.h"
#include "ui/tfprincipal.h"

#include <memory>

namespace brevast::sim {
class CentralSim;
}

namespace brevast::app {

// The program put together: the fingerprint comparison, the window, and the session with
// its Qt link and timers, the window as its view. In demo mode a simulated central runs in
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
    };

    explicit Composition(const Options& options);
    ~Composition();
    Composition(const Composition&) = delete;
    Composition& operator=(const Composition&) = delete;

    ui::Tfprincipal& window() { return m_window; }
    connection::Session& session() { return m_host.session(); }
    // The simulated central of demo mode; nullptr otherwise.
    sim::CentralSim* central() { return m_central.get(); }

private:
    // Members are destroyed in reverse: the session first (it reports to the window), then
    // the window, the simulated central and the comparison library.
    std::unique_ptr<matcher::LibraryMatcher> m_matcher;
    std::unique_ptr<sim::CentralSim> m_central;
    ui::Tfprincipal m_window;
    connection::SessionHost m_host;
};

// The stand-in comparison library beside the program, unless BREVAST_MATCHER_LIBRARY names
// another: the variable always wins.
std::string demoMatcherPath();

} // namespace brevast::app
