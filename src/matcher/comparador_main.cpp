// brevast-comparador: loads a comparison library for a program that cannot load it itself
// and answers its comparisons on standard input and output (comparador.h). Built 32-bit for
// the vendor's library, and 64-bit for the tests.
#include "comparador.h"

#include <cstdio>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

int main()
{
    // Raw bytes both ways, and no message box of the system's for a library it cannot load:
    // the caller says the comparison is unavailable.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    using namespace brevast::matcher;
    return comparador::serve(
        [](char* into, std::size_t count) { return std::fread(into, 1, count, stdin) == count; },
        [](std::string_view bytes) {
            return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                   std::fflush(stdout) == 0;
        },
        [](std::string path) { return std::make_unique<LibraryMatcher>(std::move(path)); });
}
