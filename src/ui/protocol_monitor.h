#pragma once

#include "protocol/commands.h"

#include <QString>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;

namespace brevast::ui {

class CaptureRecorder;
class CommandFilter;
class TraceStore;
class TraceTableModel;

// "Monitor do protocolo": every line of the protocol's trace kept by the store, one row
// each, newest at the bottom. Pause and continue, clear, a filter by command, copy of the
// selected rows and "Salvar..." in the formats of brevast-cli --trace. "Salvar captura
// (pcapng)..." writes what it holds as a capture Wireshark opens; "Gravar captura..." records
// one from now on, until stopped. Not modal: the main window goes on while it is open. It
// remembers its size between runs.
class ProtocolMonitor : public QWidget {
    Q_OBJECT
public:
    enum class Format {
        Text,      // trace::textLine, one a line
        JsonLines, // trace::jsonLine, one compact object a line
    };

    // Without a recorder, "Gravar captura..." is not offered.
    explicit ProtocolMonitor(TraceStore& store, CaptureRecorder* recorder = nullptr,
                             QWidget* parent = nullptr);
    ~ProtocolMonitor() override;

    // Writes the rows the table shows (the filter applied), oldest first, to `path`, replaced
    // whole or left as it was. False, with the reason in `problem`, when it cannot be written.
    bool save(const QString& path, Format format, QString* problem = nullptr) const;
    // Writes what the store holds of the link as a pcapng capture, replaced whole or left as
    // it was; false, with the reason, when it cannot be written.
    bool saveCapture(const QString& path, QString* problem = nullptr);
    // The selected rows as --trace text lines.
    QString selectedText() const;

    void setPaused(bool paused);
    void setCommandFilter(std::optional<protocol::Command> command);

    QTableView* table() const { return m_table; }
    // "Linhas mais antigas descartadas: N ...", or empty while none were dropped.
    QString notice() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void copySelection();
    void chooseFileAndSave();
    void chooseCaptureFile(bool recording);
    void showRecording();
    void warn(const QString& text);
    void showNotice();
    void scrollIfFollowing();

    TraceStore& m_store;
    TraceTableModel* m_model;
    CommandFilter* m_filter;
    QTableView* m_table;
    QPushButton* m_pause;
    QComboBox* m_commands;
    QLabel* m_notice;
    CaptureRecorder* m_recorder;
    QPushButton* m_record = nullptr;
    // The newest row was in view before rows were added: the view follows the new ones.
    bool m_following = true;
};

} // namespace brevast::ui
