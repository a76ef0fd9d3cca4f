/*
 * Writes a central's records as a JSON backup, reads one back, and lays the same records out as a
 * table or as CSV. On the way out, saveReadNow stamps the current time and passes to saveBackup,
 * which stores what toJson built. On the way in, readBackup limits the file's size and parseBackup
 * checks the content before handing over a Backup. For spreadsheets, recordFields pairs each
 * decoded value with its column from recordKeys, deviceTable makes the rows and deviceCsv joins
 * them. Problems come back as Portuguese text for the operator, and no state is kept between
 * calls.
 */
#include "backup_file.h"

#include "protocol/records.h"
#include "text/csv.h"
#include "text/plain.h"
#include "text/times.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryFile>

namespace brevast::backup {

namespace {

// parseBackup looks values up by these names, while toJson spells the same names inside its
// literals: change both together, or new backups will be refused on reading.
const QString kFormatKey = QStringLiteral("formato");
const QString kVersionKey = QStringLiteral("versao");
const QString kCentralKey = QStringLiteral("central");
const QString kReadAtKey = QStringLiteral("lidoEm");
const QString kCountKey = QStringLiteral("quantidade");
const QString kRecordsKey = QStringLiteral("registros");

// Only a to f change, so "2820e3" becomes "2820E3"; digits and capitals pass through.
std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    return text;
}

// A refusal has no backup and a reason; parseBackup's success is the reverse, a backup with an
// empty reason.
Checked refused(const QString& problem)
{
    return {std::nullopt, problem};
}

} // namespace

// Records go between quotes exactly as they are, so they must hold nothing JSON would escape;
// hexadecimal digits meet that.
QByteArray toJson(const Backup& backup)
{
    // Written by hand, in the order a person reads it: a full central's 65,535 records
    // through QJsonArray cost a tenth of a second. Only the two texts need JSON's quoting.
    const auto quoted = [](const QString& text) {
        // QJsonDocument takes an array or an object at the top, not a bare string, so the text is
        // wrapped in an array and the brackets cut off: ["a"] gives "a", quotes included.
        const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        return array.mid(1, array.size() - 2);
    };
    QByteArray json;
    // The 12 are what surrounds a record: comma, line break, eight spaces and two quotes. With 78
    // digits that makes 90 bytes each, about 5.9 million for 65,535 records, reserved once instead
    // of grown repeatedly.
    json.reserve(qsizetype(200 + backup.records.size() * (protocol::kRecordDigits + 12)));
    json += "{\n    \"formato\": \"";
    json += kFormat;
    json += "\",\n    \"versao\": " + QByteArray::number(kVersion);
    json += ",\n    \"central\": " + quoted(backup.central);
    json +=
        ",\n    \"lidoEm\": " + quoted(text::isoLocal(backup.readAt.toMSecsSinceEpoch(), false));
    json += ",\n    \"quantidade\": " + QByteArray::number(qulonglong(backup.records.size()));
    json += ",\n    \"registros\": [";
    // The first record has no comma before it; the loop switches to the form with one after
    // writing it.
    const char* separator = "\n        \"";
    for (const std::string& record : backup.records) {
        json += separator;
        json.append(record.data(), qsizetype(record.size()));
        json += '"';
        separator = ",\n        \"";
    }
    // With no records the list closes at once, as [].
    json += backup.records.empty() ? "]\n}\n" : "\n    ]\n}\n";
    return json;
}

// The checks go from the whole file to the single record, so the reason names the broadest
// mismatch. A missing central or unreadable date refuses nothing: they become an empty text and an
// invalid date.
Checked parseBackup(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return refused(QStringLiteral("o arquivo não é uma cópia de segurança (JSON inválido)"));
    const QJsonObject object = document.object();
    if (object.value(kFormatKey).toString() != QLatin1String(kFormat))
        return refused(QStringLiteral("o arquivo não é uma cópia de segurança do Brevast "
                                      "(\"formato\" não é \"%1\")")
                           .arg(QLatin1String(kFormat)));
    const QJsonValue version = object.value(kVersionKey);
    // JSON numbers are read as doubles, so a fraction is not rounded to a supported version, and a
    // version written as text is refused.
    if (!version.isDouble() || version.toDouble() != kVersion)
        return refused(QStringLiteral("versão de cópia de segurança não suportada (esperada %1)")
                           .arg(kVersion));
    const QJsonValue records = object.value(kRecordsKey);
    if (!records.isArray())
        return refused(QStringLiteral("\"registros\" ausente ou não é uma lista"));
    const QJsonArray list = records.toArray();
    const QJsonValue count = object.value(kCountKey);
    // Catches a list that lost or gained records in editing although the JSON is still valid. A
    // missing count is refused too.
    if (!count.isDouble() || count.toDouble() != double(list.size()))
        return refused(
            QStringLiteral("\"quantidade\" difere do número de registros (%1)").arg(list.size()));
    if (std::size_t(list.size()) > kMaxRecords)
        return refused(QStringLiteral("mais de %1 registros").arg(kMaxRecords));
    Backup backup;
    backup.central = object.value(kCentralKey).toString();
    backup.readAt = QDateTime::fromString(object.value(kReadAtKey).toString(), Qt::ISODate);
    backup.records.reserve(std::size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const std::string record = list.at(i).toString().toStdString();
        // One bad record refuses the whole backup, so no partial list is returned. The message
        // counts from 1.
        if (!list.at(i).isString() || !protocol::isRecordText(record))
            return refused(
                QStringLiteral("o registro %1 não é um registro (78 dígitos hexadecimais)")
                    .arg(i + 1));
        backup.records.push_back(upper(record));
    }
    return {std::move(backup), {}};
}

Checked readBackup(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("não foi possível ler %1: %2").arg(path, file.errorString()));
    // A real backup is at most a few megabytes; anything far larger is not one.
    constexpr qint64 kLargest = 64 * 1024 * 1024;
    // Checked before readAll, which would bring the whole file into memory.
    if (file.size() > kLargest)
        return refused(QStringLiteral("o arquivo é grande demais para uma cópia de segurança"));
    return parseBackup(file.readAll());
}

// Returns nothing when the path can be written. An existing folder is refused even with replace
// set.
std::optional<QString> outputProblem(const QString& path, bool replace)
{
    const QFileInfo info(path);
    if (info.exists() && !replace)
        return QStringLiteral("%1 já existe").arg(path);
    if (info.exists() && !info.isFile())
        return QStringLiteral("%1 não é um arquivo").arg(path);
    // Writable, for this user, is what a file made there says.
    QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.brevast-XXXXXX"));
    // The probe is made in the target's own folder, where QSaveFile also puts its temporary file,
    // and is deleted when it goes out of scope.
    if (!probe.open())
        return QStringLiteral("não é possível gravar na pasta %1: %2")
            .arg(QDir::toNativeSeparators(info.absolutePath()), probe.errorString());
    return std::nullopt;
}

// QSaveFile replaces the target only at commit, so a failed open or a short write leaves an
// earlier backup intact.
std::optional<QString> saveBackup(const QString& path, const Backup& backup)
{
    QSaveFile file(path);
    const QByteArray bytes = toJson(backup);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

std::optional<std::string> saveReadNow(const QString& path, const QString& central,
                                       const std::vector<std::string>& records)
{
    if (const std::optional<QString> problem =
            saveBackup(path, {central, QDateTime::currentDateTime(), records}))
        return problem->toStdString();
    return std::nullopt;
}

// The column order of the table and the CSV. recordFields matches its values by position, so a key
// added, removed or moved here needs the same change there.
const std::vector<std::string_view>& recordKeys()
{
    static const std::vector<std::string_view> keys = {
        "registro", "tipo",    "serialSenha", "contadorId",    "unidade",
        "bloco",    "grupo",   "recsDestino", "identificacao", "ultimoAcionamento",
        "bateria",  "veiculo", "chaveApagar"};
    return keys;
}

std::vector<RecordField> recordFields(const std::string& recordText)
{
    const protocol::RecordTexts t = protocol::decodeRecord(recordText);
    const std::vector<std::string_view>& keys = recordKeys();
    const std::string values[] = {recordText,
                                  t.tipo,
                                  t.serial,
                                  t.conta,
                                  t.unid,
                                  t.bloco,
                                  t.grupo,
                                  t.hab,
                                  t.label,
                                  t.acion,
                                  t.bat,
                                  t.veiculo,
                                  protocol::deleteKey(recordText)};
    std::vector<RecordField> fields;
    fields.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        fields.push_back({keys[i], values[i]});
    return fields;
}

text::Table deviceTable(const std::vector<std::string>& records)
{
    text::Table table;
    text::TableRow header{1, {}};
    for (const std::string_view key : recordKeys())
        header.cells.emplace_back(key);
    table.rows.push_back(std::move(header));
    for (const std::string& record : records) {
        // The header is row 1 and already in the table, so the first record gets 1 + 1 = 2, its
        // line in a spreadsheet.
        text::TableRow row{int(table.rows.size()) + 1, {}};
        // A label the central never filled holds NUL bytes, which no spreadsheet takes.
        for (const RecordField& field : recordFields(record))
            row.cells.push_back(
                text::escapeControls(QString::fromStdString(field.text)).toStdString());
        table.rows.push_back(std::move(row));
    }
    return table;
}

QByteArray deviceCsv(const std::vector<std::string>& records)
{
    constexpr QChar kSeparator = u';';
    // The byte order mark lets spreadsheet programs recognise UTF-8, without which accented labels
    // may be misread.
    QByteArray csv = text::kUtf8ByteOrderMark;
    for (const text::TableRow& row : deviceTable(records).rows) {
        QStringList fields;
        for (const std::string& cell : row.cells)
            fields << QString::fromStdString(cell);
        csv += text::csvLine(fields, kSeparator);
    }
    return csv;
}

} // namespace brevast::backup
