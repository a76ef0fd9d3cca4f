// brevast-demo-central: the simulated central that `brevast --demo` loads.
#include "demo_central_sim.h"

#include <QtGlobal>

extern "C" Q_DECL_EXPORT brevast::app::DemoCentral* brevast_demo_central()
{
    return new brevast::sim::DemoCentralSim;
}
