/*
 * Checks that comparing finger templates gives the same result whether the library is loaded into
 * the test process or driven through a helper, and that the failures tried here come back as
 * nonzero, not as a match. Sample templates come from the simulator, and a result of 0 means
 * accepted. The conversation tests frame a library path and then the comparisons, run the helper's
 * loop over memory and decode its answers, with an in-process matcher as reference. Tiny
 * hand-built PE images test the machine reader that the choice of route depends on. Tests that
 * start the helper program are built on Windows only.
 */
#include "matcher/comparador.h"
#include "matcher/matcher.h"
#include "sim_frames.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#ifdef _WIN32
#include "matcher/helper_matcher.h"
#endif

namespace {

using brevast::matcher::Capture;
using brevast::matcher::LibraryMatcher;
namespace comparador = brevast::matcher::comparador;

// A null value removes the variable. The ASSERT macros need a void function, and a failure here
// leaves this helper only, so the calling test carries on.
void setEnvironment(const char* name, const char* value)
{
#ifdef _WIN32
    // On Windows an empty value makes _putenv_s delete the variable, which is how null is carried
    // out here.
    ASSERT_EQ(_putenv_s(name, value ? value : ""), 0);
#else
    ASSERT_EQ(value ? setenv(name, value, 1) : unsetenv(name), 0);
#endif
}

#ifdef _WIN32
// A real library that exports no AvzMatch.
constexpr const char* kOtherLibrary = "kernel32.dll";
#else
constexpr const char* kOtherLibrary = "libm.so.6";
#endif

// The buffer starts zeroed, so a shorter template would leave zeros at its end. The copy has no
// bound of its own: fingerTemplate must not return more bytes than a Capture holds.
Capture capture(std::uint16_t finger, std::uint8_t variant)
{
    const QByteArray bytes = brevast::sim::fingerTemplate(finger, variant);
    Capture buffer{};
    std::copy(bytes.begin(), bytes.end(), buffer.begin());
    return buffer;
}

// Compares at the program's default security level and threshold. Tests that study those two
// numbers call AvzMatch directly instead.
int match(brevast::matcher::Matcher& matcher, const Capture& first, const Capture& second)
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
        // finger + 1 is computed as int and narrowed back to 16 bits by capture, so 65535 is
        // compared with finger 0. Finger 1000 meets its neighbour 1001, which is also in the list.
        EXPECT_NE(match(matcher, capture(finger, 0), capture(finger + 1, 0)), 0) << finger;
    }
    // A template of some other origin cannot be judged, so it is never compatible.
    Capture foreign = capture(1000, 0);
    // The same altered buffer is passed on both sides, so the refusal must come from the first
    // byte and not from a difference between the two.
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
        // Block n covers bytes 4 + 15n to 18 + 15n, so the loops touch bytes 4 to 153 and the
        // eleventh block, 154 to 168, stays whole.
        for (int i = 0; i < 5; ++i)
            second[std::size_t(4 + block * 15 + i)] ^= 0xFF;
    }
    // With 10 of 15 bytes equal, a spoiled block passes a threshold of 60 but not 70. At 60 all
    // eleven blocks pass, enough for level 9; at 70 only the untouched one does.
    EXPECT_EQ(matcher.AvzMatch(first, second, 9, 60), 0);
    EXPECT_NE(matcher.AvzMatch(first, second, 9, 70), 0);
    // Two blocks at 20% leave only nine blocks reaching the threshold.
    for (int i = 5; i < 12; ++i) {
        // Starts at byte 5 of the block because flipping bytes 0 to 4 again would restore them.
        // Blocks 0 and 1 now have 12 spoiled bytes each, leaving 3 of 15 equal.
        second[std::size_t(4 + i)] ^= 0xFF;
        second[std::size_t(4 + 15 + i)] ^= 0xFF;
    }
    // Over all eleven blocks 101 of 165 bytes still agree, about 61%. The refusal on the next line
    // therefore comes from the block count, nine against a level of 10, and not from the overall
    // share.
    EXPECT_EQ(matcher.AvzMatch(first, second, 1, 50), 0);
    EXPECT_NE(matcher.AvzMatch(first, second, 10, 60), 0);
}

TEST(LibraryMatcher, WithoutALoadableLibraryThereIsNoComparison)
{
    // Covers both ways to fail: a path that cannot be loaded, and a library that loads but lacks
    // the function. AvzMatch must stay callable in either state and answer nonzero, even for two
    // equal captures.
    for (const std::string& path :
         {std::string(), std::string("/nonexistent/libnothing.so"), std::string(kOtherLibrary)}) {
        LibraryMatcher matcher{path};
        EXPECT_FALSE(matcher.available()) << path;
        EXPECT_NE(match(matcher, Capture{}, Capture{}), 0) << path;
    }
}

TEST(LibraryMatcher, TheEnvironmentNamesTheLibrary)
{
    setEnvironment("BREVAST_MATCHER_LIBRARY", BREVAST_STANDIN_MATCHER);
    EXPECT_EQ(brevast::matcher::libraryPathFromEnvironment(), BREVAST_STANDIN_MATCHER);
    // A matcher built without a path takes it from the environment, so this one has to be created
    // while the variable is set, and the unnamed one below only after it is cleared.
    LibraryMatcher named;
    EXPECT_TRUE(named.available());
    EXPECT_TRUE(brevast::matcher::openMatcher()->available());
    setEnvironment("BREVAST_MATCHER_LIBRARY", nullptr);
    LibraryMatcher unnamed;
#ifdef _WIN32
    // Unset, the vendor's library beside the program, which the build folder does not hold.
    EXPECT_EQ(std::filesystem::path(unnamed.path()).filename(), "AvzScanner.dll");
#else
    EXPECT_TRUE(unnamed.path().empty());
#endif
    EXPECT_FALSE(unnamed.available());
}

// Files cut to what a PE reader looks at: "MZ", the PE header's place at 0x3C, "PE\0\0" and
// the machine there.
std::string peImage(std::uint32_t at, std::uint16_t machine, const char* signature = "PE")
{
    // The file ends right after the machine field: 4 signature bytes and 2 machine bytes from
    // offset at. For 0x80 that is 134 bytes. The zero fill also supplies the two zero bytes after
    // the signature letters. Offsets below 0x40 would overlap the pointer at 0x3C.
    std::string bytes(at + 6, '\0');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    // Writes the offset low byte first, so 0x10000 becomes 00 00 01 00.
    for (int i = 0; i < 4; ++i)
        bytes[std::size_t(0x3C + i)] = char(at >> (8 * i));
    std::copy(signature, signature + 2, bytes.begin() + at);
    // The machine is low byte first too: 0x014C is stored as 4C 01.
    bytes[at + 4] = char(machine & 0xFF);
    bytes[at + 5] = char(machine >> 8);
    return bytes;
}

TEST(PeMachine, ReadsTheMachineOfWindowsImagesOnly)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "brevast-pe-machine-test";
    std::filesystem::create_directories(folder);
    // An empty machine means that the reader must not recognise the file as a PE image.
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::uint16_t> machine;
    };
    // far.dll needs more than the low 16 bits of the offset, which are zero for 0x10000. cut.dll
    // stops at 0x84, after the signature but before the machine. beyond.dll keeps its 0x40 header
    // bytes, whose pointer leads to 0x80, past the end of the file.
    const Case cases[] = {
        {"i386.dll", peImage(0x80, 0x014C), brevast::matcher::kMachineI386},
        {"amd64.dll", peImage(0xF8, 0x8664), brevast::matcher::kMachineAmd64},
        {"far.dll", peImage(0x10000, 0x014C), brevast::matcher::kMachineI386},
        {"no-pe.dll", peImage(0x80, 0x014C, "NE"), std::nullopt},
        {"cut.dll", peImage(0x80, 0x014C).substr(0, 0x84), std::nullopt},
        {"beyond.dll", peImage(0x80, 0x014C).substr(0, 0x40), std::nullopt},
        {"elf.so",
         std::string("\x7F"
                     "ELF\x02\x01\x01",
                     7),
         std::nullopt},
        {"empty.dll", std::string(), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = folder / c.name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before peMachine opens it. Binary mode prevents newline translation on Windows.
        std::ofstream(file, std::ios::binary) << c.bytes;
        EXPECT_EQ(brevast::matcher::peMachine(file.string()), c.machine) << c.name;
    }
    EXPECT_EQ(brevast::matcher::peMachine((folder / "missing.dll").string()), std::nullopt);
#ifdef _WIN64
    EXPECT_EQ(brevast::matcher::peMachine(BREVAST_STANDIN_MATCHER),
              brevast::matcher::kMachineAmd64);
#elif !defined(_WIN32)
    EXPECT_EQ(brevast::matcher::peMachine(BREVAST_STANDIN_MATCHER), std::nullopt);
#endif
    // The checks above are EXPECTs, which do not leave the test, so the folder is removed even
    // after a mismatch.
    std::filesystem::remove_all(folder);
}

// The helper's conversation, over bytes in memory.
struct Conversation {
    // Must hold the whole conversation before serve is called, since nothing is added while it
    // runs. The read member marks how much of it has been consumed.
    std::string input;
    std::size_t read = 0;
    std::string output;

    int serve()
    {
        return comparador::serve(
            [this](char* into, std::size_t count) {
                // A read is all or nothing: with fewer bytes left than asked for, it fails and
                // consumes none, which stands for the other side closing the stream.
                if (input.size() - read < count)
                    return false;
                std::copy_n(input.begin() + std::ptrdiff_t(read), count, into);
                read += count;
                return true;
            },
            [this](std::string_view bytes) {
                output.append(bytes);
                return true;
            },
            [](std::string path) { return std::make_unique<LibraryMatcher>(std::move(path)); });
    }

    // Splits the output back into message bodies with the same reader the helper uses, and stops
    // at the first read that fails. A truncated last answer would therefore show up as a missing
    // one.
    std::vector<std::string> answers() const
    {
        std::vector<std::string> bodies;
        std::size_t at = 0;
        while (auto body = comparador::readMessage([&](char* into, std::size_t count) {
                   if (output.size() - at < count)
                       return false;
                   std::copy_n(output.begin() + std::ptrdiff_t(at), count, into);
                   at += count;
                   return true;
               }))
            bodies.push_back(*body);
        return bodies;
    }
};

TEST(Comparador, AnswersAsTheLibraryWould)
{
    LibraryMatcher direct{BREVAST_STANDIN_MATCHER};
    ASSERT_TRUE(direct.available());
    // Mixes a match, a mismatch, the strictest numbers and a negative level, which must keep its
    // sign through the encoding.
    const comparador::Comparison asked[] = {
        {capture(1000, 0), capture(1000, 1), 9, 60},
        {capture(1000, 0), capture(1001, 0), 9, 60},
        {capture(7, 2), capture(7, 7), 11, 100},
        {Capture{}, Capture{}, -1, 60},
    };
    Conversation conversation;
    conversation.input = comparador::message(BREVAST_STANDIN_MATCHER);
    for (const comparador::Comparison& comparison : asked)
        conversation.input += comparador::message(comparador::comparisonBody(comparison));
    EXPECT_EQ(conversation.serve(), 0);

    const std::vector<std::string> answers = conversation.answers();
    // One answer more than the comparisons, because the library path is answered first. Comparison
    // i is therefore found at answers[i + 1].
    ASSERT_EQ(answers.size(), std::size(asked) + 1);
    EXPECT_EQ(answers[0], std::string(1, '\1'));
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        const comparador::Comparison& c = asked[i];
        EXPECT_EQ(comparador::readResult(answers[i + 1]),
                  direct.AvzMatch(c.first, c.second, c.securityLevel, c.threshold))
            << i;
    }
    // Fixed expectations for the first two pairs, so that the helper and the direct matcher cannot
    // pass merely by agreeing on one constant result.
    EXPECT_EQ(comparador::readResult(answers[1]), 0);
    EXPECT_NE(comparador::readResult(answers[2]), 0);
}

TEST(Comparador, EndsWithoutALibraryOrOnABrokenConversation)
{
    Conversation unloadable;
    unloadable.input = comparador::message("/nonexistent/libnothing.so") +
                       comparador::message(comparador::comparisonBody({}));
    EXPECT_EQ(unloadable.serve(), 1);
    // The opening answer of a zero byte is the only one: the comparison already waiting in the
    // input gets no reply.
    EXPECT_EQ(unloadable.answers(), std::vector<std::string>{std::string(1, '\0')});

    // A comparison cut short, and a length beyond any message: nothing is compared, and the
    // helper ends.
    const comparador::Comparison same{capture(1, 0), capture(1, 0), 9, 60};
    // The first input has a correct length for a body one byte too short; the second announces far
    // more bytes than follow. A good comparison comes after each, so a helper that carried on
    // would give a second answer.
    for (const std::string& broken :
         {comparador::message(comparador::comparisonBody(same).substr(1)),
          std::string("\xFF\xFF\xFF\x7F") + comparador::comparisonBody(same)}) {
        Conversation conversation;
        conversation.input = comparador::message(BREVAST_STANDIN_MATCHER) + broken +
                             comparador::message(comparador::comparisonBody(same));
        conversation.serve();
        EXPECT_EQ(conversation.answers(), std::vector<std::string>{std::string(1, '\1')});
    }
    Conversation silent;
    // With no input at all the result is 2 and nothing is written, unlike 1 for a library that
    // cannot be used and 0 for a conversation that ends between messages.
    EXPECT_EQ(silent.serve(), 2);
    EXPECT_TRUE(silent.output.empty());
}

#ifdef _WIN32
using brevast::matcher::HelperMatcher;

// The real helper program beside the tests, in a process of its own.
TEST(HelperMatcher, ComparesInTheHelperAsInProcess)
{
    LibraryMatcher direct{BREVAST_STANDIN_MATCHER};
    HelperMatcher helped{BREVAST_COMPARADOR, BREVAST_STANDIN_MATCHER};
    ASSERT_TRUE(direct.available());
    ASSERT_TRUE(helped.available());
    for (std::uint16_t finger : {1, 1000, 65535}) {
        for (const auto& [first, second] :
             {std::pair(capture(finger, 0), capture(finger, 1)),
              std::pair(capture(finger, 2), capture(finger, 7)),
              std::pair(capture(finger, 0), capture(std::uint16_t(finger - 1), 0))}) {
            // Compares the exact results, not just whether both are zero, so the helper has to
            // pass the library's own number through.
            EXPECT_EQ(match(helped, first, second), match(direct, first, second)) << finger;
            EXPECT_EQ(helped.AvzMatch(first, second, 11, 90),
                      direct.AvzMatch(first, second, 11, 90))
                << finger;
        }
    }
    // After 18 comparisons through the helper it must still be usable.
    EXPECT_TRUE(helped.available());
}

TEST(HelperMatcher, AnyFailureOfTheHelperMeansNoComparison)
{
    HelperMatcher missingHelper{"C:\\nonexistent\\brevast-comparador.exe", BREVAST_STANDIN_MATCHER};
    HelperMatcher missingLibrary{BREVAST_COMPARADOR, "C:\\nonexistent\\AvzScanner.dll"};
    HelperMatcher otherLibrary{BREVAST_COMPARADOR, kOtherLibrary};
    for (HelperMatcher* matcher : {&missingHelper, &missingLibrary, &otherLibrary}) {
        EXPECT_FALSE(matcher->available());
        // A capture compared with itself would match if a comparison took place, so nonzero shows
        // that the failure is not taken for an acceptance.
        EXPECT_NE(match(*matcher, capture(1, 0), capture(1, 0)), 0);
    }
}

#ifdef _WIN64
TEST(OpenMatcher, A32BitLibraryGoesToTheHelper)
{
    const std::filesystem::path library =
        std::filesystem::temp_directory_path() / "brevast-open-matcher-32.dll";
    // A 64-bit process cannot load a 32-bit DLL. These 134 bytes are enough to tell the machine
    // and choose the route, but not to be loaded by either side.
    std::ofstream(library, std::ios::binary) << peImage(0x80, brevast::matcher::kMachineI386);
    const std::unique_ptr<brevast::matcher::Matcher> helped =
        brevast::matcher::openMatcher(library.string());
    EXPECT_NE(dynamic_cast<HelperMatcher*>(helped.get()), nullptr);
    // Not a library at all: the helper says so.
    EXPECT_FALSE(helped->available());
    std::filesystem::remove(library);

    const std::unique_ptr<brevast::matcher::Matcher> direct =
        brevast::matcher::openMatcher(BREVAST_STANDIN_MATCHER);
    EXPECT_NE(dynamic_cast<LibraryMatcher*>(direct.get()), nullptr);
    EXPECT_TRUE(direct->available());
}
#endif
#endif

} // namespace
