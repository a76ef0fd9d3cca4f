#include "json_texts.h"

#include "backup/backup_file.h"

#include <QStringList>

namespace brevast::cli {

namespace {

QString joined(std::initializer_list<const std::string*> texts)
{
    QStringList parts;
    for (const std::string* text : texts)
        parts << qs(*text);
    return parts.join(QStringLiteral(" | "));
}

} // namespace

std::vector<std::pair<QString, QString>> eventFields(const protocol::EventTexts& t)
{
    return {
        {QStringLiteral("frame"), qs(t.frame)},
        {QStringLiteral("tipo"), qs(t.tipo)},
        {QStringLiteral("serialSenhaId"), qs(t.serial)},
        {QStringLiteral("dataHora"), qs(t.dataHora)},
        {QStringLiteral("dispositivoCan"), qs(t.disp)},
        {QStringLiteral("unidade"), qs(t.unid)},
        {QStringLiteral("bloco"), qs(t.bloco)},
        {QStringLiteral("saida"), qs(t.saida)},
        {QStringLiteral("bateria"), qs(t.bat)},
    };
}

QJsonObject eventJson(const protocol::EventTexts& t)
{
    QJsonObject object;
    for (const auto& [key, text] : eventFields(t))
        object.insert(key, text);
    return object;
}

QString eventLine(const protocol::EventTexts& t)
{
    return joined(
        {&t.frame, &t.tipo, &t.serial, &t.dataHora, &t.disp, &t.unid, &t.bloco, &t.saida, &t.bat});
}

QJsonObject recordJson(const std::string& recordText)
{
    QJsonObject object;
    for (const backup::RecordField& field : backup::recordFields(recordText))
        object.insert(QLatin1String(field.key.data(), qsizetype(field.key.size())), qs(field.text));
    return object;
}

QString recordLine(const std::string& recordText)
{
    const protocol::RecordTexts t = protocol::decodeRecord(recordText);
    return joined({&recordText, &t.tipo, &t.serial, &t.conta, &t.unid, &t.bloco, &t.grupo, &t.hab,
                   &t.label, &t.acion, &t.bat, &t.veiculo});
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
    QStringList parts{qs(std::string(protocol::kDeviceTypeEntries[std::size_t(device.typeIndex)])),
                      qs(device.serial)};
    if (device.counter)
        parts << qs(*device.counter);
    return parts.join(QStringLiteral(" | "));
}

} // namespace brevast::cli
