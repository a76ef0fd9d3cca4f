#include "matcher.h"

#include <cstdlib>

#ifdef _WIN32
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
    if (const char* named = std::getenv("BREVAST_MATCHER_LIBRARY"); named && *named)
        return named;
#ifdef _WIN32
    char program[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string folder(program, length);
    folder.resize(folder.find_last_of("\\/") + 1);
    return folder + "AvzScanner.dll";
#else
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
    m_tried = true;
    if (m_path.empty())
        return false;

    auto library = std::make_unique<Library>();
#ifdef _WIN32
    library->handle = LoadLibraryA(m_path.c_str());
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
    m_library = std::move(library);
    return true;
}

int LibraryMatcher::AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                             int threshold)
{
    if (!available())
        return -1;
    return m_library->match(first.data(), second.data(), securityLevel, threshold);
}

} // namespace brevast::matcher
