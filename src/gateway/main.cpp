// brevast-gateway: every central of a site watched all the time, each report kept in the
// journal and published to an MQTT broker. Runs until SIGTERM or SIGINT.
#include "cli/stop_signals.h"
#include "gateway.h"
#include "i18n/qt_portuguese.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace g = brevast::gateway;

namespace {

// Flushes at once because stdout into a pipe or file is buffered in blocks, and a line could
// otherwise sit there until the buffer fills or the process ends. The text goes out as UTF-8
// whatever the locale.
void line(std::FILE* to, const QString& text)
{
    std::fputs((text + u'\n').toUtf8().constData(), to);
    std::fflush(to);
}

// Hands back the exit code, so main can write "return refuse(...)". It is used only before the
// event loop starts; problems met later go through the gateway's own log callback.
int refuse(const QString& why)
{
    line(stderr, QStringLiteral("brevast-gateway: ") + why);
    return 2;
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// What the gateway would do, for --check: never the password.
void describe(const g::Config& config, const QString& path)
{
    const QString site = qs(config.siteTopic());
    QString broker = QStringLiteral("broker: %1:%2").arg(qs(config.mqttHost)).arg(config.mqttPort);
    broker += config.cafile ? QStringLiteral(", TLS com a CA de ") + qs(*config.cafile)
                            : QStringLiteral(", sem TLS");
    if (config.username)
        broker += QStringLiteral(", usuário ") + qs(*config.username);
    if (config.passwordFile)
        broker += QStringLiteral(", senha em ") + qs(*config.passwordFile);
    line(stdout, QStringLiteral("Configuração válida: ") + path);
    line(stdout, QStringLiteral("site: ") + qs(config.site));
    line(stdout, QStringLiteral("histórico: ") + qs(config.journal));
    line(stdout, broker);
    line(stdout, QStringLiteral("estado do gateway: ") + qs(g::gatewayStateTopic(config)));
    line(stdout, QStringLiteral("Home Assistant: ") +
                     (config.homeAssistant ? QStringLiteral("sim") : QStringLiteral("não")));
    // The three values go into one arg() call, which replaces the markers in a single pass, so a
    // "%2" inside a name stays as it is. %1 and %3 are used again in the topics: central "porta"
    // of site topic "P/S" gives "P/S/porta/evento".
    for (const g::CentralConfig& central : config.centrals)
        line(stdout, QStringLiteral("central %1: %2; tópicos %3/%1/evento, %3/%1/apresentado, "
                                    "%3/%1/estado")
                         .arg(qs(central.name), qs(central.address()), site));
}

} // namespace

int main(int argc, char* argv[])
{
    // Must come before QCoreApplication is built, since that is when Qt picks its event
    // dispatcher. With the variable set, Qt uses its own Unix dispatcher instead of GLib's main
    // loop.
    qputenv("QT_NO_GLIB", "1");
    // Each frame's trace line reads the local time, and without TZ the C library looks at
    // /etc/localtime again every time: named once, the zone is read once.
    if (qEnvironmentVariableIsEmpty("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brevast-gateway"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BREVAST_VERSION));
    brevast::i18n::installQtPortuguese();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Mantém uma sessão com cada central da configuração, guarda cada "
                       "relatório no histórico e o publica num broker MQTT. Roda até SIGTERM "
                       "ou SIGINT. Saída 0 depois de uma parada limpa; 2 para uma configuração "
                       "inválida, antes de conectar."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version(QStringLiteral("version"),
                                     QStringLiteral("Mostra a versão e sai."));
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("O arquivo de configuração (INI)."),
                                          QStringLiteral("ARQUIVO"));
    const QCommandLineOption check(QStringLiteral("check"),
                                   QStringLiteral("Lê a configuração, mostra o que faria e sai."));
    parser.addOptions({version, configOption, check});
    // parse() and not process(): process() would print the error and exit by itself with code 1,
    // while here a bad command line ends with 2 like the other refusals. The price is that help
    // and version are answered by hand below.
    if (!parser.parse(QCoreApplication::arguments()))
        return refuse(parser.errorText());
    // Answered before --config is asked for, so --help and --version work alone. An unknown option
    // next to them is still refused, because parsing has already failed by then.
    if (parser.isSet(help)) {
        line(stdout, parser.helpText().trimmed());
        return 0;
    }
    if (parser.isSet(version)) {
        line(stdout, QStringLiteral("Brevast ") + QStringLiteral(BREVAST_VERSION));
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("argumento inesperado: ") +
                      parser.positionalArguments().first());
    if (!parser.isSet(configOption))
        return refuse(QStringLiteral("falta --config ARQUIVO"));

    const QString path = parser.value(configOption);
    auto read = g::readConfig(path.toStdString());
    if (const auto* error = std::get_if<g::ConfigError>(&read))
        return refuse(qs(error->text()));
    g::Config config = std::move(std::get<g::Config>(read));
    // Read before --check is looked at, so that an error here is reported by --check too, and not
    // first at a real start.
    auto files = g::readFiles(config);
    if (const auto* error = std::get_if<g::ConfigError>(&files))
        return refuse(qs(error->text()));
    // Leaves before the journal is opened for writing, so a check does not open the journal
    // itself.
    if (parser.isSet(check)) {
        describe(config, path);
        return 0;
    }

    auto opened = brevast::journal::Journal::openForWriting(config.journal);
    if (!opened.journal)
        return refuse(QStringLiteral("gateway.journal: ") + qs(opened.reason));

    // config and the credentials are moved away here, so neither may be read below this point;
    // config.journal was needed earlier for that reason. The gateway's log goes to stderr, which
    // leaves stdout to the answers of --help, --version and --check.
    g::Gateway gateway(std::move(config), std::move(std::get<g::Credentials>(files)),
                       std::move(opened.journal), [](const QString& text) { line(stderr, text); });
    // Queued because quit() has no effect before exec() is running: if start() already led to
    // finished(), a direct call would be lost and the process would stay. The queued call waits
    // until the loop runs.
    QObject::connect(&gateway, &g::Gateway::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // Declared after gateway, and so destroyed before it: the callback holds a reference to
    // gateway and must not outlive it.
    brevast::cli::StopSignals stopSignals([&gateway] { gateway.stop(); });
    gateway.start();
    return app.exec();
}
