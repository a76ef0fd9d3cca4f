// The fuzz targets as plain programs: each argument is a file or a folder of files, and every
// file is handed to the target once, as libFuzzer would hand it. Built wherever libFuzzer is
// not, so the committed corpus is a regression test with any compiler.

#include "fuzz_check.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> inputsOf(const fs::path& argument)
{
    std::vector<fs::path> files;
    if (fs::is_directory(argument)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(argument)) {
            if (entry.is_regular_file())
                files.push_back(entry.path());
        }
        // One order everywhere, so a failure is found again by the same run.
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(argument)) {
        files.push_back(argument);
    }
    return files;
}

void replay(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> contents((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    // A buffer of exactly the input's size, so a sanitizer sees any read past its end.
    const auto bytes = std::make_unique<std::uint8_t[]>(contents.size());
    std::copy(contents.begin(), contents.end(), bytes.get());
    LLVMFuzzerTestOneInput(bytes.get(), contents.size());
}

} // namespace

int main(int argc, char** argv)
{
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const std::vector<fs::path> files = inputsOf(argv[i]);
        if (files.empty()) {
            std::cerr << argv[i] << ": no input to replay\n";
            return 1;
        }
        for (const fs::path& file : files) {
            std::cerr << "replaying " << file.filename().string() << '\n';
            replay(file);
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::cerr << "usage: " << argv[0] << " FILE_OR_FOLDER...\n";
        return 1;
    }
    std::cout << replayed << " inputs replayed\n";
    return 0;
}
