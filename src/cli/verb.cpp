/*
 * Turns the parsed command line into checked values for the verbs. Each helper either returns a
 * usable value or leaves through usage(), which throws, so a caller needs no error path of its
 * own. The registration helpers build on each other: the typed options are gathered first, then
 * made into a record.
 */
#include "verb.h"

#include "backup/backup_file.h"
#include "protocol/conversions.h"
#include "registration/registration.h"

#include <QFileInfo>

namespace brevast::cli {

namespace p = protocol;
namespace r = registration;

namespace {

// Keeps an option that was not given (nullopt) apart from one given with an empty value.
std::optional<std::u16string> typedText(const Context& context, const QCommandLineOption& option)
{
    if (!context.parser.isSet(option))
        return std::nullopt;
    return context.parser.value(option).toStdU16String();
}

} // namespace

[[noreturn]] void usage(const QString& text)
{
    throw UsageError(text.toStdString());
}

std::string utf8(const QString& text)
{
    return text.toStdString();
}

void expectArguments(const Context& context, qsizetype count, const char* synopsis)
{
    if (context.arguments.size() != count)
        usage(QStringLiteral("Uso: brevast-cli %1").arg(QLatin1String(synopsis)));
}

// The fallback is returned without a range check, so it may lie outside the range. `low` must not
// be negative: cast to unsigned it would become huge and refuse every number.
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
    // Nothing is lost in the cast, as the value is at most `high`, itself an int.
    return int(value);
}

QString outputFile(const Context& context, const QCommandLineOption& option)
{
    if (!context.parser.isSet(option))
        return {};
    const QString file = context.parser.value(option);
    if (file.isEmpty())
        usage(QStringLiteral("Falta o arquivo de --%1.").arg(option.names().constFirst()));
    // Checked before outputProblem(), which is called the same way with or without --force.
    if (QFileInfo::exists(file) && !context.parser.isSet(context.options.force))
        usage(QStringLiteral("%1 já existe (use --force para substituí-lo)").arg(file));
    // Known before anything is read or sent, not after.
    if (const std::optional<QString> problem = backup::outputProblem(file, true))
        usage(*problem);
    return file;
}

QString journalPath(const Context& context)
{
    // The option has no default value, so leaving it out gives an empty path too and ends in the
    // same usage error.
    const QString path = context.parser.value(context.options.journal);
    if (path.isEmpty())
        usage(QStringLiteral("--journal precisa do caminho de um arquivo."));
    return path;
}

r::Typed registrationTyped(const Context& context)
{
    const Options& o = context.options;
    r::Typed typed;
    typed.typeIndex = rangedOption(context, o.type, 0, 0, 5);
    typed.serial = typedText(context, o.serial);
    typed.counter = typedText(context, o.counter);
    typed.unit = rangedOption(context, o.unit, 0, 0, 9999);
    typed.block = rangedOption(context, o.block, 0, 0, 255);
    typed.group = rangedOption(context, o.group, 0, 0, 15);
    // Without the option the brand is kNoVehicleBrand, not 0, because 0 is a value that can be
    // typed.
    typed.brand = rangedOption(context, o.brand, p::kNoVehicleBrand, 0, 31);
    typed.color = rangedOption(context, o.color, 0, 0, 15);
    if (context.parser.isSet(o.receivers)) {
        const QString list = context.parser.value(o.receivers);
        // Empty items are skipped and a repeated number sets the same flag again, so "1,,3,3"
        // means receivers 1 and 3.
        for (const QString& item : list.split(u',', Qt::SkipEmptyParts)) {
            std::uint64_t receiver = 0;
            if (!p::readDecimal(utf8(item.trimmed()), receiver) || receiver < 1 || receiver > 8)
                usage(QStringLiteral("--receivers aceita números de 1 a 8: \"%1\"").arg(list));
            // Receivers are typed from 1 but stored from 0: receiver 8 is index 7.
            typed.receivers[std::size_t(receiver - 1)] = true;
        }
    }
    // For the label and the plate, unlike the serial and the counter, not given and given empty
    // become the same empty text.
    typed.label = typedText(context, o.label).value_or(std::u16string());
    typed.plate = typedText(context, o.plate).value_or(std::u16string());
    return typed;
}

std::string registeredRecord(const Context& context)
{
    const r::Registration registration = r::registerTyped(registrationTyped(context));
    if (!registration.record)
        usage(QString::fromStdString(registration.problem));
    return *registration.record;
}

} // namespace brevast::cli
