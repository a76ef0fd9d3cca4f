#include "json_texts.h"

#include "backup/backup_file.h"
#include "protocol/answer_text.h"

namespace brevast::cli {

QJsonObject eventJson(const protocol::EventTexts& t)
{
    return QJsonObject{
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

QString eventLine(const protocol::EventTexts& t)
{
    return qs(protocol::eventLine(t));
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
