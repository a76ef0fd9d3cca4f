/*
 * Runs one command line and returns its exit code. run() parses the options, finds the verb in the
 * table that verbs() builds, refuses options the verb does not take and calls it with a Context of
 * options, parser, remaining arguments and output. The verbs defined here work without the
 * central: they decode, encode, build and check texts, or read and prune the journal. Bad input
 * goes through usage(), which does not return: it throws, and run() turns that into a message and
 * BadInput, so the code after such a check can rely on it.
 */
#include "cli.h"

#include "backup/backup_file.h"
#include "dissector.h"
#include "journal/qt/journal_feed.h"
#include "journal_verb.h"
#include "json_texts.h"
#include "output.h"
#include "protocol/answer_text.h"
#include "protocol/commands.h"
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"
#include "protocol/ip_address.h"
#include "protocol/records.h"
#include "registration/registration.h"
#include "verb.h"
#include "verbs/verbs.h"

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

using Verb = std::function<int(const Context&)>;

// The hex digits of one or more arguments, blanks allowed between them.
p::Bytes hexArguments(const QStringList& arguments)
{
    std::string digits;
    for (const QString& argument : arguments) {
        // toLatin1() gives 0 for a character outside Latin-1. The '?' put in its place fails
        // isHexText() below, so the character is refused instead of silently dropped.
        for (QChar c : argument) {
            if (!c.isSpace())
                digits += c.toLatin1() ? c.toLatin1() : '?';
        }
    }
    // Pairs are formed after the blanks are gone and the arguments joined: "A BC" and "D" become
    // ABCD, the bytes AB and CD. "ABC" alone is refused for its odd length, and so is an input of
    // blanks only.
    if (digits.empty() || digits.size() % 2 != 0 || !p::isHexText(digits))
        usage(QStringLiteral("Pares hexadecimais inválidos: \"%1\"").arg(arguments.join(u' ')));
    p::Bytes bytes;
    bytes.reserve(digits.size() / 2);
    // The length is even by now, so each substr() yields a full pair.
    for (std::size_t i = 0; i < digits.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(p::HexToInt(digits.substr(i, 2))));
    return bytes;
}

// Finds the dispatch rule that accepts the bytes, decodes with it and prints the answer. The text
// form is made once by answerText(); the visit chooses the JSON object that goes with it, or sends
// the text as a plain message.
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
    const p::Decoded decoded = row->decode(*p::ByteItems::from(chunk));
    const QString text = qs(p::answerText(decoded, p::Detail::Whole));
    // Each kind of answer needs its own lambda here: std::visit does not compile while one of the
    // variant's types has no match, so a new kind has to be added to this list.
    std::visit(
        p::Overloaded{
            [&](const p::EventTexts& texts) { out.result(eventJson(texts), text); },
            [&](const p::RecordReply& record) { out.result(recordJson(record.recordText), text); },
            [&](const p::ClockReply&) {
                out.result({{QStringLiteral("dataHora"), text}}, text);
            },
            [&](const p::DeviceCountReply& count) {
                out.result({{QStringLiteral("quantidade"), count.count}}, text);
            },
            // A status without a message is null in JSON and no line in text.
            [&](const p::StatusReply& status) { out.message(status.message ? text : QString()); },
            [&](const p::FreeIdReply& free) {
                // Without a free ID there is no value to put under contadorId, so the text goes
                // out as a message.
                if (free.id)
                    out.result({{QStringLiteral("contadorId"), text}}, text);
                else
                    out.message(text);
            },
            [&](const p::PresentedReply& presented) {
                // An answer without a device has no fields to show, so the JSON only marks it as
                // ignored.
                if (presented.device)
                    out.result(presentedJson(*presented.device), text);
                else
                    out.result({{QStringLiteral("ignorado"), true}}, text);
            },
            [&](const p::CaptureAnswer& capture) {
                // registeredId decides both the value of "captura" and the name of the key that
                // holds the text: "registrada" goes with "mensagem", "modelo" goes with "modelo".
                out.result(
                    {{QStringLiteral("captura"), capture.registeredId ? QStringLiteral("registrada")
                                                                      : QStringLiteral("modelo")},
                     {capture.registeredId ? QStringLiteral("mensagem") : QStringLiteral("modelo"),
                      text}},
                    text);
            },
        },
        decoded);
    return Success;
}

int decodeRecordVerb(const Context& context)
{
    expectArguments(context, 1, "decode-record HEX");
    // Put in upper case before the check, the form in which a backup holds its records. The error
    // below still quotes the argument as it was typed.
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
    // A text that cannot be encoded is the user's mistake, so the conversion's own message becomes
    // the usage error.
    try {
        bytes = p::encodeFrame(utf8(context.arguments.constFirst()));
    } catch (const p::ConversionError& e) {
        usage(QString::fromStdString(e.what()));
    }
    const QString text = qs(p::toFrameText(bytes));
    context.output.result({{QStringLiteral("bytes"), text}}, text);
    return Success;
}

// The exit code is the answer. A good address prints nothing and returns Success; a bad one
// returns Failure, which keeps it apart from the BadInput that run() returns for a misused command
// line.
int checkIpVerb(const Context& context)
{
    expectArguments(context, 1, "check-ip TEXT");
    if (p::IPInvalido(utf8(context.arguments.constFirst()))) {
        context.output.failure(QStringLiteral("Endereço IP inválido!"));
        return Failure;
    }
    return Success;
}

// The Lua source, as it is, whatever the output format: it goes to a file.
int dissectorVerb(const Context& context)
{
    expectArguments(context, 0, "dissector");
    context.output.verbatim(QString::fromStdString(wiresharkDissector()));
    return Success;
}

int wiegandVerb(const Context& context)
{
    expectArguments(context, 2, "wiegand FACILITY CARD");
    // Both numbers are padded before the serial is made, so the serial belongs to exactly the
    // texts printed beside it.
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

int buildRecordVerb(const Context& context)
{
    expectArguments(context, 0, "build-record [opções de cadastro]");
    // The record comes from the registration options, not from arguments; verbs() allows that same
    // set of options for devices.
    const QString record = qs(registeredRecord(context));
    context.output.result({{QStringLiteral("registro"), record}}, record);
    return Success;
}

// Reads a date option for the journal, as UTC milliseconds. The callers pass Bound::Start for
// --since and --delete-before and Bound::End for --until. A text that does not parse ends in
// usage(), so there is always a value to return.
std::int64_t dateTimeOption(const Context& context, const QCommandLineOption& option, Bound bound)
{
    const QString text = context.parser.value(option);
    const std::optional<std::int64_t> at = parseDateTime(text, bound);
    if (!at)
        usage(QStringLiteral("--%1 espera data e hora ISO 8601 locais ou com o fuso (2026-12-14, "
                             "2026-12-14T16:30:00 ou 2026-12-14T16:30:00-03:00): \"%2\"")
                  .arg(option.names().constFirst(), text));
    return *at;
}

// Two modes share this verb: with --delete-before it deletes and returns early, otherwise it
// lists. Options that conflict are refused before outputFile(), deleteFromJournal() or
// listJournal() is called, so a refused command changes nothing through them.
int journalVerb(const Context& context)
{
    expectArguments(context, 0,
                    "journal [--journal PATH] [--since DATETIME] [--until DATETIME] "
                    "[--serial TEXT] [--type TEXT] [--central HOST:PORT] [--limit N] [--csv] | "
                    "journal [--journal PATH] --delete-before DATETIME --yes");
    const Options& o = context.options;
    const QCommandLineParser& parser = context.parser;
    // Without --journal this is the window's own history, and --delete-before then deletes from
    // it.
    const QString path =
        parser.isSet(o.journal) ? journalPath(context) : journal::defaultJournalPath();

    if (parser.isSet(o.deleteBefore)) {
        // Refused rather than ignored: deleteFromJournal() gets only the path and the moment, so
        // with --serial added it would still delete the events of every serial before that moment.
        for (const QCommandLineOption* option :
             {&o.since, &o.until, &o.serial, &o.type, &o.central, &o.limit, &o.csv, &o.xlsx}) {
            if (parser.isSet(*option))
                usage(QStringLiteral("A opção --%1 não se aplica a journal --delete-before.")
                          .arg(option->names().constFirst()));
        }
        // Parsed before --yes is asked for, so a malformed date is reported first.
        const std::int64_t before = dateTimeOption(context, o.deleteBefore, Bound::Start);
        if (!parser.isSet(o.yes))
            usage(QStringLiteral("Use --yes para confirmar a exclusão; nada foi apagado."));
        return deleteFromJournal(path, before, context.output);
    }
    // Refused in a listing, so that a deletion typed without --delete-before does not end as a
    // successful listing.
    if (parser.isSet(o.yes))
        usage(QStringLiteral("--yes só se aplica a journal --delete-before."));
    if (parser.isSet(o.csv) && context.output.json())
        usage(QStringLiteral("Use --csv ou --json, não os dois."));
    if (parser.isSet(o.xlsx) && (parser.isSet(o.csv) || context.output.json()))
        usage(
            QStringLiteral("--xlsx grava os eventos no arquivo: não se usa com --csv ou --json."));
    // Called without --xlsx too; an empty path then means that no sheet is wanted, and the choice
    // of format below relies on it.
    const QString xlsx = outputFile(context, o.xlsx);

    // Only the options given set a field; the others stay as Filter starts them.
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
    // Stays empty without --limit, so that listJournal() can tell "no limit" from a number.
    std::optional<std::int64_t> newest;
    if (parser.isSet(o.limit))
        newest = rangedOption(context, o.limit, 0, 1, INT_MAX);
    // The checks above refused each pair of --xlsx, --csv and --json, so at most one of these
    // tests holds and their order decides nothing.
    const ListFormat format = !xlsx.isEmpty()         ? ListFormat::Xlsx
                              : parser.isSet(o.csv)   ? ListFormat::Csv
                              : context.output.json() ? ListFormat::Json
                                                      : ListFormat::Text;
    return listJournal(path, filter, newest, format, context.output, xlsx);
}

// One row of the verb table: the function run() calls and the options the verb accepts. An option
// missing from the row is refused by run() before the function starts, even if the function would
// read it.
struct VerbEntry {
    Verb run;
    QList<QCommandLineOption> options; // besides the global ones
};

// Builds the table from the same Options object whose options the parser was given, so the names
// agree. A new verb needs a row here and its own words in helpText().
std::map<QString, VerbEntry> verbs(const Options& o)
{
    // A row covers all the actions of its verb, which run() cannot tell apart: --in passes its
    // check for "devices list" as well as for "devices diff".
    return {
        {QStringLiteral("decode"), {decodeVerb, {}}},
        {QStringLiteral("decode-record"), {decodeRecordVerb, {}}},
        {QStringLiteral("encode"), {encodeVerb, {}}},
        {QStringLiteral("build-record"), {buildRecordVerb, o.registration()}},
        {QStringLiteral("check-ip"), {checkIpVerb, {}}},
        {QStringLiteral("wiegand"), {wiegandVerb, {}}},
        {QStringLiteral("dissector"), {dissectorVerb, {}}},
        {QStringLiteral("clock"), {clockVerb, {}}},
        {QStringLiteral("relay"), {relayVerb, {o.receiver, o.can, o.relay, o.noEvent}}},
        {QStringLiteral("remote-mode"), {remoteModeVerb, {}}},
        {QStringLiteral("update-receivers"), {updateReceiversVerb, {}}},
        {QStringLiteral("events"), {eventsVerb, {o.count, o.seconds, o.journal}}},
        {QStringLiteral("watch-presented"), {watchPresentedVerb, {o.count, o.seconds}}},
        {QStringLiteral("devices"),
         {devicesVerb, o.registration() << o.yes << o.out << o.in << o.force << o.noVerify
                                        << o.dryRun << o.report << o.xlsx}},
        {QStringLiteral("free-id"), {freeIdVerb, {}}},
        {QStringLiteral("link"), {linkVerb, {o.id}}},
        {QStringLiteral("journal"),
         {journalVerb,
          {o.journal, o.since, o.until, o.serial, o.type, o.central, o.limit, o.csv, o.deleteBefore,
           o.yes, o.xlsx, o.force}}},
    };
}

QString helpText(const QCommandLineParser& parser)
{
    // The parser can describe the options, but to it a verb is only a positional argument. The
    // list of verbs is therefore written by hand and has to be kept in step with verbs().
    return parser.helpText() +
           QStringLiteral(
               "\nVerbos sem conexão: decode HEX... | decode-record HEX | encode TEXT | "
               "build-record [opções de cadastro] | check-ip TEXT | "
               "wiegand FACILITY CARD | dissector | "
               "journal [--journal PATH] [--since DATETIME] [--until DATETIME] "
               "[--serial TEXT] [--type TEXT] [--central HOST:PORT] [--limit N] "
               "[--csv | --xlsx FILE [--force]] | journal [--journal PATH] --delete-before "
               "DATETIME --yes\n"
               "Verbos com a central: clock read|set | relay | remote-mode | "
               "update-receivers | events [--count N] [--seconds S] [--journal PATH] | "
               "devices list [--xlsx FILE [--force]] | devices delete RECORD_TEXT --yes | "
               "devices register | "
               "devices backup --out FILE [--force] | "
               "devices restore --in FILE --yes [--no-verify] | devices diff --in FILE | "
               "devices import --in FILE [--dry-run] [--yes] [--report FILE] | "
               "devices template --out FILE [--force] | "
               "free-id | watch-presented [--count N] [--seconds S] | link --id N\n"
               "DATETIME: ISO 8601, hora local ou com o fuso (2026-12-14, 2026-12-14T16:30:00 "
               "ou 2026-12-14T16:30:00-03:00). "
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
    // Makes -json mean --json. By default Qt would read it as the one-letter options j, s, o and
    // n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options.all());
    parser.addPositionalArgument(QStringLiteral("verbo"), QStringLiteral("O que fazer."));

    // parse() only reports an error, where process() would print it and exit the program. The
    // parser skips the first entry as the program's name, so one is put in front and `arguments`
    // must come without it.
    const bool parsed = parser.parse(QStringList{QStringLiteral("brevast-cli")} + arguments);
    // A failed parse counts as no --json, so its error comes out in the text form.
    Output output(out, err, parsed && parser.isSet(options.json));
    // A progress bar is for a person at a terminal; it would only garble JSON and the trace.
    output.setProgressShown(errIsTerminal && parsed && !parser.isSet(options.json) &&
                            !parser.isSet(options.trace));
    try {
        // Raised only here because usage() throws, and the handlers that turn it into a message
        // and an exit code belong to this try.
        if (!parsed)
            usage(parser.errorText());
        // Help and version come before the checks of verb and options, so they work with no verb
        // at all. With both given, help wins.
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
        // Taking the verb out leaves only its own arguments for the Context: "clock read" gives
        // clockVerb just "read". The counts passed to expectArguments() therefore leave the verb
        // out.
        const QString verb = positional.takeFirst();
        const auto table = verbs(options);
        const auto entry = table.find(verb);
        if (entry == table.end())
            usage(QStringLiteral("Verbo desconhecido: \"%1\"").arg(verb));

        // These pass with any verb, also one that makes no connection, such as decode.
        QSet<QString> allowed{QStringLiteral("host"), QStringLiteral("port"),
                              QStringLiteral("json"), QStringLiteral("trace"),
                              QStringLiteral("capture")};
        for (const QCommandLineOption& option : entry->second.options)
            allowed.insert(option.names().constFirst());
        // An option the verb does not take stops the command instead of being ignored: "encode
        // --csv TEXT" ends in a usage error and encodeVerb() never runs.
        for (const QString& name : parser.optionNames()) {
            if (!allowed.contains(name))
                usage(QStringLiteral("A opção --%1 não se aplica a %2.").arg(name, verb));
        }
        // What the verb returns is the exit code as it stands; BadInput is added only by the
        // handlers below, for what was thrown.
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
