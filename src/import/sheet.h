#pragma once

#include "jobs/import.h"
#include "rows.h"
#include "text/table.h"

#include <string>
#include <vector>

// The sheets the import writes: the template a person fills in, and the report of a run.
// Qt-free; written as a ";" CSV here (sheetCsv) or as an .xlsx by the files' side.
namespace brevast::import {

// The import's header and one example row per device type, each of which imports as it
// stands.
text::Table templateTable();
// The template's drop-down choices (an .xlsx): type, block, brand and colour lists.
std::vector<text::Choices> templateChoices();

// The input's header and rows (blank lines left out) with "resultado" and "mensagem" added:
// `outcomes[i]` is what happened to `checked.rows[i]`; a row without one "não enviado".
text::Table reportTable(const text::Table& input, const Checked& checked,
                        const std::vector<jobs::RowOutcome>& outcomes);

// A sheet as Brevast's spreadsheet CSVs are written: a UTF-8 byte-order mark, ";", CR LF,
// texts a spreadsheet would run as formulas behind an apostrophe.
std::string sheetCsv(const text::Table& table);

} // namespace brevast::import
