/*
 * Dispatches the devices actions and holds what several of them share: refusing options, loading
 * the --in file and printing a device list. devicesVerb hands the chosen action a new context
 * without the action's own name among the arguments. ListPrinter is told a count, then records,
 * then the final result; its run pointer has to be set before listen(), and count and records are
 * ignored until then.
 */
#include "devices.h"

#include "backup/backup_file.h"
#include "cli/json_texts.h"
#include "protocol/answer_text.h"
#include "text/xlsx.h"

#include <QFileInfo>
#include <map>

namespace brevast::cli {

// Stops at the first listed option that was given and shows it by the first of its names. The
// caller lists what its action does not take, so a new option has to be added to the list of each
// action that must refuse it.
void refuseOptions(const Context& context, const QList<QCommandLineOption>& options)
{
    for (const QCommandLineOption& option : options) {
        if (context.parser.isSet(option))
            usage(QStringLiteral("A opção --%1 não se aplica a devices %2.")
                      .arg(option.names().constFirst(), context.action));
    }
}

QList<QCommandLineOption> fileOptions(const Options& o)
{
    return {o.out, o.in, o.force, o.noVerify, o.dryRun, o.report, o.xlsx};
}

std::vector<std::string> backupRecords(const Context& context)
{
    // An --in with an empty value counts as missing.
    if (!context.parser.isSet(context.options.in) ||
        context.parser.value(context.options.in).isEmpty())
        usage(QStringLiteral("Falta --in FILE."));
    const QString path = context.parser.value(context.options.in);
    backup::Checked checked = backup::readBackup(path);
    // The return below dereferences checked.backup, so this branch relies on usage() not coming
    // back.
    if (!checked.backup)
        usage(QStringLiteral("Cópia de segurança recusada: %1; nada foi enviado.")
                  .arg(checked.problem));
    return std::move(checked.backup->records);
}

void ListPrinter::showDeviceCount(int count)
{
    if (!printing())
        return;
    if (!run->output().json())
        run->output().result({}, qs(protocol::countText(count)));
    // The count serves twice: as the total of the progress bar and as the number of records
    // finished() expects to have kept.
    m_announced = count;
    m_read = 0;
    run->output().progress(0, count);
}

void ListPrinter::appendDevice(const std::string& recordText)
{
    if (!printing())
        return;
    Output& out = run->output();
    if (out.json())
        out.result(recordJson(recordText), {});
    else
        out.result({}, recordLine(recordText));
    out.progress(++m_read, m_announced);
    // Without --xlsx nothing is kept, so a long list is printed without being held in memory.
    if (!xlsx.isEmpty())
        m_kept.push_back(recordText);
}

// Every path finishes the run exactly once, and the workbook comes before Success so that a failed
// write still decides the exit code.
void ListPrinter::finished(const connection::Result& result)
{
    if (!run->output().json() && !result.message.empty())
        run->output().result({}, qs(result.message));
    if (!xlsx.isEmpty()) {
        // Only a whole list is written: every announced record came.
        if (qint64(m_kept.size()) != m_announced) {
            run->output().failure(QStringLiteral("%1 não gravado: %2 de %3 registros lidos")
                                      .arg(xlsx)
                                      .arg(m_kept.size())
                                      .arg(m_announced));
            run->finish(Failure);
            return;
        }
        if (const std::optional<QString> problem =
                text::writeXlsx(xlsx, backup::deviceTable(m_kept))) {
            run->output().failure(*problem);
            run->finish(Failure);
            return;
        }
    }
    run->finish(Success);
}

namespace {

const char* const kDevicesSynopsis =
    "devices list [--xlsx FILE [--force]]|delete RECORD_TEXT --yes|register|backup --out FILE "
    "[--force]|"
    "restore --in FILE --yes [--no-verify]|diff --in FILE|"
    "import --in FILE [--dry-run] [--yes] [--report FILE]|template --out FILE [--force]";

} // namespace

int devicesVerb(const Context& context)
{
    static const std::map<QString, int (*)(const Context&)> actions = {
        {QStringLiteral("list"), devicesListVerb},
        {QStringLiteral("delete"), devicesDeleteVerb},
        {QStringLiteral("register"), devicesRegisterVerb},
        {QStringLiteral("backup"), devicesBackupVerb},
        {QStringLiteral("restore"), devicesRestoreVerb},
        {QStringLiteral("diff"), devicesDiffVerb},
        {QStringLiteral("import"), devicesImportVerb},
        {QStringLiteral("template"), devicesTemplateVerb},
    };
    // The empty case is tested first because constFirst() needs an element; no action and an
    // unknown action both end in the synopsis.
    const auto action =
        context.arguments.isEmpty() ? actions.end() : actions.find(context.arguments.constFirst());
    if (action == actions.end())
        usage(QStringLiteral("Uso: brevast-cli %1").arg(QLatin1String(kDevicesSynopsis)));
    // For "devices list" the action sees zero arguments, for "devices delete X" one. The map key
    // goes along as the context's action, which refuseOptions() puts in its message.
    const QStringList rest = context.arguments.mid(1);
    return action->second(
        Context{context.options, context.parser, rest, context.output, action->first});
}

} // namespace brevast::cli
