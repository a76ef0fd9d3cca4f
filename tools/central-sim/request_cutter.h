#pragma once

#include <QByteArray>
#include <optional>

// Cuts the requests of one connection from its byte stream, whatever TCP did to them: a
// request split over reads waits for the rest, requests joined in one read come out one by
// one, and bytes that start no request are dropped. It keeps no clock: whoever feeds it says
// when the quiet limit has passed, so the rules are tested without waiting.
namespace brevast::sim {

class RequestCutter {
public:
    // A start that has not become a whole request this long after the last bytes came loses
    // its first byte, so a stray byte cannot hold back the requests behind it for ever.
    static constexpr int kQuietLimitMs = 1000;

    void append(const QByteArray& bytes) { m_input.append(bytes); }

    // The next whole request, the noise before it dropped; nothing while what is left may
    // still become one. Every request starts with 0x00, then its command byte, and is as
    // long as that command's requests (checksums are not checked). A 0x00 followed by no
    // request's command byte is the prompt for the next record, and so is a lone 0x00 while
    // a download is under way; otherwise a lone 0x00 waits, it may start a request.
    std::optional<QByteArray> next(bool downloadUnderWay);

    // The quiet limit has passed: the first byte waiting goes.
    void quietLimitPassed();

    // Bytes are waiting for more (the quiet limit runs while they do).
    bool waiting() const { return !m_input.isEmpty(); }
    QByteArray pending() const { return m_input; }
    void clear() { m_input.clear(); }

private:
    QByteArray m_input;
};

} // namespace brevast::sim
