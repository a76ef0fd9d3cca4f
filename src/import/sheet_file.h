#pragma once

#include "text/table.h"

#include <QString>
#include <optional>
#include <vector>

// The import's files on disk, for the window and brevast-cli alike: a CSV, or an .xlsx (by
// the name's extension).
namespace brevast::import {

struct SheetRead {
    std::optional<text::Table> table;
    QString problem; // why there is no table
};
SheetRead readSheetFile(const QString& path);

// Written atomically (QSaveFile): a ";" CSV as sheetCsv writes it, or an .xlsx with every
// cell a text cell when the name ends in ".xlsx". Why it failed, or nothing.
// `choices` become drop-down lists in an .xlsx.
std::optional<QString> writeSheetFile(const QString& path, const text::Table& table,
                                      const std::vector<text::Choices>& choices = {});

} // namespace brevast::import
