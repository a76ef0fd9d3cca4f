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

    CentralSim& sim() { return m_sim; }

private:
    CentralSim m_sim;
};

} // namespace brevast::sim
