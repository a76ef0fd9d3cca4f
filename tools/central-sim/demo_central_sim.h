#pragma once

#include "app/demo_central.h"
#include "central_sim.h"

namespace brevast::sim {

// The simulator as demo mode's central: what brevast-demo-central makes, and what the
// window's tests put in its place to drive the simulator further.
class DemoCentralSim : public app::DemoCentral {
public:
    bool listen() override { return m_sim.listen(0); }
    std::uint16_t port() const override { return m_sim.port(); }
    void fillRecords(int count) override { m_sim.fillRecords(count); }
    void startEvents(int intervalMs) override { m_sim.startEvents(intervalMs); }

    // The simulator of a central made as a DemoCentralSim; nullptr for none.
    static CentralSim* simOf(app::DemoCentral* central)
    {
        return central ? &static_cast<DemoCentralSim*>(central)->m_sim : nullptr;
    }

private:
    CentralSim m_sim;
};

} // namespace brevast::sim
