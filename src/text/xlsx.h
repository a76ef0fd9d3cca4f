#pragma once

#include "table.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

// .xlsx files for spreadsheets: the first sheet read as the text each cell shows, and a
// sheet written with every cell a text cell, so that no spreadsheet turns a serial such as
// "000123" or "2820E3" into a number, or a label such as "=2+3" into a formula.
namespace brevast::text {

struct XlsxRead {
    std::optional<Table> table;
    QString problem; // why there is no table
};
// The first sheet: shared strings, inline strings, numbers (their value without exponent
// or thousands separator, padded where the cell's format is zeros only, such as "000000"),
// blank cells; each row with its row number as its line.
XlsxRead readXlsx(const QString& path);

// Written atomically: the first row as the header, every cell a text cell ("@"). Why it
// failed, or nothing.
std::optional<QString> writeXlsx(const QString& path, const Table& table,
                                 const std::vector<Choices>& choices = {});

// Texts as a row's cells, in UTF-8.
std::vector<std::string> cellsOf(const QStringList& texts);

// The name ends in ".xlsx" (any case).
bool isXlsxName(const QString& path);

} // namespace brevast::text
