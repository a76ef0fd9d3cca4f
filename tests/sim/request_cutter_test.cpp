// Cutting requests from a connection's byte stream, with the quiet limit passed by hand.
#include "request_cutter.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using brevast::sim::RequestCutter;

namespace {

// toHex gives lowercase digits, while the expected texts in the cases are uppercase.
std::string hexOf(const QByteArray& bytes)
{
    return bytes.toHex().toUpper().toStdString();
}

} // namespace

TEST(RequestCutter, CutsRequestsWhateverTheReads)
{
    // Each step is a read ("HEX") or the quiet limit passing ("quiet"); after each, every
    // request ready is taken.
    const struct {
        const char* name;
        bool downloading;
        // "0000" without a download shows why a step can give a request and still leave a byte:
        // the first 0x00 is followed by no request's command and is cut alone, while the second
        // has nothing after it yet and stays pending.
        std::vector<const char*> steps;
        std::vector<std::string> requests;
        const char* left;
    } cases[] = {
        {"one read", false, {"000C0C"}, {"000C0C"}, ""},
        {"split over reads", false, {"00", "0C", "0C"}, {"000C0C"}, ""},
        {"joined in one read", false, {"000C0C000707"}, {"000C0C", "000707"}, ""},
        {"noise before", false, {"FF7E000C0C"}, {"000C0C"}, ""},
        {"noise alone", false, {"FF7E"}, {}, ""},
        {"a start waits", false, {"000B0103"}, {}, "000B0103"},
        {"a start completed after a while",
         false,
         {"000B0103", "1809050735"},
         {"000B01031809050735"},
         ""},
        {"the quiet limit drops the first byte", false, {"000B000C0C", "quiet"}, {"000C0C"}, ""},
        {"the quiet limit with nothing waiting", false, {"quiet", "000C0C"}, {"000C0C"}, ""},
        {"lone 0x00 waits without a download", false, {"00"}, {}, "00"},
        {"lone 0x00 may start a request", false, {"00", "0C0C"}, {"000C0C"}, ""},
        {"lone 0x00 goes at the quiet limit", false, {"00", "quiet"}, {}, ""},
        {"lone 0x00 is a prompt in a download", true, {"00"}, {"00"}, ""},
        {"two prompts in one read", true, {"0000"}, {"00", "00"}, ""},
        {"two prompts without a download", false, {"0000"}, {"00"}, "00"},
        {"0x00 before no request's command", false, {"00FF000C0C"}, {"00", "000C0C"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RequestCutter cutter;
        std::vector<std::string> requests;
        // The copy into a std::string makes the comparison with "quiet" go by content; two const
        // char* would be compared by address.
        for (const std::string step : c.steps) {
            if (step == "quiet")
                cutter.quietLimitPassed();
            else
                cutter.append(QByteArray::fromHex(QByteArray::fromStdString(step)));
            // Taking continues until next gives nothing, so a read that joins two requests yields
            // both before the next step runs. After the quiet limit it matters too: with
            // 000B000C0C, dropping the first byte leaves 0B, which goes as noise, and 000C0C comes
            // out.
            while (const auto request = cutter.next(c.downloading))
                requests.push_back(hexOf(*request));
        }
        EXPECT_EQ(requests, c.requests);
        EXPECT_EQ(hexOf(cutter.pending()), c.left);
        // Waiting has to agree with the pending bytes, so noise that was thrown away must not
        // leave the cutter waiting.
        EXPECT_EQ(cutter.waiting(), std::string(c.left) != "");
    }
}
