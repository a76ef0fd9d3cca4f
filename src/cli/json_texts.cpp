#include "json_texts.h"

#include "backup/backup_file.h"
#include "protocol/answer_text.h"

namespace brevast::cli {

namespace {

QLatin1String latin1(std::string_view key)
{
    return QLatin1String(key.data(), qsizetype(key.size()));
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
    return qs(protocol::eventLine(t));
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
    return qs(protocol::recordLine(recordText));
}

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
    return qs(protocol::presentedLine(device));
}

} // namespace brevast::cli
