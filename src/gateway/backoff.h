#pragma once

#include <chrono>
#include <optional>

// When to try a central (or the broker) again: the n-th failure in a row waits
// min(60, 2^(n-1)) s plus 0 to 20 %, so a fleet of gateways that lost the same broker does
// not come back at one instant. The count starts over once a connection has stayed open for
// a minute; one that opens and drops at once still backs off. Time and chance are given.
namespace brevast::gateway {

class Backoff {
public:
    using Millis = std::chrono::milliseconds;
    static constexpr Millis kLongest{60000};
    static constexpr Millis kSteady{60000};

    // The connection opened at `now`.
    void opened(Millis now) { m_openedAt = now; }
    // The attempt failed, or the connection ended, at `now`: the wait before the next
    // attempt. `chance` is uniform in [0, 1): the share of the 20 % added.
    Millis failed(Millis now, double chance);
    // Failures in a row so far.
    int failures() const { return m_failures; }

private:
    int m_failures = 0;
    std::optional<Millis> m_openedAt;
};

} // namespace brevast::gateway
