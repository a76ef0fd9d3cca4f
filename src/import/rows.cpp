/*
 * Turns the rows of a sheet into registration records, or into a Portuguese reason for a row that
 * is refused. checkTable maps the first row's names to columns, then hands each row that is not
 * blank to a RowReader, which takes the record from the registro cell or builds one from the
 * others. Names and list entries are compared folded, against lookup maps that all rows share and
 * that are built on first use. Delete keys are compared last, so the order of the rows decides
 * which of two equal devices stays.
 */
#include "rows.h"

#include "protocol/conversions.h"
#include "protocol/records.h"
#include "registration/registration.h"
#include "text/unicode.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

namespace brevast::import {

namespace {

namespace p = protocol;
namespace r = registration;

// In the order of Column, whose value is the index here: a new column must take the same place in
// both and raise kColumns.
constexpr std::array<std::string_view, kColumns> kColumnNames = {
    "registro", "tipo",  "serialSenha", "contadorId",    "facilidade", "cartao", "unidade",
    "bloco",    "grupo", "recsDestino", "identificacao", "marca",      "cor",    "placa"};

// Latin-1's letters with accents, from 0xC0, to the letter without them (lower case).
constexpr std::string_view kUnaccented = "aaaaaaaceeeeiiiidnooooo*ouuuuyts"
                                         "aaaaaaaceeeeiiiidnooooo/ouuuuyty";

// Only A to Z and Latin-1's accented letters change; other characters pass through as UTF-8. "Ç"
// is 0xC7, index 7 of kUnaccented, so "c". The signs × (0xD7) and ÷ (0xF7) lie among the letters
// without being letters: they skip the table, where "*" and "/" merely hold their places.
std::string foldUtf16(std::u16string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (char16_t c : text) {
        if (c >= u'A' && c <= u'Z')
            folded += static_cast<char>(c - u'A' + 'a');
        else if (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7)
            folded += kUnaccented[c - 0xC0];
        else if (c < 0x80)
            folded += static_cast<char>(c);
        else
            text::appendUtf8(folded, c);
    }
    // Only the ends are trimmed: blanks inside a name stay, so "CT  Visitante" with two spaces
    // does not fold to the same text as "CT Visitante".
    const std::size_t first = folded.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = folded.find_last_not_of(" \t");
    return folded.substr(first, last - first + 1);
}

// For messages only: quotes inside the text are not escaped.
std::string quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

// The lists' entries as the import compares them (foldName), to their indexes: built once.
using Folded = std::unordered_map<std::string, int>;

struct Lists {
    Folded types;
    Folded blocks;
    Folded brands;
    Folded colors;
};

// emplace keeps an entry already there, so of two entries that fold alike the lower index wins.
template <std::size_t N> Folded foldedList(const std::array<std::string_view, N>& entries)
{
    Folded folded;
    for (std::size_t i = 0; i < N; ++i)
        folded.emplace(foldName(entries[i]), static_cast<int>(i));
    return folded;
}

// The static local is initialised once, at the first call, even with several threads; after that
// the maps are only read.
const Lists& lists()
{
    static const Lists built = [] {
        Lists l;
        // The registration page's entries, then the type texts the device list shows
        // ("Cartão", "CT Visitante") for the same types.
        l.types = foldedList(p::kDeviceTypeEntries);
        // The last digit of a type's code picks its names in kRecordTypeNames. emplace leaves a
        // name already in the map alone, so the page's own entries, put in first, keep their
        // index, and a digit shared by two indexes gives its name to the lower one.
        for (int index = 0; index < static_cast<int>(p::kDeviceTypeEntries.size()); ++index) {
            const int digit = p::CodigoTipo(index).back() - '0';
            for (const p::RecordTypeName& name : p::kRecordTypeNames) {
                if (name.digit == digit)
                    l.types.emplace(foldName(name.name), index);
            }
            if (digit == 3)
                l.types.emplace(foldName(p::kVisitorCard), index);
        }
        for (int block = 0; block < r::kBlockEntries; ++block)
            l.blocks.emplace(foldName(r::blockEntry(block)), block);
        l.brands = foldedList(p::kBrands);
        l.colors = foldedList(p::kColors);
        return l;
    }();
    return built;
}

// The caller folds the text first: the maps hold only folded keys, so "PRATA" as written would
// miss "prata".
std::optional<int> indexIn(const Folded& list, const std::string& folded)
{
    const auto found = list.find(folded);
    return found == list.end() ? std::nullopt : std::optional<int>(found->second);
}

// A decimal number within its range, or the reason it is not one.
std::optional<int> ranged(std::string_view text, int low, int high, std::string& reason,
                          std::string_view column)
{
    // The bounds are compared as unsigned numbers, so low and high must not be negative. With 0 to
    // 9999, "9999" gives 9999 and "10000" gives nothing; reason is written only on failure.
    std::uint64_t value = 0;
    if (!text.empty() && p::readDecimal(text, value) && value >= std::uint64_t(low) &&
        value <= std::uint64_t(high))
        return static_cast<int>(value);
    reason = std::string(column) + " aceita números de " + std::to_string(low) + " a " +
             std::to_string(high) + ": " + quoted(text);
    return std::nullopt;
}

std::string trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Reads one row through the header's positions. It holds references only, so both must outlive it;
// checkTable uses it as a temporary within one statement.
class RowReader {
public:
    RowReader(const Header& header, const text::TableRow& row) : m_header(header), m_row(row) {}

    // The record of the row, or `reason` says why there is none.
    std::string record(std::string& reason) const
    {
        // A filled registro cell settles the row: the other cells are not looked at, even when the
        // text is malformed and the row is refused.
        const std::string registro = cell(Column::Registro);
        if (!registro.empty()) {
            if (!p::isRecordText(registro)) {
                reason = "registro deve ter 78 dígitos hexadecimais: " + quoted(registro);
                return {};
            }
            // CheckedRow::record promises upper case. The cast to unsigned char keeps toupper
            // within the values it is defined for.
            std::string upper = registro;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            return upper;
        }
        // this-> is needed, as the local of the same name already hides the method inside its own
        // initialiser.
        const std::optional<r::Typed> typed = this->typed(reason);
        if (!typed)
            return {};
        // Not const, so that the record can be moved out below.
        r::Registration registration = r::registerTyped(*typed);
        if (!registration.record) {
            reason = registration.problem;
            return {};
        }
        return std::move(*registration.record);
    }

private:
    // A column the header lacks reads as an empty cell, so a missing column and a blank cell get
    // the same default or the same refusal.
    std::string cell(Column column) const
    {
        const std::optional<std::size_t> at = m_header[column];
        return at ? trimmed(text::cellOf(m_row, *at)) : std::string();
    }

    // The type comes first because its TypeState decides whether the serial, Wiegand and counter
    // cells are read at all. Most of the other cells have a default when empty. A step that fails
    // leaves its text in reason and ends the reading, so a row shows one problem at a time.
    std::optional<r::Typed> typed(std::string& reason) const
    {
        r::Typed typed;
        const std::string tipo = cell(Column::Tipo);
        if (tipo.empty()) {
            reason = "tipo vazio: escolha um de " + typeChoices();
            return std::nullopt;
        }
        const std::optional<int> type = indexIn(lists().types, foldName(tipo));
        if (!type) {
            reason = "tipo desconhecido: " + quoted(tipo) + "; escolha um de " + typeChoices();
            return std::nullopt;
        }
        typed.typeIndex = *type;
        const r::TypeState state = r::typeState(*type);

        if (state.serialEnabled) {
            std::string serial = cell(Column::SerialSenha);
            const std::string facility = cell(Column::Facilidade);
            const std::string card = cell(Column::Cartao);
            // A serial written in the sheet wins over facilidade and cartao. They are converted
            // only when it is empty, the type allows it and at least one of them is filled; the
            // other may then reach convertWiegand empty.
            if (serial.empty() && state.convWieEnabled && (!facility.empty() || !card.empty())) {
                const r::WiegandConversion converted = r::convertWiegand(facility, card);
                if (!converted.problem.empty()) {
                    reason = converted.problem;
                    return std::nullopt;
                }
                serial = converted.serial;
            }
            if (serial.empty()) {
                reason = state.convWieEnabled ? "serialSenha vazio (ou facilidade e cartao)"
                                              : "serialSenha vazio";
                return std::nullopt;
            }
            typed.serial = text::utf8ToUtf16(serial);
        }
        // An empty counter is not refused here: typed.counter keeps its default and registerTyped
        // judges the whole.
        if (state.counterEnabled) {
            if (const std::string counter = cell(Column::ContadorId); !counter.empty())
                typed.counter = text::utf8ToUtf16(counter);
        }

        // An empty cell gives the fallback; a bad number gives nothing and fills reason.
        const auto number = [&](Column column, int low, int high, int fallback) {
            const std::string text = cell(column);
            return text.empty() ? std::optional<int>(fallback)
                                : ranged(text, low, high, reason, columnName(column));
        };
        const std::optional<int> unit = number(Column::Unidade, 0, 9999, 0);
        const std::optional<int> group = number(Column::Grupo, 0, 15, 0);
        // Both cells are read before either is tested, so when both are out of range the reason
        // shown is the group's, written last.
        if (!unit || !group)
            return std::nullopt;
        typed.unit = *unit;
        typed.group = *group;

        const std::optional<int> block = blockIndex(cell(Column::Bloco), reason);
        if (!block)
            return std::nullopt;
        typed.block = *block;

        if (!receivers(cell(Column::RecsDestino), typed.receivers, reason))
            return std::nullopt;

        // An empty cell means the fallback: no brand for marca, entry 0 for cor. The text is
        // folded before the lookup, so " prata" finds "PRATA".
        const auto listEntry = [&](Column column, const Folded& entries, int fallback,
                                   std::string_view caption) -> std::optional<int> {
            const std::string text = cell(column);
            if (text.empty())
                return fallback;
            if (const std::optional<int> index = indexIn(entries, foldName(text)))
                return index;
            reason = std::string(caption) + " desconhecida: " + quoted(text);
            return std::nullopt;
        };
        const std::optional<int> brand =
            listEntry(Column::Marca, lists().brands, p::kNoVehicleBrand, "marca");
        const std::optional<int> color = listEntry(Column::Cor, lists().colors, 0, "cor");
        // As with unidade and grupo, a bad cor overwrites the reason of a bad marca.
        if (!brand || !color)
            return std::nullopt;
        typed.brand = *brand;
        typed.color = *color;

        typed.label = text::utf8ToUtf16(cellRaw(Column::Identificacao));
        typed.plate = text::utf8ToUtf16(cellRaw(Column::Placa));
        return typed;
    }

    // Label and plate as written: a blank is part of what the central shows.
    std::string cellRaw(Column column) const
    {
        const std::optional<std::size_t> at = m_header[column];
        return at ? text::cellOf(m_row, *at) : std::string();
    }

    static std::string typeChoices()
    {
        std::string choices;
        for (const std::string_view entry : p::kDeviceTypeEntries)
            choices += (choices.empty() ? "" : ", ") + quoted(entry);
        return choices;
    }

    // Gives the index in the page's list, not the number written; an empty cell is index 0.
    // Leading zeros are dropped: "007" has its first other character at 2 and becomes "7". A text
    // of zeros alone is left whole, since there is nothing to stop at, and is looked up as it
    // stands.
    static std::optional<int> blockIndex(const std::string& text, std::string& reason)
    {
        if (text.empty())
            return 0;
        std::string folded = foldName(text);
        const std::size_t digits = folded.find_first_not_of('0');
        if (digits != std::string::npos && digits > 0)
            folded.erase(0, digits);
        if (const std::optional<int> block = indexIn(lists().blocks, folded))
            return block;
        reason = "bloco aceita de \"A\" a \"Z\" ou de \"1\" a \"230\": " + quoted(text);
        return std::nullopt;
    }

    // Commas, semicolons, spaces and tabs end an item and empty items are skipped, so "1, 2" sets
    // chosen[0] and chosen[1], while "12" is a single item above 8 and is refused. An empty text
    // chooses no receiver. On failure chosen may be partly set; typed() then drops it with the
    // rest.
    static bool receivers(const std::string& text, std::array<bool, 8>& chosen, std::string& reason)
    {
        std::string item;
        const auto take = [&] {
            if (item.empty())
                return true;
            std::uint64_t receiver = 0;
            if (!p::readDecimal(item, receiver) || receiver < 1 || receiver > 8) {
                reason = "recsDestino aceita receptores de 1 a 8: " + quoted(text);
                return false;
            }
            chosen[receiver - 1] = true;
            item.clear();
            return true;
        };
        for (const char c : text) {
            if (c == ',' || c == ' ' || c == '\t' || c == ';') {
                if (!take())
                    return false;
            } else {
                item += c;
            }
        }
        // The last item has no separator after it, so it is taken here.
        return take();
    }

    const Header& m_header;
    const text::TableRow& m_row;
};

// Cells holding only spaces and tabs count as empty, and a row with no cells at all is blank too.
bool blank(const text::TableRow& row)
{
    return std::all_of(row.cells.begin(), row.cells.end(),
                       [](const std::string& cell) { return trimmed(cell).empty(); });
}

} // namespace

std::string_view columnName(Column column)
{
    return kColumnNames[static_cast<std::size_t>(column)];
}

std::string foldName(std::string_view utf8)
{
    return foldUtf16(text::utf8ToUtf16(utf8));
}

std::size_t Checked::badCount() const
{
    return static_cast<std::size_t>(
        std::count_if(rows.begin(), rows.end(), [](const CheckedRow& row) { return row.bad(); }));
}

Checked checkTable(const text::Table& table)
{
    Checked checked;
    if (table.rows.empty()) {
        checked.problem = "o arquivo está vazio: a primeira linha deve nomear as colunas";
        return checked;
    }
    const text::TableRow& first = table.rows.front();
    // The columns may stand in any order: header.at keeps each one's position in the file. A
    // column without a name is passed over and not listed as ignored.
    for (std::size_t at = 0; at < first.cells.size(); ++at) {
        const std::string folded = foldName(first.cells[at]);
        if (folded.empty())
            continue;
        std::optional<std::size_t> column;
        // The known names are folded too, as some have capitals: "serialSenha" and a file's
        // "SERIALSENHA" both become "serialsenha".
        for (std::size_t c = 0; c < kColumns; ++c) {
            if (foldName(kColumnNames[c]) == folded)
                column = c;
        }
        if (!column) {
            checked.header.ignored.push_back(trimmed(first.cells[at]));
            continue;
        }
        // With a name given twice it would be open which cell counts, so the whole file is
        // refused.
        if (checked.header.at[*column]) {
            checked.problem = "a coluna " + std::string(kColumnNames[*column]) +
                              " aparece duas vezes na primeira linha";
            return checked;
        }
        checked.header.at[*column] = at;
    }
    // Either one is enough: registro can carry whole records, and tipo is a cell that a record
    // built from the others cannot do without.
    if (!checked.header[Column::Registro] && !checked.header[Column::Tipo]) {
        checked.problem = "a primeira linha deve nomear as colunas: falta a coluna tipo (ou "
                          "registro)";
        return checked;
    }

    std::unordered_map<std::string, int> keys; // delete key to the first line that gave it
    // An empty table has returned above, so the subtraction cannot wrap.
    checked.rows.reserve(table.rows.size() - 1);
    for (std::size_t i = 1; i < table.rows.size(); ++i) {
        const text::TableRow& row = table.rows[i];
        if (blank(row))
            continue;
        CheckedRow result;
        // line is for the messages; tableRow leads reportTable back to the input row, which the
        // position in checked.rows cannot do once a blank row was skipped.
        result.line = row.line;
        result.tableRow = i;
        std::string record = RowReader(checked.header, row).record(result.reason);
        if (!record.empty()) {
            // emplace leaves an earlier key in place and returns its entry, so a third row with
            // the same key also names the first. A row refused here keeps an empty record, which
            // is what makes it bad.
            const auto [earlier, added] = keys.emplace(p::deleteKey(record), row.line);
            if (added)
                result.record = std::move(record);
            else
                result.reason = "mesmo dispositivo (mesma chave de exclusão) da linha " +
                                std::to_string(earlier->second);
        }
        checked.rows.push_back(std::move(result));
    }
    return checked;
}

} // namespace brevast::import
