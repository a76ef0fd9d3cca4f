#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Fingerprint comparison: whether two captures of one finger are compatible. The vendor's
// comparison lives in a closed library; Brevast loads it at first use, and builds a
// stand-in of its own for the demo and the tests.
namespace brevast::matcher {

// One capture as the comparison takes it: the 169 template bytes, zeros after them.
using Capture = std::array<std::uint8_t, 256>;

// The values the comparison is always called with.
inline constexpr int kSecurityLevel = 9;
inline constexpr int kThreshold = 60;

inline constexpr const char* kUnavailable = "Biblioteca de comparação de digitais indisponível!";

class Matcher {
public:
    virtual ~Matcher() = default;
    // True once a comparison is loaded; loads it at the first call. False again after a
    // comparison that failed to give a verdict.
    virtual bool available() = 0;
    // AvzMatch: 0 when the captures are compatible, anything else when they are not. Only
    // after available() said true.
    virtual int AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                         int threshold) = 0;
};

// The binding to a library that exports AvzMatch: the file named by the environment
// variable BREVAST_MATCHER_LIBRARY, or on Windows AvzScanner.dll in the program's own
// folder when the variable is unset (never a search of the path, so no other folder's
// copy can be picked up). File names are UTF-8 on Windows, the system's bytes elsewhere.
class LibraryMatcher : public Matcher {
public:
    LibraryMatcher();
    // A binding to one given file, whatever the environment says.
    explicit LibraryMatcher(std::string path);
    ~LibraryMatcher() override;
    LibraryMatcher(const LibraryMatcher&) = delete;
    LibraryMatcher& operator=(const LibraryMatcher&) = delete;

    bool available() override;
    int AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                 int threshold) override;

    // The file it loads (or tries to); empty when none is named.
    const std::string& path() const { return m_path; }

private:
    struct Library;
    std::string m_path;
    std::unique_ptr<Library> m_library;
    bool m_tried = false;
};

// The library path from the environment, as LibraryMatcher() takes it.
std::string libraryPathFromEnvironment();

// The comparison in the library at `path`, loaded into this program; or, where the program
// is 64-bit and the library a 32-bit Windows one (as the vendor's is), which no 64-bit
// program can load, through the helper program brevast-comparador.exe beside this one.
std::unique_ptr<Matcher> openMatcher(std::string path);
// The same for the library the environment names (libraryPathFromEnvironment).
std::unique_ptr<Matcher> openMatcher();

// The machine a Windows program or library is built for: the machine field of its PE
// header. Nothing for a file that cannot be read or is no PE image.
inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
std::optional<std::uint16_t> peMachine(const std::string& path);

} // namespace brevast::matcher
