#pragma once

#include "capture/capture_sink.h"
#include "connection/ports.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace brevast::ui {

// "Gravar captura...": from now on, until stopped, what the link carries goes to a pcapng
// file as it happens (complete after each segment). A recording started while connected
// opens its stream with a handshake at its first segment.
class CaptureRecorder : public QObject, public connection::TraceView {
    Q_OBJECT
public:
    explicit CaptureRecorder(QObject* parent = nullptr);
    ~CaptureRecorder() override;

    // Starts a recording into `path`, replacing the file; the reason when it cannot be made.
    std::optional<QString> start(const QString& path);
    void stop();
    bool isRecording() const { return m_sink != nullptr; }
    QString path() const { return m_path; }

    void trace(const connection::TraceEvent& event) override;

signals:
    // Started or stopped.
    void changed();
    // Writing failed: the recording stopped, with the system's reason.
    void failed(const QString& problem);

private:
    std::unique_ptr<capture::CaptureFile> m_file;
    std::unique_ptr<capture::CaptureSink> m_sink;
    QString m_path;
};

} // namespace brevast::ui
