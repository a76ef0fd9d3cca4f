#include "csv.h"

#include "csv_reader.h"

namespace brevast::text {

QString csvField(const QString& text, QChar separator)
{
    // The ";" files are the ones meant for spreadsheets: they get the formula guard.
    const char sep = static_cast<char>(separator.toLatin1());
    return QString::fromStdString(csvFieldText(text.toStdString(), sep, sep == ';'));
}
QByteArray csvLine(const QStringList& fields, QChar separator)
{
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields)
        quoted << csvField(field, separator);
    return (quoted.join(separator) + QStringLiteral("\r\n")).toUtf8();
}

} // namespace brevast::text
