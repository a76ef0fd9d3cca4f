/*
 * Checks IPInvalido against a table of address texts; it returns true for a text it rejects, so
 * the flag is true for bad addresses. The parameterised test runs once for each row and quotes the
 * text in its message, which makes blanks at either end visible.
 */
#include "protocol/ip_address.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using brevast::protocol::IPInvalido;

namespace {

struct IpCase {
    std::string text;
    bool invalid;
};

void PrintTo(const IpCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class IpAddressTest : public testing::TestWithParam<IpCase> {};

TEST_P(IpAddressTest, AcceptsOnlyDottedQuads)
{
    EXPECT_EQ(IPInvalido(GetParam().text), GetParam().invalid) << '"' << GetParam().text << '"';
}

INSTANTIATE_TEST_SUITE_P(
    Table, IpAddressTest,
    testing::Values(
        IpCase{"192.168.0.10", false}, IpCase{"1.2.3.4", false}, IpCase{"255.255.255.255", false},
        // A zero octet may carry several zeros; the last octet has no digit limit.
        IpCase{"192.168.000.10", false}, IpCase{"192.168.00.10", false},
        IpCase{"1.2.3.0000", false}, IpCase{"1.0.0.000000000", false},
        // Leading zeros and values.
        IpCase{"0.1.2.3", true}, IpCase{"01.2.3.4", true}, IpCase{"00.1.1.1", true},
        IpCase{"1.02.3.4", true}, IpCase{"1.2.3.04", true}, IpCase{"1.2.3.0001", true},
        IpCase{"256.1.1.1", true}, IpCase{"1.2.3.256", true}, IpCase{"1.2.3.99999999999", true},
        // Dots and octets.
        IpCase{"1.2.3", true}, IpCase{"1.2.3.4.5", true}, IpCase{".1.2.3", true},
        IpCase{"1.2.3.", true}, IpCase{"1..2.3", true}, IpCase{"...", true},
        IpCase{"1234.1.1.1", true}, IpCase{"1.1234.1.1", true}, IpCase{"1.1.1234.1", true},
        // Characters.
        IpCase{" 1.2.3.4", true}, IpCase{"1.2.3.a", true}, IpCase{"1.2.3.+4", true},
        IpCase{"1.2.3.4 ", true}, IpCase{"", true}));

} // namespace
