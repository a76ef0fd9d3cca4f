/*
 * Turns requests and answers into length-prefixed bytes and back, and runs the helper's loop over
 * them. Each layout has a writer and a reader here that must change together. serve() is given its
 * reading, writing and opening as functions, so it knows nothing of pipes; it needs the library's
 * name first and then handles one comparison at a time.
 */
#include "comparador.h"

#include <algorithm>
#include <cstdint>

namespace brevast::matcher::comparador {

namespace {

void appendNumber(std::string& to, std::uint32_t value)
{
    // Lowest byte first: 520 goes out as 08 02 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        to.push_back(char((value >> shift) & 0xFFu));
}

std::uint32_t number(std::string_view from)
{
    std::uint32_t value = 0;
    // From the last byte down, so 08 02 00 00 gives 520 again; without the cast a byte above 7F
    // would be sign-extended where char is signed.
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::uint8_t(from[std::size_t(i)]);
    return value;
}

constexpr std::size_t kComparisonLength = 2 * sizeof(Capture) + 8;

} // namespace

std::string message(std::string_view body)
{
    std::string bytes;
    appendNumber(bytes, std::uint32_t(body.size()));
    bytes.append(body);
    return bytes;
}

std::optional<std::string> readMessage(const ReadExactly& read)
{
    char length[4];
    if (!read(length, sizeof length))
        return std::nullopt;
    const std::uint32_t size = number(std::string_view(length, sizeof length));
    // Checked before the body is allocated, since four length bytes could ask for almost 4 GiB.
    if (size > kLongestMessage)
        return std::nullopt;
    std::string body(size, '\0');
    if (size > 0 && !read(body.data(), size))
        return std::nullopt;
    return body;
}

std::string comparisonBody(const Comparison& comparison)
{
    std::string body(comparison.first.begin(), comparison.first.end());
    body.append(comparison.second.begin(), comparison.second.end());
    appendNumber(body, std::uint32_t(comparison.securityLevel));
    appendNumber(body, std::uint32_t(comparison.threshold));
    return body;
}

std::optional<Comparison> readComparison(std::string_view body)
{
    // Only the exact length passes, so the fixed offsets below stay inside the body.
    if (body.size() != kComparisonLength)
        return std::nullopt;
    Comparison comparison;
    const auto capture = [&body](std::size_t at, Capture& into) {
        std::transform(body.begin() + std::ptrdiff_t(at),
                       body.begin() + std::ptrdiff_t(at + into.size()), into.begin(),
                       [](char byte) { return std::uint8_t(byte); });
    };
    capture(0, comparison.first);
    capture(sizeof(Capture), comparison.second);
    // A negative level or threshold survives the trip: -1 is sent as FF FF FF FF and read back as
    // -1.
    comparison.securityLevel = int(number(body.substr(2 * sizeof(Capture))));
    comparison.threshold = int(number(body.substr(2 * sizeof(Capture) + 4)));
    return comparison;
}

std::string resultBody(int result)
{
    std::string body;
    appendNumber(body, std::uint32_t(result));
    return body;
}

std::optional<int> readResult(std::string_view body)
{
    if (body.size() != 4)
        return std::nullopt;
    return int(number(body));
}

int serve(const ReadExactly& read, const WriteAll& write,
          const std::function<std::unique_ptr<Matcher>(std::string)>& open)
{
    const std::optional<std::string> library = readMessage(read);
    if (!library)
        return 2;
    const std::unique_ptr<Matcher> matcher = open(*library);
    const bool loaded = matcher && matcher->available();
    // The answer goes out before a failed load ends the helper, so the caller reads a 0 rather
    // than a closed pipe.
    if (!write(message(std::string(1, loaded ? '\1' : '\0'))))
        return 2;
    if (!loaded)
        return 1;
    while (true) {
        const std::optional<std::string> body = readMessage(read);
        if (!body)
            return 0;
        const std::optional<Comparison> asked = readComparison(*body);
        if (!asked)
            return 2;
        const int result =
            matcher->AvzMatch(asked->first, asked->second, asked->securityLevel, asked->threshold);
        if (!write(message(resultBody(result))))
            return 2;
    }
}

} // namespace brevast::matcher::comparador
