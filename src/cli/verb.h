/*
 * Declares the command-line options as data and the helpers that read them, so that a verb checks
 * its input before it acts. An Options object supplies both the lists of options and the keys by
 * which values are looked up in the parser. A Context ties these to the parsed command line and
 * the output, and is what the helpers take. Bad input leaves a helper as a UsageError instead of a
 * return value.
 */
#pragma once

#include "cli.h"
#include "output.h"
#include "protocol/records.h"
#include "registration/registration.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>
#include <vector>

// What every verb of brevast-cli shares: the options, the command line as a verb sees it,
// and the rules for bad input.
namespace brevast::cli {

// Bad input or usage: reported on one line with exit code 2, before anything is sent.
class UsageError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Declared noreturn, so a function can call it in a failing branch and go on below as if the check
// had passed. It throws, so it must not be called where an exception cannot pass.
[[noreturn]] void usage(const QString& text);

// For handing Qt text to code that takes std::string, such as the exception's message and the
// decimal reader.
std::string utf8(const QString& text);

// Every option the CLI knows; each verb says which of them it takes.
struct Options {
    // The last argument is a default: the parser's value() returns it when the option is not
    // given, while isSet() stays false. Code that must know whether the user typed an address has
    // to ask isSet().
    QCommandLineOption host{QStringLiteral("host"), QStringLiteral("Endereço IPv4 da central."),
                            QStringLiteral("ADDRESS"), QStringLiteral("192.168.0.10")};
    // The default is text like a typed port, so both go through the same reading and checking.
    QCommandLineOption port{QStringLiteral("port"), QStringLiteral("Porta TCP da central."),
                            QStringLiteral("PORT"), QStringLiteral("9000")};
    // An option declared without a value name is a plain switch: it is read with isSet(), and the
    // parser takes no value for it.
    QCommandLineOption json{QStringLiteral("json"), QStringLiteral("Um objeto JSON por linha.")};
    QCommandLineOption trace{QStringLiteral("trace"),
                             QStringLiteral("Escreve no erro padrão cada frame enviado, recebido "
                                            "ou descartado e cada mudança da conexão.")};
    // Has a value name, unlike --trace, so the parser demands a file after it.
    QCommandLineOption capture{QStringLiteral("capture"),
                               QStringLiteral("Grava em FILE, como captura pcapng, cada byte "
                                              "enviado e recebido."),
                               QStringLiteral("FILE")};
    // The short name comes first, and names().constFirst() returns that one. The usage messages
    // build "--name" from the first name, so an option they report should list its long name
    // first.
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Mostra esta ajuda.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Mostra a versão.")};
    // The value has two readings, an index for a registration and a text for journal, so the range
    // cannot belong to the option. registrationTyped() applies 0 to 5 for its own use only.
    QCommandLineOption type{QStringLiteral("type"),
                            QStringLiteral("Tipo (índice 0 a 5; em journal, o texto do tipo)."),
                            QStringLiteral("INDEX")};
    // Not parsed as a number here: registrationTyped() passes the text on as typed, leading zeros
    // included.
    QCommandLineOption serial{QStringLiteral("serial"),
                              QStringLiteral("Serial ou senha (em journal, o texto exato)."),
                              QStringLiteral("TEXT")};
    QCommandLineOption counter{QStringLiteral("counter"), QStringLiteral("Contador ou ID."),
                               QStringLiteral("TEXT")};
    // The range in this description is only help text, and the parser accepts anything. The limit
    // that counts is the one given to rangedOption() in registrationTyped(), so the two must
    // change together; the same goes for block, group, brand and color.
    QCommandLineOption unit{QStringLiteral("unit"), QStringLiteral("Unidade (0 a 9999)."),
                            QStringLiteral("N")};
    QCommandLineOption block{QStringLiteral("block"), QStringLiteral("Bloco (índice 0 a 255)."),
                             QStringLiteral("N")};
    QCommandLineOption group{QStringLiteral("group"), QStringLiteral("Grupo (0 a 15)."),
                             QStringLiteral("N")};
    // A single value holding a list: "1,3" is one argument, split at the commas by
    // registrationTyped(). It is a different option from --receiver, which takes one kind by name.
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
    // A negative switch: leaving it out keeps the event, so code that wants "generate an event"
    // must invert isSet(). --no-verify works the same way round.
    QCommandLineOption noEvent{QStringLiteral("no-event"),
                               QStringLiteral("Não gerar evento ao acionar o relé.")};
    QCommandLineOption count{QStringLiteral("count"),
                             QStringLiteral("Termina depois de N relatórios."),
                             QStringLiteral("N")};
    // A separate switch, so that a deletion has to be asked for twice on the command line; the
    // help of --delete-before names it as well.
    QCommandLineOption yes{QStringLiteral("yes"), QStringLiteral("Confirma a exclusão.")};
    // Names a file to write for one verb and a file to read for another, which is why
    // journalPath() checks only that the path is not empty and not whether the file exists.
    QCommandLineOption journal{QStringLiteral("journal"),
                               QStringLiteral("Arquivo do histórico de eventos (events: onde "
                                              "guardar os relatórios; journal: o que ler)."),
                               QStringLiteral("PATH")};
    QCommandLineOption since{QStringLiteral("since"),
                             QStringLiteral("Recebidos a partir de DATETIME (ISO 8601, hora "
                                            "local, inclusive)."),
                             QStringLiteral("DATETIME")};
    // The end is inclusive to the precision typed: a date alone reaches the end of that day, and a
    // time typed to the second takes in the whole second.
    QCommandLineOption until{QStringLiteral("until"),
                             QStringLiteral("Recebidos até DATETIME, inclusive (uma data sozinha: "
                                            "até o fim do dia; até o segundo: o segundo todo)."),
                             QStringLiteral("DATETIME")};
    QCommandLineOption central{QStringLiteral("central"),
                               QStringLiteral("Só os relatórios desta central."),
                               QStringLiteral("HOST:PORT")};
    QCommandLineOption limit{QStringLiteral("limit"),
                             QStringLiteral("Só os N relatórios mais recentes."),
                             QStringLiteral("N")};
    QCommandLineOption csv{QStringLiteral("csv"), QStringLiteral("Saída CSV (RFC 4180).")};
    // The bound is exclusive, unlike that of --since: a report received exactly at DATETIME is
    // kept here and is matched there.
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
    // outputFile() asks for this switch whichever option it is checking, so it applies to --report
    // and --xlsx as well when they are read that way.
    QCommandLineOption force{QStringLiteral("force"),
                             QStringLiteral("Substitui o arquivo de --out, se existir.")};
    QCommandLineOption noVerify{QStringLiteral("no-verify"),
                                QStringLiteral("Não relê a lista depois de restaurar.")};

    QCommandLineOption dryRun{QStringLiteral("dry-run"),
                              QStringLiteral("Só confere a planilha: não conecta.")};
    QCommandLineOption report{QStringLiteral("report"),
                              QStringLiteral("Relatório da importação a gravar."),
                              QStringLiteral("FILE")};

    // An addition to the normal listing, not a replacement for it.
    QCommandLineOption xlsx{QStringLiteral("xlsx"),
                            QStringLiteral("Grava também a lista em FILE (.xlsx)."),
                            QStringLiteral("FILE")};

    // A new option must be added here by hand as well as declared above. Qt's parser knows only
    // the options it was given: for another one, isSet() returns false and Qt logs a warning, so a
    // forgotten entry looks like an option that was not typed.
    QList<QCommandLineOption> all() const
    {
        return {host,         port,     json,    trace, capture,   help,    version, serial,
                counter,      unit,     block,   group, receivers, label,   brand,   color,
                plate,        receiver, can,     relay, noEvent,   count,   seconds, yes,
                id,           type,     journal, since, until,     central, limit,   csv,
                deleteBefore, out,      in,      force, noVerify,  dryRun,  report,  xlsx};
    }
    // These are the options registrationTyped() reads, in the same number. Keep the two in step,
    // or a verb that takes this list would refuse an option the function reads, or accept one it
    // ignores.
    QList<QCommandLineOption> registration() const
    {
        return {type, serial, counter, unit, block, group, receivers, label, brand, color, plate};
    }
};

// Holds references, not copies, apart from the action: the options, parser, arguments and output
// must outlive it. The parser should have processed the command line by the time a helper asks it
// for values.
struct Context {
    const Options& options;
    const QCommandLineParser& parser;
    const QStringList& arguments; // the verb's positional arguments
    Output& output;
    // The default lets a Context be built from the four references alone, for a verb that has no
    // actions.
    QString action = {}; // a verb with actions (devices): the action's name
};

// Usage error with the synopsis unless the verb has `count` positional arguments.
void expectArguments(const Context& context, qsizetype count, const char* synopsis);
// A whole number from `low` to `high` (decimal digits only), or usage error naming it.
int rangedOption(const Context& context, const QCommandLineOption& option, int fallback, int low,
                 int high);
// A file option the verb writes (--report, --xlsx, the template's --out): empty when not
// given; a usage error when given empty, or naming a file that exists without --force.
QString outputFile(const Context& context, const QCommandLineOption& option);
// --journal as given; an empty path names no file.
QString journalPath(const Context& context);
// The registration options (build-record, devices register) as typed; the list indexes
// range-checked.
registration::Typed registrationTyped(const Context& context);
// Their record, by the registration page's rules; a usage error with the reason otherwise.
std::string registeredRecord(const Context& context);

} // namespace brevast::cli
