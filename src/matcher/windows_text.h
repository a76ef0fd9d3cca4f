#pragma once

// Windows only: UTF-8 file names to and from the system's wide ones, so a user folder or a
// library path outside the ANSI code page still names its file.
#ifdef _WIN32
#include <string>
#include <windows.h>

namespace brevast::matcher {

inline std::wstring wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring text(std::size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
    return text;
}

inline std::string utf8(const std::wstring& wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string text(std::size_t(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), length, nullptr,
                        nullptr);
    return text;
}

// The folder of the running program, with its trailing separator; empty when unknown.
inline std::string programFolder()
{
    std::wstring program(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, program.data(), DWORD(program.size()));
    if (length == 0 || length >= program.size())
        return {};
    program.resize(length);
    program.resize(program.find_last_of(L"\\/") + 1);
    return utf8(program);
}

} // namespace brevast::matcher
#endif
