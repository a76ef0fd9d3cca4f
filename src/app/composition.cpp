#include "composition.h"

#include "loadable/loadable.h"
#include "ui/message_boxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

namespace brevast::app {

namespace {

std::unique_ptr<matcher::Matcher> makeMatcher(bool demo)
{
    return demo ? matcher::openMatcher(demoMatcherPath()) : matcher::openMatcher();
}

using JournalChoice = Composition::JournalChoice;

std::unique_ptr<DemoCentral> makeDemoCentral(const Composition::Options& options, QString& problem)
{
    if (!options.demo)
        return nullptr;
    return options.makeDemoCentral ? options.makeDemoCentral() : loadDemoCentral(problem);
}

connection::Views sessionViews(ui::Tfprincipal& window, ui::TraceStore& trace,
                               journal::JournalFeed* feed)
{
    connection::Views views = window.views();
    views.trace = &trace;
    if (feed)
        views.events = feed;
    return views;
}

std::unique_ptr<QTemporaryDir> demoJournalFolder(const Composition::Options& options)
{
    if (!options.demo || options.journal != JournalChoice::Default)
        return nullptr;
    return std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                           QStringLiteral("/brevast-demo-XXXXXX"));
}

QString journalPathFor(const Composition::Options& options, const QTemporaryDir* demoFolder)
{
    switch (options.journal) {
    case JournalChoice::None:
        return {};
    case JournalChoice::File:
        return options.journalFile;
    case JournalChoice::Default:
        break;
    }
    if (demoFolder)
        return demoFolder->isValid()
                   ? demoFolder->filePath(QString::fromLatin1(journal::kDefaultFileName))
                   : QString();
    return journal::defaultJournalPath();
}

// The feed into the journal at `path`, or none, with the reason in `problem` when one was
// wanted and the file cannot be used.
std::unique_ptr<journal::JournalFeed> openFeed(const Composition::Options& options,
                                               const QString& path, ui::Tfprincipal& window,
                                               QString& problem)
{
    if (options.journal == JournalChoice::None)
        return nullptr;
    if (path.isEmpty()) {
        problem = QStringLiteral("não foi possível criar uma pasta temporária");
        return nullptr;
    }
    // Only the application's own folder is made; a folder the operator named must exist.
    if (options.journal == JournalChoice::Default)
        QDir().mkpath(QFileInfo(path).absolutePath());
    journal::Journal::Opened opened =
        journal::Journal::openForWriting(journal::fileNameBytes(path));
    if (!opened.journal) {
        problem = QString::fromStdString(opened.reason);
        return nullptr;
    }
    return std::make_unique<journal::JournalFeed>(*window.views().events,
                                                  std::move(opened.journal));
}

void sayUnavailable(ui::Tfprincipal& window, const QString& reason)
{
    window.messageBoxes().message(journal::unavailableText(reason));
}

} // namespace

std::string demoMatcherPath()
{
    if (!qEnvironmentVariableIsEmpty("BREVAST_MATCHER_LIBRARY"))
        return matcher::libraryPathFromEnvironment();
    return journal::fileNameBytes(
        QDir::toNativeSeparators(loadable::path(QStringLiteral(BREVAST_STANDIN_NAME))));
}

std::unique_ptr<DemoCentral> loadDemoCentral(QString& problem)
{
    const auto make = reinterpret_cast<DemoCentralFactory>(
        loadable::resolve(QStringLiteral(BREVAST_DEMO_CENTRAL_NAME), kDemoCentralFactory, problem));
    return std::unique_ptr<DemoCentral>(make ? make() : nullptr);
}

Composition::Composition(const Options& options)
    : m_matcher(makeMatcher(options.demo)), m_central(makeDemoCentral(options, m_centralProblem)),
      m_journalFolder(demoJournalFolder(options)),
      m_journalPath(journalPathFor(options, m_journalFolder.get())), m_trace(options.traceLines),
      m_shell(m_trace),
      m_feed(openFeed(options, m_journalPath, m_shell.principal(), m_journalProblem)),
      m_host(sessionViews(m_shell.principal(), m_trace, m_feed.get()), *m_matcher)
{
    // The demo's stand-in is taken at start-up rather than at the first link: it is part of
    // what the demo is, and whether it was found is then settled before anything is tried.
    if (options.demo)
        m_matcher->available();
    m_shell.bind(m_host.session());
    if (!m_journalProblem.isEmpty())
        sayUnavailable(window(), m_journalProblem);
    m_shell.setJournalPath(journalPath());
    if (journal::JournalFeed* feed = m_feed.get()) {
        // Said once by the feed; the reports go on being shown and wait to be retried.
        QObject::connect(feed, &journal::JournalFeed::failed, &window(),
                         [this](const QString& reason) { sayUnavailable(window(), reason); });
        // Reports dropped are lost for good: said for as long as the window is open.
        feed->setMaxWaiting(options.journalWaiting);
        QObject::connect(
            feed, &journal::JournalFeed::droppedReports, &m_shell, [this](quint64 total) {
                m_shell.setJournalNotice(
                    QStringLiteral("Histórico de eventos: ") +
                    journal::unstoredText(total, QLocale(QLocale::Portuguese, QLocale::Brazil)));
            });
        // The central is the one the status bar names; what waits is stored when the
        // connection ends, however it ended, and when the window closes.
        QObject::connect(&window(), &ui::Tfprincipal::connectionShown, feed,
                         [feed](bool connected, const QString& address) {
                             if (connected)
                                 feed->setCentral(address.toStdString());
                             else
                                 feed->flush();
                         });
        QObject::connect(&m_shell, &ui::MainShell::closing, feed, [feed] { feed->flush(); });
    }
    if (!options.demo)
        return;
    if (!m_central) {
        window().messageBoxes().message(
            QStringLiteral("Não foi possível carregar a central simulada: ") + m_centralProblem);
        return;
    }
    if (!m_central->listen()) {
        window().messageBoxes().message(
            QStringLiteral("Não foi possível iniciar a central simulada em 127.0.0.1!"));
        return;
    }
    m_central->fillRecords(options.demoRecords);
    m_central->startEvents(options.eventIntervalMs);
    window().setAddress(QStringLiteral("127.0.0.1"), QString::number(m_central->port()));
}

Composition::~Composition() = default;

} // namespace brevast::app
