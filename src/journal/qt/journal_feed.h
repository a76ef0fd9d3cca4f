#pragma once

#include "connection/ports.h"
#include "journal/journal.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

namespace brevast::connection {
class QtTimer;
class SystemClock;
} // namespace brevast::connection

// Event reports into the journal as they are shown: it stands between the session and the
// view that shows the reports, hands each report on at once, and keeps it with its time of
// receipt and its central. The reports go in batches (journal::Recorder), by a timer, and
// whenever the owner says (the window closes, a run ends, the link drops).
namespace brevast::journal {

class JournalFeed : public QObject, public connection::EventView {
    Q_OBJECT
public:
    // Reports are still shown without a journal; they just wait, up to the recorder's bound.
    // On Qt's timer and the system's clock.
    JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                QObject* parent = nullptr);
    // On the timer and the clock given (tests): the timer's expiry is batchDue().
    JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                connection::Timer& timer, const connection::Clock& clock,
                QObject* parent = nullptr);
    ~JournalFeed() override;

    // The central the reports come from, "HOST:PORT".
    void setCentral(const std::string& central) { m_central = central; }
    // At most this many reports wait while the journal fails (Recorder::kMaxWaiting).
    void setMaxWaiting(std::size_t reports) { m_recorder.setMaxWaiting(reports); }

    void showEvent(const protocol::EventTexts& texts,
                   std::span<const std::uint8_t> report) override;

    // Writes every waiting report now.
    void flush();
    // The batch timer ran out.
    void batchDue();

    bool hasJournal() const { return m_journal != nullptr; }
    std::uint64_t dropped() const { return m_recorder.dropped(); }
    std::size_t waiting() const { return m_recorder.waiting(); }

    // What the journal lacks of the reports it was given: those dropped for the bound and
    // those still waiting, with the journal's latest reason. Nothing once it holds every
    // one, however often it failed on the way (a full disk that was freed).
    struct Shortfall {
        std::string reason;
        std::uint64_t reports = 0;
    };
    std::optional<Shortfall> shortfall() const;

signals:
    // The journal failed for the first time (a full disk, a file that went read-only): said
    // once, the reports go on being shown and wait to be retried.
    void failed(const QString& reason);
    // More reports were dropped for the bound: `total` since the start. Said at most once a
    // batch, never per report.
    void droppedReports(quint64 total);

private:
    void write();
    void arm();

    connection::EventView& m_shown;
    std::unique_ptr<Journal> m_journal;
    Recorder m_recorder;
    std::string m_central;
    // The system's, unless a test gives its own.
    std::unique_ptr<connection::QtTimer> m_ownTimer;
    std::unique_ptr<connection::SystemClock> m_ownClock;
    connection::Timer& m_due;
    const connection::Clock& m_clock;
    // When the running timer runs out.
    Recorder::Millis m_armedFor{0};
    // The journal's reason the first time it failed (said once), and the latest.
    std::optional<std::string> m_failure;
    std::optional<std::string> m_lastFailure;
    std::uint64_t m_droppedSaid = 0;
};

// "1 relatório não guardado", "1.234 relatórios não guardados" (the number as `locale`
// writes it).
QString unstoredText(std::uint64_t reports, const QLocale& locale = QLocale::c());

// What every front end says of a journal it cannot use: "Histórico de eventos indisponível: "
// and why.
QString unavailableText(const QString& reason);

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
