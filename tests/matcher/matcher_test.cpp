#include "matcher/matcher.h"
#include "sim_frames.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using brevast::matcher::Capture;
using brevast::matcher::LibraryMatcher;

Capture capture(std::uint16_t finger, std::uint8_t variant)
{
    const QByteArray bytes = brevast::sim::fingerTemplate(finger, variant);
    Capture buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

int match(LibraryMatcher& matcher, const Capture& first, const Capture& second)
{
    return matcher.AvzMatch(first, second, brevast::matcher::kSecurityLevel,
                            brevast::matcher::kThreshold);
}

TEST(StandInMatcher, AcceptsCapturesOfOneFingerAndRejectsOthers)
{
    LibraryMatcher matcher{BREVAST_STANDIN_MATCHER};
    ASSERT_TRUE(matcher.available());
    for (std::uint16_t finger : {1, 1000, 1001, 65535}) {
        EXPECT_EQ(match(matcher, capture(finger, 0), capture(finger, 0)), 0) << finger;
        EXPECT_EQ(match(matcher, capture(finger, 0), capture(finger, 1)), 0) << finger;
        EXPECT_EQ(match(matcher, capture(finger, 2), capture(finger, 7)), 0) << finger;
        EXPECT_NE(match(matcher, capture(finger, 0), capture(finger + 1, 0)), 0) << finger;
    }
    // A template of some other origin cannot be judged, so it is never compatible.
    Capture foreign = capture(1000, 0);
    foreign[0] = 0x00;
    EXPECT_NE(match(matcher, foreign, foreign), 0);
}

TEST(StandInMatcher, TheThresholdAndTheSecurityLevelDecide)
{
    LibraryMatcher matcher{BREVAST_STANDIN_MATCHER};
    ASSERT_TRUE(matcher.available());
    Capture first = capture(1000, 0);
    Capture second = first;
    // Spoil ten of the eleven feature blocks in 5 of their 15 bytes: each block still holds
    // 66%, and so does the whole.
    for (int block = 0; block < 10; ++block) {
        for (int i = 0; i < 5; ++i)
            second[std::size_t(4 + block * 15 + i)] ^= 0xFF;
    }
    EXPECT_EQ(matcher.AvzMatch(first, second, 9, 60), 0);
    EXPECT_NE(matcher.AvzMatch(first, second, 9, 70), 0);
    // Two blocks at 20% leave only nine blocks reaching the threshold.
    for (int i = 5; i < 12; ++i) {
        second[std::size_t(4 + i)] ^= 0xFF;
        second[std::size_t(4 + 15 + i)] ^= 0xFF;
    }
    EXPECT_EQ(matcher.AvzMatch(first, second, 1, 50), 0);
    EXPECT_NE(matcher.AvzMatch(first, second, 10, 60), 0);
}

TEST(LibraryMatcher, WithoutALoadableLibraryThereIsNoComparison)
{
    for (const std::string& path : {std::string(), std::string("/nonexistent/libnothing.so"),
                                    // A real library that exports no AvzMatch.
                                    std::string("libm.so.6")}) {
        LibraryMatcher matcher{path};
        EXPECT_FALSE(matcher.available()) << path;
        EXPECT_NE(match(matcher, Capture{}, Capture{}), 0) << path;
    }
}

TEST(LibraryMatcher, TheEnvironmentNamesTheLibrary)
{
    ASSERT_EQ(setenv("BREVAST_MATCHER_LIBRARY", BREVAST_STANDIN_MATCHER, 1), 0);
    EXPECT_EQ(brevast::matcher::libraryPathFromEnvironment(), BREVAST_STANDIN_MATCHER);
    LibraryMatcher named;
    EXPECT_TRUE(named.available());
    ASSERT_EQ(unsetenv("BREVAST_MATCHER_LIBRARY"), 0);
    LibraryMatcher unnamed;
    EXPECT_TRUE(unnamed.path().empty());
    EXPECT_FALSE(unnamed.available());
}

} // namespace
