/*
 * Loads a comparison library at run time, finds its AvzMatch export and forwards comparisons to
 * it, after deciding whether this process can load it at all. The path comes from the caller or
 * from libraryPathFromEnvironment(). In a 64-bit Windows build openMatcher() reads the file's PE
 * machine field and picks the helper process for an i386 library, the direct binding otherwise.
 * LibraryMatcher loads nothing when constructed: the first available() or AvzMatch() does it, and
 * m_tried and m_library keep the outcome for the object's life.
 */
#include "matcher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include "comparador.h"
#include "helper_matcher.h"
#include "windows_text.h"

#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace brevast::matcher {

namespace {

#ifdef _WIN32
// The vendor library is 32-bit and uses the standard Win32 calling convention.
using AvzMatchFunction = int(__stdcall*)(const std::uint8_t*, const std::uint8_t*, int, int);
#else
using AvzMatchFunction = int (*)(const std::uint8_t*, const std::uint8_t*, int, int);
#endif

} // namespace

struct LibraryMatcher::Library {
#ifdef _WIN32
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    AvzMatchFunction match = nullptr;

    // Also runs when available() gives up halfway, so a library that loaded but lacks AvzMatch is
    // unloaded again.
    ~Library()
    {
#ifdef _WIN32
        if (handle)
            FreeLibrary(handle);
#else
        if (handle)
            dlclose(handle);
#endif
    }
};

std::string libraryPathFromEnvironment()
{
#ifdef _WIN32
    // In UTF-8, as every file name here: getenv would give the ANSI code page's bytes.
    if (const wchar_t* named = _wgetenv(L"BREVAST_MATCHER_LIBRARY"); named && *named)
        return utf8(named);
    // An unknown folder gives an empty path rather than the bare file name, which LoadLibraryW
    // would look for along its search order.
    const std::string folder = programFolder();
    return folder.empty() ? std::string() : folder + "AvzScanner.dll";
#else
    if (const char* named = std::getenv("BREVAST_MATCHER_LIBRARY"); named && *named)
        return named;
    return {};
#endif
}

LibraryMatcher::LibraryMatcher() : LibraryMatcher(libraryPathFromEnvironment()) {}

LibraryMatcher::LibraryMatcher(std::string path) : m_path(std::move(path)) {}

LibraryMatcher::~LibraryMatcher() = default;

bool LibraryMatcher::available()
{
    if (m_tried)
        return m_library != nullptr;
    // Set before the attempt, so a failure is final: later calls answer from m_library without
    // trying the file again.
    m_tried = true;
    if (m_path.empty())
        return false;

    auto library = std::make_unique<Library>();
#ifdef _WIN32
    library->handle = LoadLibraryW(wide(m_path).c_str());
    if (!library->handle)
        return false;
    // Through void (*)(), the one function pointer type that stands for any other.
    library->match = reinterpret_cast<AvzMatchFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(library->handle, "AvzMatch")));
#else
    // dlopen searches the library path for a bare name; a name with a slash is that file.
    library->handle = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library->handle)
        return false;
    library->match = reinterpret_cast<AvzMatchFunction>(dlsym(library->handle, "AvzMatch"));
#endif
    if (!library->match)
        return false;
    // Kept only once the function is resolved, so a non-null m_library means that match can be
    // called.
    m_library = std::move(library);
    return true;
}

int LibraryMatcher::AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                             int threshold)
{
    // -1 reads as "not compatible", since only 0 is a match. The call also loads the library if
    // nobody asked available() before.
    if (!available())
        return -1;
    return m_library->match(first.data(), second.data(), securityLevel, threshold);
}

std::optional<std::uint16_t> peMachine(const std::string& path)
{
#ifdef _WIN32
    std::ifstream file(std::filesystem::path(wide(path)), std::ios::binary);
#else
    std::ifstream file(path, std::ios::binary);
#endif
    // Reads at most four bytes, the size of the array. A short read leaves the stream failed, and
    // seekg does not clear that, so the reads after it give nothing either.
    const auto read = [&file](std::streamoff at, std::size_t count) {
        std::array<unsigned char, 4> bytes{};
        file.seekg(at);
        file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(count));
        return file ? std::optional(bytes) : std::nullopt;
    };
    // The DOS header starts "MZ" and holds, at 0x3C, where the PE header starts: "PE\0\0",
    // then the machine, little-endian.
    const auto dos = read(0, 2);
    const auto at = read(0x3C, 4);
    if (!dos || (*dos)[0] != 'M' || (*dos)[1] != 'Z' || !at)
        return std::nullopt;
    // The top byte is widened before its shift, because from 0x80 up it would not fit a 32-bit
    // int. The bytes F8 00 00 00 give 248.
    const std::streamoff pe =
        (*at)[0] | (*at)[1] << 8 | (*at)[2] << 16 | std::streamoff((*at)[3]) << 24;
    const auto signature = read(pe, 4);
    const auto machine = read(pe + 4, 2);
    if (!signature || *signature != std::array<unsigned char, 4>{'P', 'E', 0, 0} || !machine)
        return std::nullopt;
    // The bytes 4C 01 give 0x014C, which is kMachineI386.
    return std::uint16_t((*machine)[0] | (*machine)[1] << 8);
}

std::unique_ptr<Matcher> openMatcher(std::string path)
{
#if defined(_WIN32) && defined(_WIN64)
    // An unreadable file gives no machine and so never equals kMachineI386: it goes to
    // LibraryMatcher, which then reports itself unavailable.
    if (peMachine(path) == kMachineI386)
        return std::make_unique<HelperMatcher>(programFolder() + comparador::kHelperProgram,
                                               std::move(path));
#endif
    return std::make_unique<LibraryMatcher>(std::move(path));
}

std::unique_ptr<Matcher> openMatcher()
{
    return openMatcher(libraryPathFromEnvironment());
}

} // namespace brevast::matcher
