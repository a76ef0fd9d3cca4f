// Brevast's stand-in for the vendor's fingerprint comparison, for the demo and the tests.
//
// It understands the templates of Brevast's simulated central: byte 0 is 0xB5, bytes 1-2
// the finger, byte 3 the capture variant, bytes 4-168 the 165 feature bytes. The score is
// the share of feature bytes that are equal in both captures, in percent. The captures are
// compatible when the score reaches `threshold` (60) overall and in at least
// `securityLevel` (9) of the eleven blocks of 15 feature bytes, so a few scattered
// differences pass and a different finger, whose features agree by chance only, does not.
// Templates of any other origin are never called compatible: the stand-in cannot judge
// them.

#include <cstdint>

#ifdef _WIN32
#define BREVAST_EXPORT extern "C" __declspec(dllexport)
#define BREVAST_CALL __stdcall
#else
#define BREVAST_EXPORT extern "C" __attribute__((visibility("default")))
#define BREVAST_CALL
#endif

namespace {

constexpr std::uint8_t kMarker = 0xB5;
constexpr int kFeatureOffset = 4;
constexpr int kBlocks = 11;
constexpr int kBlockSize = 15;

} // namespace

BREVAST_EXPORT int BREVAST_CALL AvzMatch(const std::uint8_t* first, const std::uint8_t* second,
                                         int securityLevel, int threshold)
{
    if (!first || !second || first[0] != kMarker || second[0] != kMarker)
        return 2;
    int equal = 0;
    int blocksReaching = 0;
    for (int block = 0; block < kBlocks; ++block) {
        int equalInBlock = 0;
        for (int i = 0; i < kBlockSize; ++i) {
            const int at = kFeatureOffset + block * kBlockSize + i;
            equalInBlock += first[at] == second[at] ? 1 : 0;
        }
        equal += equalInBlock;
        blocksReaching += equalInBlock * 100 >= threshold * kBlockSize ? 1 : 0;
    }
    const bool compatible =
        equal * 100 >= threshold * kBlocks * kBlockSize && blocksReaching >= securityLevel;
    return compatible ? 0 : 1;
}
