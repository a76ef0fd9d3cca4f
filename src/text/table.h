#pragma once

#include <string>
#include <vector>

// A sheet of text cells as a spreadsheet file holds it (a CSV, or the first sheet of an
// .xlsx): each row with the line it starts on in the file (a CSV's line, an .xlsx's row
// number), each cell the text it shows, in UTF-8.
namespace brevast::text {

struct TableRow {
    int line = 0;
    std::vector<std::string> cells; // may be shorter than the header: the rest is empty
};

struct Table {
    std::vector<TableRow> rows; // in file order; the first names the columns
};

// A column whose cells offer a list's entries as drop-down choices (below the header), where
// the file's format has them (an .xlsx).
struct Choices {
    std::size_t column;
    std::vector<std::string> entries;
};

// The text of a cell, or the empty text past the row's end.
inline const std::string& cellOf(const TableRow& row, std::size_t column)
{
    static const std::string kEmpty;
    return column < row.cells.size() ? row.cells[column] : kEmpty;
}

} // namespace brevast::text
