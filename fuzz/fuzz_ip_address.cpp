// IPInvalido against a second reading of the address rules, written apart from it. Input: the
// text of the address field, any bytes.
//
// Invariant: both readings agree on every text. An accepted text is four dot-separated octets
// of decimal digits; octets 1 to 3 have at most three digits; every octet is at most 255;
// octet 1 does not begin with 0; a non-zero octet does not begin with 0.

#include "fuzz_check.h"
#include "protocol/ip_address.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

bool accepted(std::string_view text)
{
    const std::vector<std::string_view> octets = split(text);
    if (octets.size() != 4)
        return false;
    for (std::size_t i = 0; i < octets.size(); ++i) {
        const std::string_view octet = octets[i];
        if (octet.empty() || octet.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (i < 3 && octet.size() > 3)
            return false;
        std::string_view significant = octet;
        significant.remove_prefix(std::min(significant.find_first_not_of('0'), octet.size()));
        if (significant.size() > 3)
            return false;
        int value = 0;
        for (char c : significant)
            value = value * 10 + (c - '0');
        if (value > 255)
            return false;
        const bool leadingZero = octet.front() == '0';
        if (leadingZero && (i == 0 || value != 0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    FUZZ_CHECK(brevast::protocol::IPInvalido(text) == !accepted(text));
    return 0;
}
