#include "ip_address.h"

#include "conversions.h"

#include <array>

namespace brevast::protocol {

bool IPInvalido(std::string_view text)
{
    // Only digits and dots, and exactly three dots.
    int dots = 0;
    for (char c : text) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return true;
    }
    if (dots != 3)
        return true;

    std::array<std::string_view, 4> octets;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = i < 3 ? text.find('.', start) : text.size();
        octets[static_cast<std::size_t>(i)] = text.substr(start, dot - start);
        start = dot + 1;
    }

    for (std::size_t i = 0; i < octets.size(); ++i) {
        const std::string_view octet = octets[i];
        std::uint64_t value = 0;
        if (!readDecimal(octet, value)) // also refuses an empty octet
            return true;
        // The fourth octet has no digit limit of its own; the address field bounds it.
        if (i < 3 && octet.size() > 3)
            return true;
        if (value > 255)
            return true;
        if (i == 0 ? octet.front() == '0' : value != 0 && octet.front() == '0')
            return true;
    }
    return false;
}

} // namespace brevast::protocol
