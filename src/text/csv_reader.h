#pragma once

#include "table.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// CSV read as RFC 4180 has it, as spreadsheets save it: the import's reader, beside the
// writer in csv.h.
namespace brevast::text {

struct CsvRead {
    std::optional<Table> table;
    std::string problem; // why there is no table
    char separator = ';';
    bool windows1252 = false; // the bytes were not UTF-8
};

// The bytes of a whole file: UTF-8 with or without a byte-order mark, or else Windows-1252;
// line ends CR LF, LF or CR. The separator is ";" when the first line that is not blank
// holds one outside quotes, else ",". Fields in quotes may hold separators, doubled quotes
// and line breaks; a quote in a field that does not start with one is a character like any
// other. A field that starts with an apostrophe before a formula's first character loses it
// (withoutFormulaGuard). Blank lines give no row; each row keeps the line it starts on,
// counting from 1. Only a quote left open at the end makes no table.
CsvRead readCsv(std::string_view bytes);

// The writer's side, without Qt: a field as it is, or quoted with its quotes doubled when it
// holds the separator, a quote or a line break. With `guard` (the ";" files meant for
// spreadsheets), a text a spreadsheet would take as a formula gets a leading apostrophe
// (needsFormulaGuard), which readCsv takes off again.
std::string csvFieldText(std::string_view text, char separator, bool guard);
// One record: the fields joined by the separator, ended by CR LF.
std::string csvLineText(const std::vector<std::string>& fields, char separator, bool guard);

} // namespace brevast::text
