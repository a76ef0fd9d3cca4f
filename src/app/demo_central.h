#pragma once

#include <cstdint>

namespace brevast::app {

// The simulated central of demo mode, as the program drives it: it listens on 127.0.0.1,
// holds a few records and sends an event report now and then. The simulator and Qt Network
// live in a library of their own (brevast-demo-central), loaded only when demo mode starts,
// so the window's start-up carries neither.
class DemoCentral {
public:
    virtual ~DemoCentral() = default;
    // On 127.0.0.1, a free port.
    virtual bool listen() = 0;
    virtual std::uint16_t port() const = 0;
    virtual void fillRecords(int count) = 0;
    virtual void startEvents(int intervalMs) = 0;
};

// The name of the function the library exports: it makes a DemoCentral owned by the caller.
inline constexpr char kDemoCentralFactory[] = "brevast_demo_central";
using DemoCentralFactory = DemoCentral* (*)();

} // namespace brevast::app
