#pragma once

#include "connection/ports.h"
#include "tcp_capture.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The capture as a listener of the session's trace: the link's raw writes and reads become
// segments, its changes the handshake and the close. brevast-cli --capture writes one as the
// session goes; the protocol monitor keeps the events it needs and writes them later.
namespace brevast::capture {

// A file the capture goes to as it is made, replaced if it exists. Each handshake, segment
// and close is written and flushed at once, so the file is complete after each (a crash
// keeps what came before it). Writing stops at the first failure, which failure() tells.
class CaptureFile {
public:
    // Nothing open, with the reason in failure(), when the file cannot be created.
    explicit CaptureFile(const std::filesystem::path& path);
    ~CaptureFile();
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    void write(std::span<const std::uint8_t> bytes);
    // The first failure, in the system's words.
    const std::optional<std::string>& failure() const { return m_failure; }

private:
    std::FILE* m_file = nullptr;
    std::optional<std::string> m_failure;
};

// Turns the trace's events into the capture: the raw writes and reads into segments, the
// link's "conectado" into the handshake and any other change of the link into the close
// ("Conexão perdida!" closed by the central, a socket error reset, anything else closed by
// this end). A capture started while connected opens with a handshake at its first segment.
// The frame events are left out: the raw ones carry the same bytes as the link did.
class CaptureSink : public connection::TraceView {
public:
    explicit CaptureSink(TcpCapture::Out out);
    void trace(const connection::TraceEvent& event) override;

private:
    TcpCapture m_capture;
};

// One event of the trace that a capture needs, kept with its bytes.
struct KeptEvent {
    connection::TraceEvent::Kind kind = connection::TraceEvent::Kind::Link;
    std::vector<std::uint8_t> bytes;
    std::string link;
    connection::Endpoints endpoints;
    Micros utc{0};
};
// Nothing for an event a capture does not need (frames, given-up runs).
std::optional<KeptEvent> keep(const connection::TraceEvent& event);
// The event again, viewing the kept one's bytes.
connection::TraceEvent eventOf(const KeptEvent& kept);

} // namespace brevast::capture
