/*
 * Builds the import's sheets as tables and turns a table into CSV text. The template takes its
 * column order from Column and its choices from the lists that the row check also reads, so what
 * it offers is what the check knows. The report goes the other way: it starts from the input table
 * and uses each checked row's tableRow to set the outcome beside the cells it came from.
 */
#include "sheet.h"

#include "protocol/records.h"
#include "registration/registration.h"
#include "text/csv_reader.h"

namespace brevast::import {

text::Table templateTable()
{
    text::Table table;
    text::TableRow header;
    for (std::size_t c = 0; c < kColumns; ++c)
        header.cells.emplace_back(columnName(static_cast<Column>(c)));
    table.rows.push_back(std::move(header));
    // registro, tipo, serialSenha, contadorId, facilidade, cartao, unidade, bloco, grupo,
    // recsDestino, identificacao, marca, cor, placa
    const std::vector<std::vector<std::string>> examples = {
        {"", "Controle (TX)", "1A2B3C4", "0001", "", "", "101", "A", "0", "1,2", "APTO 101", "FIAT",
         "PRATA", "ABC1D23"},
        {"", "TAG Ativo", "2820E3", "", "", "", "101", "A", "0", "3", "APTO 101 TAG", "", "", ""},
        {"", "Cartão/Chaveiro", "", "", "10", "12345", "102", "B", "1", "4", "APTO 102", "", "",
         ""},
        {"", "Biometria (CTWB)", "", "12", "", "", "103", "1", "0", "", "MORADOR 103", "", "", ""},
        {"", "TAG Passivo", "00E123", "", "", "", "104", "2", "0", "5 6", "APTO 104", "HONDA",
         "PRETO", "XYZ9A87"},
        {"", "Senha (CTW)", "123456", "", "", "", "105", "C", "2", "", "SENHA 105", "", "", ""},
    };
    int line = 1;
    for (const std::vector<std::string>& cells : examples)
        table.rows.push_back({++line, cells});
    table.rows.front().line = 1;
    return table;
}

std::vector<text::Choices> templateChoices()
{
    const auto entries = [](const auto& list) {
        return std::vector<std::string>(list.begin(), list.end());
    };
    std::vector<std::string> blocks;
    for (int block = 0; block < registration::kBlockEntries; ++block)
        blocks.push_back(registration::blockEntry(block));
    // Column's value serves as the position in the sheet, which holds because templateTable writes
    // its header in that same order.
    return {{static_cast<std::size_t>(Column::Tipo), entries(protocol::kDeviceTypeEntries)},
            {static_cast<std::size_t>(Column::Bloco), blocks},
            {static_cast<std::size_t>(Column::Marca), entries(protocol::kBrands)},
            {static_cast<std::size_t>(Column::Cor), entries(protocol::kColors)}};
}

text::Table reportTable(const text::Table& input, const Checked& checked,
                        const std::vector<jobs::RowOutcome>& outcomes)
{
    text::Table report;
    if (input.rows.empty())
        return report;
    text::TableRow header = input.rows.front();
    const std::size_t width = header.cells.size();
    header.cells.emplace_back("resultado");
    header.cells.emplace_back("mensagem");
    report.rows.push_back(std::move(header));
    for (std::size_t i = 0; i < checked.rows.size(); ++i) {
        text::TableRow row = input.rows[checked.rows[i].tableRow];
        // A row shorter than the header is padded first: 5 cells under a header of 8 get three
        // empty ones, so the result lands in the ninth column, under "resultado".
        row.cells.resize(std::max(width, row.cells.size()));
        // Outcomes may be fewer than the rows, as when a run stopped early; the rest take a
        // default RowOutcome.
        const jobs::RowOutcome outcome = i < outcomes.size() ? outcomes[i] : jobs::RowOutcome{};
        row.cells.emplace_back(jobs::resultWord(outcome.result));
        row.cells.push_back(outcome.message);
        report.rows.push_back(std::move(row));
    }
    return report;
}

std::string sheetCsv(const text::Table& table)
{
    std::string csv = "\xEF\xBB\xBF";
    for (const text::TableRow& row : table.rows)
        csv += text::csvLineText(row.cells, ';', true);
    return csv;
}

} // namespace brevast::import
