#include "cli.h"

#include "backup/backup_file.h"
#include "journal/qt/journal_feed.h"
#include "journal_verb.h"
#include "json_texts.h"
#include "online.h"
#include "output.h"
#include "protocol/commands.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/ip_address.h"
#include "protocol/records.h"
#include "registration/registration.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <climits>
#include <functional>
#include <map>
#include <stdexcept>
#include <variant>

#ifndef BREVAST_VERSION
#error "BREVAST_VERSION comes from the project's version (src/cli/CMakeLists.txt)"
#endif

namespace brevast::cli {

namespace p = protocol;
namespace r = registration;
namespace j = journal;

namespace {

// Bad input or usage: reported on one line with exit code 2, before anything is sent.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void usage(const QString& text)
{
    throw UsageError(text.toStdString());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

// Every option the CLI knows; each verb says which of them it takes.
struct Options {
    QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Endereço IPv4 da central."),
                            QStringLiteral("ADDRESS"), QStringLiteral("192.168.0.10")};
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Porta TCP da central."),
                            QStringLiteral("PORT"), QStringLiteral("9000")};
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Um objeto JSON por linha.")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Escreve no erro padrão cada frame enviado, recebido "
                                            "ou descartado e cada mudança da conexão.")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Mostra esta ajuda.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Mostra a versão.")};
    QCommandLineOption type{QStringLiteral("type"),
                            QStringLiteral("Tipo (índice 0 a 5; em journal, o texto do tipo)."),
                            QStringLiteral("INDEX")};
    QCommandLineOption serial{QStringLiteral("serial"),
                              QStringLiteral("Serial ou senha (em journal, o texto exato)."),
                              QStringLiteral("TEXT")};
    QCommandLineOption counter{QStringLiteral("counter"), QStringLiteral("Contador ou ID."),
                               QStringLiteral("TEXT")};
    QCommandLineOption unit{QStringLiteral("unit"), QStringLiteral("Unidade (0 a 9999)."),
                            QStringLiteral("N")};
    QCommandLineOption block{QStringLiteral("block"), QStringLiteral("Bloco (índice 0 a 255)."),
                             QStringLiteral("N")};
    QCommandLineOption group{QStringLiteral("group"), QStringLiteral("Grupo (0 a 15)."),
                             QStringLiteral("N")};
    QCommandLineOption receivers{QStringLiteral("receivers"),
                                 QStringLiteral("Receptores de destino (1 a 8, separados por "
                                                "vírgula)."),
                                 QStringLiteral("LIST")};
    QCommandLineOption label{QStringLiteral("label"), QStringLiteral("Identificação."),
                             QStringLiteral("TEXT")};
    QCommandLineOption brand{QStringLiteral("brand"), QStringLiteral("Marca (0 a 31)."),
                             QStringLiteral("N")};
    QCommandLineOption color{QStringLiteral("color"), QStringLiteral("Cor (0 a 15)."),
                             QStringLiteral("N")};
    QCommandLineOption plate{QStringLiteral("plate"), QStringLiteral("Placa."),
                             QStringLiteral("TEXT")};
    QCommandLineOption receiver{QStringLiteral("receiver"),
                                QStringLiteral("Receptor: tx, tag, card ou uhf."),
                                QStringLiteral("KIND")};
    QCommandLineOption can{QStringLiteral("can"), QStringLiteral("Endereço CAN (1 a 8)."),
                           QStringLiteral("N")};
    QCommandLineOption relay{QStringLiteral("relay"), QStringLiteral("Relé (1 a 4)."),
                             QStringLiteral("N")};
    QCommandLineOption noEvent{QStringLiteral("no-event"),
                               QStringLiteral("Não gerar evento ao acionar o relé.")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("Termina depois de N relatórios."),
                             QStringLiteral("N")};
    QCommandLineOption yes{QStringLiteral("yes"), QStringLiteral("Confirma a exclusão.")};
    QCommandLineOption journal{QStringLiteral("journal"),
                               QStringLiteral("Arquivo do histórico de eventos (events: onde "
                                              "guardar os relatórios; journal: o que ler)."),
                               QStringLiteral("PATH")};
    QCommandLineOption since{QStringLiteral("since"),
                             QStringLiteral("Recebidos a partir de DATETIME (ISO 8601, hora "
                                            "local, inclusive)."),
                             QStringLiteral("DATETIME")};
    QCommandLineOption until{QStringLiteral("until"),
                             QStringLiteral("Recebidos até DATETIME, inclusive (uma data sozinha: "
                                            "até o fim do dia)."),
                             QStringLiteral("DATETIME")};
    QCommandLineOption central{QStringLiteral("central"),
                               QStringLiteral("Só os relatórios desta central."),
                               QStringLiteral("HOST:PORT")};
    QCommandLineOption limit{QStringLiteral("limit"),
                             QStringLiteral("Só os N relatórios mais recentes."),
                             QStringLiteral("N")};
    QCommandLineOption csv{QStringLiteral("csv"), QStringLiteral("Saída CSV (RFC 4180).")};
    QCommandLineOption deleteBefore{QStringLiteral("delete-before"),
                                    QStringLiteral("Apaga os relatórios recebidos antes de "
                                                   "DATETIME (com --yes)."),
                                    QStringLiteral("DATETIME")};
    QCommandLineOption id{QStringLiteral("id"), QStringLiteral("ID da digital (1 a 65535)."),
                          QStringLiteral("N")};
    QCommandLineOption seconds{QStringLiteral("seconds"),
                               QStringLiteral("Termina depois de S segundos."),
                               QStringLiteral("S")};
    QCommandLineOption out{QStringLiteral("out"),
                           QStringLiteral("Arquivo da cópia de segurança a gravar."),
                           QStringLiteral("FILE")};
    QCommandLineOption in{QStringLiteral("in"),
                          QStringLiteral("Arquivo da cópia de segurança a ler."),
                          QStringLiteral("FILE")};
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("Substitui o arquivo de --out, se existir.")};
    QCommandLineOption noVerify{QStringLiteral("no-verify"),
                                QStringLiteral("Não relê a lista depois de restaurar.")};

    QList<QCommandLineOption> all() const
    {
        return {host,     port,    json,  trace,     help,    version, serial, counter,
                unit,     block,   group, receivers, label,   brand,   color,  plate,
                receiver, can,     relay, noEvent,   count,   seconds, yes,    id,
                type,     journal, since, until,     central, limit,   csv,    deleteBefore,
                out,      in,      force, noVerify};
    }
    QList<QCommandLineOption> registration() const
    {
        return {type, serial, counter, unit, block, group, receivers, label, brand, color, plate};
    }
};

struct Context {
    const Options& options;
    const QCommandLineParser& parser;
    const QStringList& arguments; // the verb's positional arguments
    Output& output;
};

using Verb = std::function<int(const Context&)>;

void expectArguments(const Context& context, qsizetype count, const char* synopsis)
{
    if (context.arguments.size() != count)
        usage(QStringLiteral("Uso: brevast-cli %1").arg(QLatin1String(synopsis)));
}

// A whole number from `low` to `high` (decimal digits only), or usage error naming it.
int rangedOption(const Context& context, const QCommandLineOption& option, int fallback, int low,
                 int high)
{
    if (!context.parser.isSet(option))
        return fallback;
    const QString text = context.parser.value(option);
    std::uint64_t value = 0;
    if (!p::readDecimal(utf8(text), value) || value < std::uint64_t(low) ||
        value > std::uint64_t(high))
        usage(QStringLiteral("--%1 deve ser um número inteiro de %2 a %3: \"%4\"")
                  .arg(option.names().constFirst())
                  .arg(low)
                  .arg(high)
                  .arg(text));
    return int(value);
}

// The hex digits of one or more arguments, blanks allowed between them.
p::Bytes hexArguments(const QStringList& arguments)
{
    std::string digits;
    for (const QString& argument : arguments) {
        for (QChar c : argument) {
            if (!c.isSpace())
                digits += c.toLatin1() ? c.toLatin1() : '?';
        }
    }
    if (digits.empty() || digits.size() % 2 != 0 || !p::isHexText(digits))
        usage(QStringLiteral("Pares hexadecimais inválidos: \"%1\"").arg(arguments.join(u' ')));
    p::Bytes bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(p::HexToInt(digits.substr(i, 2))));
    return bytes;
}

template <class... Printers> struct Overloaded : Printers... {
    using Printers::operator()...;
};

int decodeVerb(const Context& context)
{
    if (context.arguments.isEmpty())
        usage(QStringLiteral("Uso: brevast-cli decode HEX..."));
    const p::Bytes chunk = hexArguments(context.arguments);
    // Decoded as if it had arrived alone in one read, a capture as if its timer ran.
    const p::CommandRow* row = p::dispatchRow(chunk);
    if (!row)
        usage(QStringLiteral("Nenhuma regra de despacho aceita este frame (%1 bytes).")
                  .arg(chunk.size()));
    Output& out = context.output;
    std::visit(
        Overloaded{
            [&](const p::EventTexts& texts) { out.result(eventJson(texts), eventLine(texts)); },
            [&](const p::RecordReply& record) {
                out.result(recordJson(record.recordText), recordLine(record.recordText));
            },
            [&](const p::ClockReply& clock) {
                out.result({{QStringLiteral("dataHora"), qs(clock.text)}}, qs(clock.text));
            },
            [&](const p::DeviceCountReply& count) {
                out.result({{QStringLiteral("quantidade"), count.count}},
                           QStringLiteral("Quantidade: %1").arg(count.count));
            },
            // A status without a message is null in JSON and no line in text.
            [&](const p::StatusReply& status) {
                out.message(status.message ? qs(*status.message) : QString());
            },
            [&](const p::FreeIdReply& free) {
                if (free.id)
                    out.result({{QStringLiteral("contadorId"), qs(*free.id)}}, qs(*free.id));
                else
                    out.message(qs(std::string(p::kBiometryFull)));
            },
            [&](const p::PresentedReply& presented) {
                if (presented.device)
                    out.result(presentedJson(*presented.device), presentedLine(*presented.device));
                else
                    out.result({{QStringLiteral("ignorado"), true}}, QString());
            },
            [&](const p::CaptureAnswer& capture) {
                if (capture.registeredId) {
                    const QString text = qs(p::alreadyRegisteredText(*capture.registeredId));
                    out.result({{QStringLiteral("captura"), QStringLiteral("registrada")},
                                {QStringLiteral("mensagem"), text}},
                               text);
                } else {
                    const QString model = qs(p::toFrameText(capture.templateBytes));
                    out.result({{QStringLiteral("captura"), QStringLiteral("modelo")},
                                {QStringLiteral("modelo"), model}},
                               model);
                }
            },
        },
        row->decode(*p::ByteItems::from(chunk)));
    return Success;
}

int decodeRecordVerb(const Context& context)
{
    expectArguments(context, 1, "decode-record HEX");
    const std::string record = utf8(context.arguments.constFirst().toUpper());
    if (!p::isRecordText(record))
        usage(QStringLiteral("Um registro tem 78 dígitos hexadecimais: \"%1\"")
                  .arg(context.arguments.constFirst()));
    context.output.result(recordJson(record), recordLine(record));
    return Success;
}

int encodeVerb(const Context& context)
{
    expectArguments(context, 1, "encode TEXT");
    p::Bytes bytes;
    try {
        bytes = p::encodeFrame(utf8(context.arguments.constFirst()));
    } catch (const p::ConversionError& e) {
        usage(QString::fromStdString(e.what()));
    }
    const QString text = qs(p::toFrameText(bytes));
    context.output.result({{QStringLiteral("bytes"), text}}, text);
    return Success;
}

int checkIpVerb(const Context& context)
{
    expectArguments(context, 1, "check-ip TEXT");
    if (p::IPInvalido(utf8(context.arguments.constFirst()))) {
        context.output.failure(QStringLiteral("Endereço IP inválido!"));
        return Failure;
    }
    return Success;
}

int wiegandVerb(const Context& context)
{
    expectArguments(context, 2, "wiegand FACILITY CARD");
    const std::string facility = r::padWiegandFacility(utf8(context.arguments[0]));
    const std::string card = r::padWiegandCard(utf8(context.arguments[1]));
    std::string serial;
    try {
        serial = r::wiegandSerial(facility, card);
    } catch (const p::ConversionError& e) {
        usage(QString::fromStdString(e.what()));
    }
    context.output.result({{QStringLiteral("facilidade"), qs(facility)},
                           {QStringLiteral("cartao"), qs(card)},
                           {QStringLiteral("serial"), qs(serial)}},
                          qs(facility + " " + card + " " + serial));
    return Success;
}

// A text option as its edit would hold it: letters upper case, cut to the edit's limit
// where the edit has one that applies.
std::u16string editText(const Context& context, const QCommandLineOption& option,
                        const std::string& fallback, qsizetype cutTo = -1)
{
    QString text = context.parser.isSet(option) ? context.parser.value(option)
                                                : QString::fromStdString(fallback);
    std::u16string held = r::toEditUpper(text.toStdU16String());
    if (cutTo >= 0 && held.size() > std::size_t(cutTo))
        held.resize(std::size_t(cutTo));
    return held;
}

// Serial and counter hold hex or decimal digits; anything else reaches the validity test
// as the text it is, where it reads as no number.
std::string asciiText(const std::u16string& text)
{
    std::string ascii;
    for (char16_t c : text)
        ascii += c < 0x80 ? char(c) : '?';
    return ascii;
}

p::RecordInputs registrationInputs(const Context& context)
{
    const Options& o = context.options;
    p::RecordInputs inputs;
    inputs.typeIndex = rangedOption(context, o.type, 0, 0, 5);
    const r::TypeState state = r::typeState(inputs.typeIndex);
    inputs.serial = asciiText(editText(context, o.serial, state.serialText));
    inputs.counter = asciiText(editText(context, o.counter, state.counterText));
    inputs.unit = rangedOption(context, o.unit, 0, 0, 9999);
    inputs.block = rangedOption(context, o.block, 0, 0, 255);
    inputs.group = rangedOption(context, o.group, 0, 0, 15);
    inputs.brand = rangedOption(context, o.brand, p::kNoVehicleBrand, 0, 31);
    inputs.color = rangedOption(context, o.color, 0, 0, 15);
    if (context.parser.isSet(o.receivers)) {
        const QString list = context.parser.value(o.receivers);
        for (const QString& item : list.split(u',', Qt::SkipEmptyParts)) {
            std::uint64_t receiver = 0;
            if (!p::readDecimal(utf8(item.trimmed()), receiver) || receiver < 1 || receiver > 8)
                usage(QStringLiteral("--receivers aceita números de 1 a 8: \"%1\"").arg(list));
            inputs.receivers[std::size_t(receiver - 1)] = true;
        }
    }
    inputs.label = editText(context, o.label, {}, r::kLabelMaxLength);
    inputs.plate = editText(context, o.plate, {}, r::kPlateMaxLength);

    // The serial edit's typing limit: a longer serial is not what the edit can hold.
    const int serialLimit = r::serialMaxLength(inputs.typeIndex);
    if (inputs.serial.size() > std::size_t(serialLimit))
        usage(QStringLiteral("O serial aceita no máximo %1 caracteres!").arg(serialLimit));
    return inputs;
}

int buildRecordVerb(const Context& context)
{
    expectArguments(context, 0, "build-record [opções de cadastro]");
    const r::Registration registration = r::prepareRegistration(registrationInputs(context));
    if (!registration.record)
        usage(qs(registration.problem));
    const QString record = qs(*registration.record);
    context.output.result({{QStringLiteral("registro"), record}}, record);
    return Success;
}

int online(const Context& context, OnlineRequest request, EventJournal journal = {})
{
    request.trace = context.parser.isSet(context.options.trace);
    return runOnline(context.parser.value(context.options.host),
                     context.parser.value(context.options.port), request, context.output,
                     std::move(journal));
}

int clockVerb(const Context& context)
{
    expectArguments(context, 1, "clock read|set");
    OnlineRequest request;
    const QString action = context.arguments.constFirst();
    if (action == QLatin1String("read"))
        request.kind = OnlineRequest::Kind::ReadClock;
    else if (action == QLatin1String("set"))
        request.kind = OnlineRequest::Kind::SetClock;
    else
        usage(QStringLiteral("Uso: brevast-cli clock read|set"));
    return online(context, request);
}

int relayVerb(const Context& context)
{
    expectArguments(context, 0,
                    "relay --receiver tx|tag|card|uhf --can 1-8 --relay 1-4 "
                    "[--no-event]");
    const Options& o = context.options;
    OnlineRequest request;
    request.kind = OnlineRequest::Kind::Relay;
    const QStringList receivers{QStringLiteral("tx"), QStringLiteral("tag"), QStringLiteral("card"),
                                QStringLiteral("uhf")};
    if (context.parser.isSet(o.receiver)) {
        request.receiverIndex = int(receivers.indexOf(context.parser.value(o.receiver)));
        if (request.receiverIndex < 0)
            usage(QStringLiteral("--receiver aceita tx, tag, card ou uhf: \"%1\"")
                      .arg(context.parser.value(o.receiver)));
    }
    request.canIndex = rangedOption(context, o.can, 1, 1, 8) - 1;
    if (!context.parser.isSet(o.relay))
        usage(QStringLiteral("Falta --relay (1 a 4)."));
    request.relay = rangedOption(context, o.relay, 1, 1, 4);
    request.generateEvent = !context.parser.isSet(o.noEvent);
    return online(context, request);
}

int noArgumentsVerb(const Context& context, OnlineRequest::Kind kind, const char* synopsis)
{
    expectArguments(context, 0, synopsis);
    OnlineRequest request;
    request.kind = kind;
    return online(context, request);
}

// --journal as given; an empty path names no file.
QString journalPath(const Context& context)
{
    const QString path = context.parser.value(context.options.journal);
    if (path.isEmpty())
        usage(QStringLiteral("--journal precisa do caminho de um arquivo."));
    return path;
}

int listenVerb(const Context& context, OnlineRequest::Kind kind, const char* synopsis)
{
    expectArguments(context, 0, synopsis);
    const Options& o = context.options;
    OnlineRequest request;
    request.kind = kind;
    if (context.parser.isSet(o.count))
        request.count = rangedOption(context, o.count, 0, 1, 1 << 30);
    if (context.parser.isSet(o.seconds))
        request.seconds = rangedOption(context, o.seconds, 0, 1, 1 << 30);
    EventJournal journal;
    if (context.parser.isSet(o.journal)) {
        journal.kept = true;
        journal.path = journalPath(context);
        j::Journal::Opened opened = j::Journal::openForWriting(j::fileNameBytes(journal.path));
        // Somebody else's file, or a later Brevast's, is never written: refused before
        // connecting. A path that cannot be written fails the run at its end instead, after
        // every report has been printed.
        if (opened.problem == j::Problem::Foreign || opened.problem == j::Problem::NewerSchema)
            usage(journalUnavailable(opened.reason, journal.path));
        journal.journal = std::move(opened.journal);
        journal.problem = opened.reason;
    }
    return online(context, request, std::move(journal));
}

// The backup file of --in, checked whole: a usage error names its first fault.
std::vector<std::string> backupRecords(const Context& context)
{
    if (!context.parser.isSet(context.options.in) ||
        context.parser.value(context.options.in).isEmpty())
        usage(QStringLiteral("Falta --in FILE."));
    const QString path = context.parser.value(context.options.in);
    backup::Checked checked = backup::readBackup(path);
    if (!checked.backup)
        usage(QStringLiteral("Cópia de segurança recusada: %1; nada foi enviado.")
                  .arg(checked.problem));
    return std::move(checked.backup->records);
}

const char* const kDevicesSynopsis =
    "devices list|delete RECORD_TEXT --yes|register|backup --out FILE [--force]|"
    "restore --in FILE --yes [--no-verify]|diff --in FILE";

int devicesVerb(const Context& context)
{
    if (context.arguments.isEmpty())
        usage(QStringLiteral("Uso: brevast-cli %1").arg(QLatin1String(kDevicesSynopsis)));
    const QString action = context.arguments.constFirst();
    const QStringList rest = context.arguments.mid(1);
    const Context sub{context.options, context.parser, rest, context.output};
    const Options& o = context.options;
    const auto refuseOptions = [&](const QList<QCommandLineOption>& options) {
        for (const QCommandLineOption& option : options) {
            if (context.parser.isSet(option))
                usage(QStringLiteral("A opção --%1 não se aplica a devices %2.")
                          .arg(option.names().constFirst(), action));
        }
    };
    const QList<QCommandLineOption> files{o.out, o.in, o.force, o.noVerify};
    OnlineRequest request;
    if (action == QLatin1String("list")) {
        expectArguments(sub, 0, "devices list");
        refuseOptions(o.registration() << o.yes << files);
        request.kind = OnlineRequest::Kind::DevicesList;
    } else if (action == QLatin1String("backup")) {
        expectArguments(sub, 0, "devices backup --out FILE [--force]");
        refuseOptions(o.registration() << o.yes << o.in << o.noVerify);
        request.file = context.parser.value(o.out);
        if (request.file.isEmpty())
            usage(QStringLiteral("Falta --out FILE."));
        if (QFileInfo::exists(request.file) && !context.parser.isSet(o.force))
            usage(QStringLiteral("%1 já existe (use --force para substituí-lo)").arg(request.file));
        if (const std::optional<QString> problem = backup::outputProblem(request.file, true))
            usage(*problem);
        request.kind = OnlineRequest::Kind::DevicesBackup;
    } else if (action == QLatin1String("restore")) {
        expectArguments(sub, 0, "devices restore --in FILE --yes [--no-verify]");
        refuseOptions(o.registration() << o.out << o.force);
        request.records = backupRecords(context);
        if (!context.parser.isSet(o.yes))
            usage(QStringLiteral("Use --yes para confirmar a restauração; nada foi enviado."));
        request.verify = !context.parser.isSet(o.noVerify);
        request.kind = OnlineRequest::Kind::DevicesRestore;
    } else if (action == QLatin1String("diff")) {
        expectArguments(sub, 0, "devices diff --in FILE");
        refuseOptions(o.registration() << o.yes << o.out << o.force << o.noVerify);
        request.records = backupRecords(context);
        request.kind = OnlineRequest::Kind::DevicesDiff;
    } else if (action == QLatin1String("delete")) {
        expectArguments(sub, 1, "devices delete RECORD_TEXT --yes");
        refuseOptions(o.registration() << files);
        request.record = utf8(rest.constFirst().toUpper());
        if (!p::isRecordText(request.record))
            usage(QStringLiteral("Um registro tem 78 dígitos hexadecimais: \"%1\"")
                      .arg(rest.constFirst()));
        if (!context.parser.isSet(o.yes))
            usage(QStringLiteral("Use --yes para confirmar a exclusão; nada foi enviado."));
        request.kind = OnlineRequest::Kind::DevicesDelete;
    } else if (action == QLatin1String("register")) {
        expectArguments(sub, 0, "devices register [opções de cadastro]");
        refuseOptions(QList<QCommandLineOption>{o.yes} << files);
        const r::Registration registration = r::prepareRegistration(registrationInputs(sub));
        if (!registration.record)
            usage(qs(registration.problem));
        request.record = *registration.record;
        request.kind = OnlineRequest::Kind::DevicesRegister;
    } else {
        usage(QStringLiteral("Uso: brevast-cli %1").arg(QLatin1String(kDevicesSynopsis)));
    }
    return online(context, request);
}

std::int64_t dateTimeOption(const Context& context, const QCommandLineOption& option, Bound bound)
{
    const QString text = context.parser.value(option);
    const std::optional<std::int64_t> at = parseDateTime(text, bound);
    if (!at)
        usage(QStringLiteral("--%1 espera data e hora ISO 8601 locais (2026-12-14 ou "
                             "2026-12-14T16:30:00): \"%2\"")
                  .arg(option.names().constFirst(), text));
    return *at;
}

int journalVerb(const Context& context)
{
    expectArguments(context, 0,
                    "journal [--journal PATH] [--since DATETIME] [--until DATETIME] "
                    "[--serial TEXT] [--type TEXT] [--central HOST:PORT] [--limit N] [--csv] | "
                    "journal [--journal PATH] --delete-before DATETIME --yes");
    const Options& o = context.options;
    const QCommandLineParser& parser = context.parser;
    const QString path =
        parser.isSet(o.journal) ? journalPath(context) : journal::defaultJournalPath();

    if (parser.isSet(o.deleteBefore)) {
        for (const QCommandLineOption* option :
             {&o.since, &o.until, &o.serial, &o.type, &o.central, &o.limit, &o.csv}) {
            if (parser.isSet(*option))
                usage(QStringLiteral("A opção --%1 não se aplica a journal --delete-before.")
                          .arg(option->names().constFirst()));
        }
        const std::int64_t before = dateTimeOption(context, o.deleteBefore, Bound::Start);
        if (!parser.isSet(o.yes))
            usage(QStringLiteral("Use --yes para confirmar a exclusão; nada foi apagado."));
        return deleteFromJournal(path, before, context.output);
    }
    if (parser.isSet(o.yes))
        usage(QStringLiteral("--yes só se aplica a journal --delete-before."));
    if (parser.isSet(o.csv) && context.output.json())
        usage(QStringLiteral("Use --csv ou --json, não os dois."));

    j::Filter filter;
    if (parser.isSet(o.since))
        filter.sinceUtcMs = dateTimeOption(context, o.since, Bound::Start);
    if (parser.isSet(o.until))
        filter.untilUtcMs = dateTimeOption(context, o.until, Bound::End);
    if (parser.isSet(o.serial))
        filter.serial = utf8(parser.value(o.serial));
    if (parser.isSet(o.type))
        filter.type = utf8(parser.value(o.type));
    if (parser.isSet(o.central))
        filter.central = utf8(parser.value(o.central));
    std::optional<std::int64_t> newest;
    if (parser.isSet(o.limit))
        newest = rangedOption(context, o.limit, 0, 1, INT_MAX);
    const ListFormat format = parser.isSet(o.csv)     ? ListFormat::Csv
                              : context.output.json() ? ListFormat::Json
                                                      : ListFormat::Text;
    return listJournal(path, filter, newest, format, context.output);
}

int linkVerb(const Context& context)
{
    expectArguments(context, 0, "link --id N");
    const QString id = context.parser.value(context.options.id);
    std::uint64_t value = 0;
    if (!p::readDecimal(utf8(id), value) || value < 1 || value > 65535)
        usage(QStringLiteral("Campo ID inválido!"));
    OnlineRequest request;
    request.kind = OnlineRequest::Kind::Link;
    request.id = utf8(id);
    return online(context, request);
}

struct VerbEntry {
    Verb run;
    QList<QCommandLineOption> options; // besides the global ones
};

std::map<QString, VerbEntry> verbs(const Options& o)
{
    return {
        {QStringLiteral("decode"), {decodeVerb, {}}},
        {QStringLiteral("decode-record"), {decodeRecordVerb, {}}},
        {QStringLiteral("encode"), {encodeVerb, {}}},
        {QStringLiteral("build-record"), {buildRecordVerb, o.registration()}},
        {QStringLiteral("check-ip"), {checkIpVerb, {}}},
        {QStringLiteral("wiegand"), {wiegandVerb, {}}},
        {QStringLiteral("clock"), {clockVerb, {}}},
        {QStringLiteral("relay"), {relayVerb, {o.receiver, o.can, o.relay, o.noEvent}}},
        {QStringLiteral("remote-mode"),
         {[](const Context& c) {
              return noArgumentsVerb(c, OnlineRequest::Kind::RemoteMode, "remote-mode");
          },
          {}}},
        {QStringLiteral("update-receivers"),
         {[](const Context& c) {
              return noArgumentsVerb(c, OnlineRequest::Kind::UpdateReceivers, "update-receivers");
          },
          {}}},
        {QStringLiteral("events"),
         {[](const Context& c) {
              return listenVerb(c, OnlineRequest::Kind::Events,
                                "events [--count N] [--seconds S] [--journal PATH]");
          },
          {o.count, o.seconds, o.journal}}},
        {QStringLiteral("watch-presented"),
         {[](const Context& c) {
              return listenVerb(c, OnlineRequest::Kind::WatchPresented,
                                "watch-presented [--count N] [--seconds S]");
          },
          {o.count, o.seconds}}},
        {QStringLiteral("devices"),
         {devicesVerb, o.registration() << o.yes << o.out << o.in << o.force << o.noVerify}},
        {QStringLiteral("free-id"),
         {[](const Context& c) {
              return noArgumentsVerb(c, OnlineRequest::Kind::FreeId, "free-id");
          },
          {}}},
        {QStringLiteral("link"), {linkVerb, {o.id}}},
        {QStringLiteral("journal"),
         {journalVerb,
          {o.journal, o.since, o.until, o.serial, o.type, o.central, o.limit, o.csv, o.deleteBefore,
           o.yes}}},
    };
}

QString helpText(const QCommandLineParser& parser)
{
    return parser.helpText() +
           QStringLiteral(
               "\nVerbos sem conexão: decode HEX... | decode-record HEX | encode TEXT | "
               "build-record [opções de cadastro] | check-ip TEXT | "
               "wiegand FACILITY CARD | "
               "journal [--journal PATH] [--since DATETIME] [--until DATETIME] "
               "[--serial TEXT] [--type TEXT] [--central HOST:PORT] [--limit N] "
               "[--csv] | journal [--journal PATH] --delete-before DATETIME --yes\n"
               "Verbos com a central: clock read|set | relay | remote-mode | "
               "update-receivers | events [--count N] [--seconds S] [--journal PATH] | "
               "devices list | devices delete RECORD_TEXT --yes | devices register | "
               "devices backup --out FILE [--force] | "
               "devices restore --in FILE --yes [--no-verify] | devices diff --in FILE | "
               "free-id | watch-presented [--count N] [--seconds S] | link --id N\n"
               "DATETIME: ISO 8601, hora local (2026-12-14 ou 2026-12-14T16:30:00). "
               "Sem --journal, journal lê o histórico da janela: eventos.sqlite na "
               "pasta de dados do Brevast (no Linux, ~/.local/share/Brevast, ou "
               "$XDG_DATA_HOME/Brevast).\n");
}

} // namespace

int run(const QStringList& arguments, QTextStream& out, QTextStream& err, bool errIsTerminal)
{
    const Options options;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Brevast: cliente de linha de comando da central Tervane IP."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options.all());
    parser.addPositionalArgument(QStringLiteral("verbo"), QStringLiteral("O que fazer."));

    const bool parsed = parser.parse(QStringList{QStringLiteral("brevast-cli")} + arguments);
    Output output(out, err, parsed && parser.isSet(options.json));
    // A progress bar is for a person at a terminal; it would only garble JSON and the trace.
    output.setProgressShown(errIsTerminal && parsed && !parser.isSet(options.json) &&
                            !parser.isSet(options.trace));
    try {
        if (!parsed)
            usage(parser.errorText());
        if (parser.isSet(options.help)) {
            out << helpText(parser);
            return Success;
        }
        if (parser.isSet(options.version)) {
            out << QStringLiteral("Brevast %1\n").arg(QStringLiteral(BREVAST_VERSION));
            return Success;
        }
        QStringList positional = parser.positionalArguments();
        if (positional.isEmpty())
            usage(QStringLiteral("Falta o verbo. Use --help para ver os verbos."));
        const QString verb = positional.takeFirst();
        const auto table = verbs(options);
        const auto entry = table.find(verb);
        if (entry == table.end())
            usage(QStringLiteral("Verbo desconhecido: \"%1\"").arg(verb));

        QSet<QString> allowed{QStringLiteral("host"), QStringLiteral("port"),
                              QStringLiteral("json"), QStringLiteral("trace")};
        for (const QCommandLineOption& option : entry->second.options)
            allowed.insert(option.names().constFirst());
        for (const QString& name : parser.optionNames()) {
            if (!allowed.contains(name))
                usage(QStringLiteral("A opção --%1 não se aplica a %2.").arg(name, verb));
        }
        return entry->second.run(Context{options, parser, positional, output});
    } catch (const UsageError& e) {
        output.failure(QString::fromStdString(e.what()));
        return BadInput;
    } catch (const std::exception& e) {
        // Nothing a user types may crash the tool; what was not foreseen is bad input too.
        output.failure(QString::fromStdString(e.what()));
        return BadInput;
    }
}

} // namespace brevast::cli
