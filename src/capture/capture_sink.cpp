/*
 * Turns a connection's trace events into calls on a TcpCapture, and writes capture bytes to a
 * file. CaptureSink::trace() maps raw writes and reads to segments of the local or remote side,
 * and link changes to an open or a close. keep() and eventOf() let events be stored and replayed
 * later: one copies an event with its bytes, the other makes an event from that copy.
 */
#include "capture_sink.h"

#include "connection/session.h"

#include <cerrno>
#include <cstring>

namespace brevast::capture {

namespace {

using Kind = connection::TraceEvent::Kind;

std::string systemError()
{
    return std::strerror(errno);
}

Ending endingOf(std::string_view change)
{
    if (change == connection::kConnectionLost)
        return Ending::RemoteClose;
    // A prefix is enough here, whatever text follows it; the loss above must match whole.
    if (change.starts_with(connection::kSocketErrorPrefix))
        return Ending::Reset;
    return Ending::LocalClose;
}

} // namespace

CaptureFile::CaptureFile(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The system's own names, so that a folder with accents is found.
    m_file = ::_wfopen(path.c_str(), L"wb");
#else
    m_file = std::fopen(path.c_str(), "wb");
#endif
    if (!m_file) {
        m_failure = systemError();
        return;
    }
    // Unbuffered: each write goes straight to the system, with no copy into a buffer first.
    std::setvbuf(m_file, nullptr, _IONBF, 0);
}

CaptureFile::~CaptureFile()
{
    if (m_file)
        std::fclose(m_file);
}

void CaptureFile::write(std::span<const std::uint8_t> bytes)
{
    // After a failure nothing more is written, so no later block follows a gap and the first
    // reason is not overwritten.
    if (!m_file || m_failure)
        return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
        m_failure = systemError();
}

CaptureSink::CaptureSink(TcpCapture::Out out) : m_capture(std::move(out)) {}

void CaptureSink::trace(const connection::TraceEvent& event)
{
    switch (event.kind) {
    case Kind::RawWritten:
        m_capture.carry(Side::Local, event.bytes, event.endpoints, event.utc);
        break;
    case Kind::RawRead:
        m_capture.carry(Side::Remote, event.bytes, event.endpoints, event.utc);
        break;
    case Kind::Link:
        // A change that comes while no connection is open adds no packets, since close() then
        // returns at once.
        if (event.link == connection::kLinkConnected)
            m_capture.open(event.endpoints, event.utc);
        else
            m_capture.close(endingOf(event.link), event.utc);
        break;
    case Kind::Sent:
    case Kind::Received:
    case Kind::GivenUp:
        break;
    }
}

std::optional<KeptEvent> keep(const connection::TraceEvent& event)
{
    if (event.kind != Kind::RawWritten && event.kind != Kind::RawRead && event.kind != Kind::Link)
        return std::nullopt;
    return KeptEvent{event.kind,
                     {event.bytes.begin(), event.bytes.end()},
                     event.link,
                     event.endpoints,
                     event.utc};
}

connection::TraceEvent eventOf(const KeptEvent& kept)
{
    connection::TraceEvent event;
    event.kind = kept.kind;
    // A view, not a copy: `kept` must outlive the event, with its bytes unchanged.
    event.bytes = kept.bytes;
    event.link = kept.link;
    event.endpoints = kept.endpoints;
    event.utc = kept.utc;
    return event;
}

} // namespace brevast::capture
