#pragma once

#include "text/table.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The rows of a spreadsheet checked by the registration page's own rules, each to its record
// or to the reason it is refused, before anything is sent. Qt-free.
namespace brevast::import {

// The columns the import reads, in the order of the template ("registro" first).
enum class Column {
    Registro,
    Tipo,
    SerialSenha,
    ContadorId,
    Facilidade,
    Cartao,
    Unidade,
    Bloco,
    Grupo,
    RecsDestino,
    Identificacao,
    Marca,
    Cor,
    Placa,
};
inline constexpr std::size_t kColumns = 14;
// The column's name as Brevast writes it ("serialSenha").
std::string_view columnName(Column column);

// A name as the import compares it: letters without case and accents, surrounding blanks
// left out ("  Cartão " is "cartao").
std::string foldName(std::string_view utf8);

// Where each column is in the file's first row.
struct Header {
    std::array<std::optional<std::size_t>, kColumns> at;
    // The names of the columns the import does not read, as the file writes them.
    std::vector<std::string> ignored;

    std::optional<std::size_t> operator[](Column column) const
    {
        return at[static_cast<std::size_t>(column)];
    }
};

struct CheckedRow {
    int line = 0;             // the file's line (a CSV) or row (an .xlsx)
    std::size_t tableRow = 0; // the row's index in the table read
    std::string record;       // 78 upper-case hex digits; empty for a bad row
    std::string reason;       // why a bad row is refused

    bool bad() const { return record.empty(); }
};

struct Checked {
    // Why the file as a whole cannot be imported (no header, a column named twice, no
    // rows); the rows are then not checked.
    std::string problem;
    Header header;
    // Every row after the header that is not blank (all its cells empty), in file order.
    std::vector<CheckedRow> rows;

    std::size_t badCount() const;
    std::size_t goodCount() const { return rows.size() - badCount(); }
    // Nothing to refuse: every row gives a record.
    bool ok() const { return problem.empty() && badCount() == 0; }
};

// The first row names the columns; each row after it gives one record: the one in its
// "registro" cell when that is not empty, else one built from its other cells by the
// registration page's rules (registration::registerTyped). A row whose record has the delete
// key of an earlier row's is refused, naming that row.
Checked checkTable(const text::Table& table);

} // namespace brevast::import
