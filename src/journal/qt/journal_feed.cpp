#include "journal_feed.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <algorithm>

namespace brevast::journal {

JournalFeed::JournalFeed(connection::EventView& shown, std::unique_ptr<Journal> journal,
                         QObject* parent)
    : QObject(parent), m_shown(shown), m_journal(std::move(journal)), m_recorder(m_journal.get())
{
    m_clock.start();
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, [this] { write(); });
}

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
    m_recorder.add(std::move(entry), Recorder::Millis(m_clock.elapsed()));
    if (m_journal)
        arm();
}

void JournalFeed::arm()
{
    const std::optional<Recorder::Millis> due = m_recorder.due();
    if (!due || m_due.isActive())
        return;
    if (due->count() == 0) {
        // A whole batch waits: written from the event loop, after the report at hand.
        m_due.start(0);
        return;
    }
    m_due.start(int(std::max<qint64>(0, due->count() - m_clock.elapsed())));
}

void JournalFeed::flush()
{
    m_due.stop();
    if (m_journal)
        write();
}

void JournalFeed::write()
{
    const Recorder::Written written = m_recorder.flush(Recorder::Millis(m_clock.elapsed()));
    if (!written.failure || m_failure)
        return;
    m_failure = written.failure;
    emit failed(QString::fromStdString(*written.failure));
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
