#pragma once

#include "matcher.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// brevast-comparador: the helper program that loads a comparison library for a program that
// cannot (a 64-bit program and the vendor's 32-bit library) and answers its comparisons on
// its standard input and output.
//
// Every message is its length (4 bytes, little-endian) and that many bytes. The first
// request is the library's file name (UTF-8); the answer is one byte, 1 when the library was
// loaded and exports AvzMatch, 0 when not (the helper then ends). Each further request is
// one comparison: the two captures (256 bytes each), then the security level and the
// threshold (4 bytes each, little-endian); its answer is AvzMatch's result (4 bytes). The
// helper ends at the end of its input.
namespace brevast::matcher::comparador {

inline constexpr const char* kHelperProgram = "brevast-comparador.exe";
// No message is longer: a file name, or a comparison of 520 bytes.
inline constexpr std::size_t kLongestMessage = 64 * 1024;

// Reads exactly `count` bytes into `into`; false at the end of the input or on a failure.
using ReadExactly = std::function<bool(char* into, std::size_t count)>;
// Writes all the bytes; false on a failure.
using WriteAll = std::function<bool(std::string_view bytes)>;

// A message's bytes: its length, then its body.
std::string message(std::string_view body);
// The body of the next message; nothing at the end of the input, on a failure, or for a
// length above kLongestMessage.
std::optional<std::string> readMessage(const ReadExactly& read);

struct Comparison {
    Capture first{};
    Capture second{};
    int securityLevel = 0;
    int threshold = 0;
};
std::string comparisonBody(const Comparison& comparison);
std::optional<Comparison> readComparison(std::string_view body);
std::string resultBody(int result);
std::optional<int> readResult(std::string_view body);

// The helper's side of the conversation: loads the library the first request names with
// `open` and answers comparisons until the input ends. The helper's exit code: 0 at the end
// of its input, 1 when the library could not be loaded, 2 for a broken conversation.
int serve(const ReadExactly& read, const WriteAll& write,
          const std::function<std::unique_ptr<Matcher>(std::string)>& open);

} // namespace brevast::matcher::comparador
