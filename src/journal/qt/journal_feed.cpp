#include "journal_feed.h"

#include "connection/qt/qt_ports.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

namespace brevast::journal {

JournalFeed::JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                         QObject* parent)
    : QObject(parent), m_shown(shown), m_journal(std::move(journal)), m_recorder(m_journal.get()),
      m_ownTimer(std::make_unique<connection::QtTimer>([this] { batchDue(); })),
      m_ownClock(std::make_unique<connection::SystemClock>()), m_due(*m_ownTimer),
      m_clock(*m_ownClock)
{}

JournalFeed::JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                         connection::Timer& timer, const connection::Clock& clock, QObject* parent)
    : QObject(parent), m_shown(shown), m_journal(std::move(journal)), m_recorder(m_journal.get()),
      m_due(timer), m_clock(clock)
{}

JournalFeed::~JournalFeed()
{
    flush();
}

void JournalFeed::showEvent(const protocol::EventTexts& texts, std::span<const std::uint8_t> report)
{
    m_shown.showEvent(texts, report);
    Entry entry;
    entry.receivedUtcMs = QDateTime::currentMSecsSinceEpoch();
    entry.central = m_central;
    entry.frame.assign(report.begin(), report.end());
    entry.texts = texts;
    m_recorder.add(std::move(entry), m_clock.steadyNow());
    if (m_journal)
        arm();
}

void JournalFeed::arm()
{
    const std::optional<Recorder::Millis> due = m_recorder.due();
    if (!due)
        return;
    // A running timer stays unless the batch is due sooner: once a whole batch waits it is
    // written from the event loop, after the report at hand, whatever the pause, so a flood
    // goes in batches of about kBatchSize and a crash loses no more than that.
    const Recorder::Millis now = m_clock.steadyNow();
    const Recorder::Millis at = std::max(*due, now);
    if (m_due.isActive() && m_armedFor <= at)
        return;
    m_armedFor = at;
    m_due.start(at - now);
}

void JournalFeed::flush()
{
    m_due.stop();
    if (m_journal)
        write();
}

void JournalFeed::batchDue()
{
    write();
}

void JournalFeed::write()
{
    const Recorder::Written written = m_recorder.flush(m_clock.steadyNow());
    if (written.failure) {
        m_lastFailure = written.failure;
        // Tried again a pause from now, whether or not another report comes: the last
        // reports before a quiet spell must not wait for the close.
        arm();
    }
    if (m_recorder.dropped() > m_droppedSaid) {
        m_droppedSaid = m_recorder.dropped();
        emit droppedReports(m_droppedSaid);
    }
    if (!written.failure || m_failure)
        return;
    m_failure = written.failure;
    emit failed(QString::fromStdString(*written.failure));
}

std::optional<JournalFeed::Shortfall> JournalFeed::shortfall() const
{
    const std::uint64_t lacking = m_recorder.dropped() + m_recorder.waiting();
    if (lacking == 0)
        return std::nullopt;
    return Shortfall{m_lastFailure.value_or("sem histórico"), lacking};
}

QString unstoredText(std::uint64_t reports, const QLocale& locale)
{
    const QString number = locale.toString(qulonglong(reports));
    return reports == 1 ? number + QStringLiteral(" relatório não guardado")
                        : number + QStringLiteral(" relatórios não guardados");
}

QString unavailableText(const QString& reason)
{
    return QStringLiteral("Histórico de eventos indisponível: ") + reason;
}

QString defaultJournalPath()
{
    // The folder is named after the window; a caller of another name keeps its own.
    const QString own = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("Brevast"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setApplicationName(own);
    return QDir(folder).filePath(QString::fromLatin1(kDefaultFileName));
}

std::string fileNameBytes(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

} // namespace brevast::journal
