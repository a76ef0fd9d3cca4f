/*
 * Reads and writes the import's sheets on disk, choosing the format by the file's name in both
 * directions. An .xlsx goes to the text library's own functions; a CSV is read or written here,
 * through readCsv and sheetCsv. Failures come back as Portuguese text, not as exceptions.
 */
#include "sheet_file.h"

#include "sheet.h"
#include "text/csv_reader.h"
#include "text/xlsx.h"

#include <QFile>
#include <QSaveFile>

namespace brevast::import {

namespace {

// Far above any building's list; keeps a wrong file from being read whole into memory.
constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;

} // namespace

SheetRead readSheetFile(const QString& path)
{
    SheetRead read;
    if (text::isXlsxName(path)) {
        text::XlsxRead xlsx = text::readXlsx(path);
        read.table = std::move(xlsx.table);
        read.problem = xlsx.problem;
        return read;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.problem = QStringLiteral("não foi possível ler %1: %2").arg(path, file.errorString());
        return read;
    }
    // Tested before readAll, so a file over the limit is never loaded; one of exactly 64 MiB still
    // passes. An .xlsx has returned above and does not meet this limit.
    if (file.size() > kMaxFileBytes) {
        read.problem = QStringLiteral("%1 é grande demais para uma planilha de cadastro").arg(path);
        return read;
    }
    const QByteArray bytes = file.readAll();
    text::CsvRead csv =
        text::readCsv(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    if (!csv.table)
        read.problem = QString::fromStdString(csv.problem);
    read.table = std::move(csv.table);
    return read;
}

std::optional<QString> writeSheetFile(const QString& path, const text::Table& table,
                                      const std::vector<text::Choices>& choices)
{
    if (text::isXlsxName(path))
        return text::writeXlsx(path, table, choices);
    const std::string csv = sheetCsv(table);
    QSaveFile file(path);
    // The order matters: commit runs only once every byte was accepted. Without it QSaveFile drops
    // its temporary file and a file already at the path stays as it was.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(csv.data(), qint64(csv.size())) != qint64(csv.size()) || !file.commit())
        return QStringLiteral("não foi possível gravar %1: %2").arg(path, file.errorString());
    return std::nullopt;
}

} // namespace brevast::import
