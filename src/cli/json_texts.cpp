/*
 * Turns decoded event, record and device texts into the CLI's two output forms, a JSON object or
 * one line. The event functions walk the same table, kEventFields, so eventTexts and eventKeys
 * match index by index and a field added there reaches both forms. QJsonObject sorts its keys
 * itself, so the table's order shows in the lists and the line, not in the JSON.
 */
#include "json_texts.h"

#include "backup/backup_file.h"

#include <QStringList>

namespace brevast::cli {

namespace {

// Passes the size along because a string_view need not end in a NUL. The result borrows the key's
// bytes.
QLatin1String latin1(std::string_view key)
{
    return QLatin1String(key.data(), qsizetype(key.size()));
}

// Takes pointers so that no text is copied into the list. An empty text still gets its place
// between separators, which keeps the columns fixed.
QString joined(std::initializer_list<const std::string*> texts)
{
    QStringList parts;
    for (const std::string* text : texts)
        parts << qs(*text);
    return parts.join(QStringLiteral(" | "));
}

} // namespace

QJsonObject eventJson(const protocol::EventTexts& t)
{
    QJsonObject object;
    for (const protocol::EventField& field : protocol::kEventFields)
        object.insert(latin1(field.key), qs(t.*field.text));
    return object;
}

QStringList eventTexts(const protocol::EventTexts& t)
{
    QStringList texts;
    for (const protocol::EventField& field : protocol::kEventFields)
        texts << qs(t.*field.text);
    return texts;
}

QStringList eventKeys()
{
    QStringList keys;
    for (const protocol::EventField& field : protocol::kEventFields)
        keys << latin1(field.key);
    return keys;
}

QString eventLine(const protocol::EventTexts& t)
{
    return eventTexts(t).join(QStringLiteral(" | "));
}

QJsonObject recordJson(const std::string& recordText)
{
    QJsonObject object;
    for (const backup::RecordField& field : backup::recordFields(recordText))
        object.insert(latin1(field.key), qs(field.text));
    return object;
}

QString recordLine(const std::string& recordText)
{
    const protocol::RecordTexts t = protocol::decodeRecord(recordText);
    return joined({&recordText, &t.tipo, &t.serial, &t.conta, &t.unid, &t.bloco, &t.grupo, &t.hab,
                   &t.label, &t.acion, &t.bat, &t.veiculo});
}

// typeIndex must be a valid index into kDeviceTypeEntries. Without a counter the key stays, with
// null; presentedLine drops the part instead.
QJsonObject presentedJson(const protocol::PresentedDevice& device)
{
    return QJsonObject{
        {QStringLiteral("tipoIndice"), device.typeIndex},
        {QStringLiteral("tipo"),
         qs(std::string(protocol::kDeviceTypeEntries[std::size_t(device.typeIndex)]))},
        {QStringLiteral("serial"), qs(device.serial)},
        {QStringLiteral("contadorId"),
         device.counter ? QJsonValue(qs(*device.counter)) : QJsonValue(QJsonValue::Null)},
    };
}

QString presentedLine(const protocol::PresentedDevice& device)
{
    QStringList parts{qs(std::string(protocol::kDeviceTypeEntries[std::size_t(device.typeIndex)])),
                      qs(device.serial)};
    if (device.counter)
        parts << qs(*device.counter);
    return parts.join(QStringLiteral(" | "));
}

} // namespace brevast::cli
