#include "backoff.h"

#include <algorithm>

namespace brevast::gateway {

Backoff::Millis Backoff::failed(Millis now, double chance)
{
    if (m_openedAt && now - *m_openedAt >= kSteady)
        m_failures = 0;
    m_openedAt.reset();
    ++m_failures;
    // 2^6 s is past the longest wait already: no larger shift is needed.
    const Millis base = std::min(kLongest, Millis(1000LL << std::min(m_failures - 1, 6)));
    const double share = std::clamp(chance, 0.0, 1.0) * 0.2;
    return base + Millis(static_cast<long long>(double(base.count()) * share));
}

} // namespace brevast::gateway
