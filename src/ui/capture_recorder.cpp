/*
 * Feeds trace events to a capture file for as long as a recording is on. The sink turns events
 * into blocks and hands them to the file, so both are made and dropped together, and the sink's
 * presence is what marks a recording.
 */
#include "capture_recorder.h"

#include <filesystem>

namespace brevast::ui {

CaptureRecorder::CaptureRecorder(QObject* parent) : QObject(parent) {}

CaptureRecorder::~CaptureRecorder() = default;

std::optional<QString> CaptureRecorder::start(const QString& path)
{
    stop();
    auto file =
        std::make_unique<capture::CaptureFile>(std::filesystem::path(path.toStdU16String()));
    if (file->failure())
        return QString::fromStdString(*file->failure());
    m_file = std::move(file);
    m_sink = std::make_unique<capture::CaptureSink>(
        [file = m_file.get()](std::span<const std::uint8_t> blocks) { file->write(blocks); });
    m_path = path;
    emit changed();
    return std::nullopt;
}

void CaptureRecorder::stop()
{
    if (!m_sink)
        return;
    // The sink goes first: its callback holds a plain pointer to the file.
    m_sink.reset();
    m_file.reset();
    m_path.clear();
    emit changed();
}

void CaptureRecorder::trace(const connection::TraceEvent& event)
{
    if (!m_sink)
        return;
    m_sink->trace(event);
    if (const std::optional<std::string>& failure = m_file->failure()) {
        // Copied before stop() destroys the file that owns the text.
        const QString problem = QString::fromStdString(*failure);
        stop();
        emit failed(problem);
    }
}

} // namespace brevast::ui
