#include "composition.h"

#include "central_sim.h"
#include "ui/message_boxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace brevast::app {

namespace {

std::unique_ptr<matcher::LibraryMatcher> makeMatcher(bool demo)
{
    if (demo)
        return std::make_unique<matcher::LibraryMatcher>(demoMatcherPath());
    return std::make_unique<matcher::LibraryMatcher>();
}

connection::Views sessionViews(ui::Tfprincipal& window, ui::TraceStore& trace)
{
    connection::Views views = window.views();
    views.trace = &trace;
    return views;
}

} // namespace

std::string demoMatcherPath()
{
    if (!qEnvironmentVariableIsEmpty("BREVAST_MATCHER_LIBRARY"))
        return matcher::libraryPathFromEnvironment();
    const QDir folder(QCoreApplication::applicationDirPath());
    const QString path = folder.filePath(QStringLiteral("libbrevast-standin-matcher.so"));
    return QFile::encodeName(QDir::toNativeSeparators(path)).toStdString();
}

Composition::Composition(const Options& options)
    : m_matcher(makeMatcher(options.demo)),
      m_central(options.demo ? std::make_unique<sim::CentralSim>() : nullptr),
      m_trace(options.traceLines), m_shell(m_trace),
      m_host(sessionViews(m_shell.principal(), m_trace), *m_matcher)
{
    window().bind(m_host.session());
    if (!m_central)
        return;
    if (!m_central->listen(0)) {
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
