#pragma once

#include "connection/ports.h"
#include "journal/journal.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

// Event reports into the journal as they are shown: it stands between the session and the
// view that shows the reports, hands each report on at once, and keeps it with its time of
// receipt and its central. The reports go in batches (journal::Recorder), by a timer, and
// whenever the owner says (the window closes, a run ends, the link drops).
namespace brevast::journal {

class JournalFeed : public QObject, public connection::EventView {
    Q_OBJECT
public:
    // Reports are still shown without a journal; they just wait, up to the recorder's bound.
    JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                QObject* parent = nullptr);
    ~JournalFeed() override;

    // The central the reports come from, "HOST:PORT".
    void setCentral(const std::string& central) { m_central = central; }

    void showEvent(const protocol::EventTexts& texts,
                   std::span<const std::uint8_t> report) override;

    // Writes every waiting report now.
    void flush();

    bool hasJournal() const { return m_journal != nullptr; }
    // Why the journal took no report, the first time it failed; nothing while it works.
    const std::optional<std::string>& failure() const { return m_failure; }
    std::uint64_t dropped() const { return m_recorder.dropped(); }
    std::size_t waiting() const { return m_recorder.waiting(); }

signals:
    // The journal failed for the first time (a full disk, a file that went read-only): said
    // once, the reports go on being shown and wait to be retried.
    void failed(const QString& reason);

private:
    void write();
    void arm();

    connection::EventView& m_shown;
    std::unique_ptr<Journal> m_journal;
    Recorder m_recorder;
    std::string m_central;
    QElapsedTimer m_clock;
    QTimer m_due;
    std::optional<std::string> m_failure;
};

// The window's journal, which brevast-cli reads and writes too: eventos.sqlite in the data
// folder of the application named "Brevast" (on Linux ~/.local/share/Brevast/, on Windows
// %APPDATA%\Brevast\), whatever the calling program is named.
QString defaultJournalPath();

// A file name as the Qt-free libraries take it (SQLite, the comparison's binding): UTF-8 on
// Windows, where they hand it to the system's wide calls, and the system's own bytes
// elsewhere. (QFile::encodeName gives the ANSI code page on Windows, which cannot name every
// user's folder.)
std::string fileNameBytes(const QString& path);

} // namespace brevast::journal
