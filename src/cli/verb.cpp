#include "verb.h"

#include "protocol/conversions.h"
#include "registration/registration.h"

namespace brevast::cli {

namespace p = protocol;
namespace r = registration;

namespace {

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

QString journalPath(const Context& context)
{
    const QString path = context.parser.value(context.options.journal);
    if (path.isEmpty())
        usage(QStringLiteral("--journal precisa do caminho de um arquivo."));
    return path;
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

} // namespace brevast::cli
