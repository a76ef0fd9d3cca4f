/*
 * Turns the bytes of a CSV into rows of UTF-8 cells, and cells back into CSV text. Reading settles
 * the encoding first, so that the separator search and the parser both work on UTF-8, then walks
 * the text once, record by record, with a position and a line counter shared by the parser's
 * methods. Writing puts the formula apostrophe on before it quotes, and reading takes it off after
 * the quotes are undone, so the two steps mirror each other.
 */
#include "csv_reader.h"

#include "unicode.h"

namespace brevast::text {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first line that is not blank holds a ";" outside quotes.
char separatorOf(std::string_view text)
{
    // Quotes are toggled here, not parsed: a doubled quote flips the state twice and leaves it as
    // it was. The ";" in "a;b",c is inside quotes, so that line gives ",".
    bool quoted = false;
    bool content = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
            content = true;
        } else if (!quoted && (c == '\n' || c == '\r')) {
            if (content)
                break;
        } else if (!quoted && c == ';') {
            return ';';
        } else {
            content = true;
        }
    }
    return ',';
}

// Keeps a view, not a copy: the text must outlive the parser. Made for one run(), since nothing
// sets the position back.
class Parser {
public:
    Parser(std::string_view text, char separator) : m_text(text), m_separator(separator) {}

    CsvRead run()
    {
        CsvRead read;
        read.separator = m_separator;
        Table table;
        while (m_at < m_text.size()) {
            TableRow row;
            // Taken before readRow, which also moves m_line past the line breaks inside quotes.
            row.line = m_line;
            if (!readRow(row.cells)) {
                read.problem = "aspas abertas na linha " + std::to_string(row.line) +
                               " não se fecham até o fim do arquivo";
                return read;
            }
            // A blank line comes out as one empty unquoted cell and is dropped; a line holding
            // just "" stays, as a row with one empty cell.
            if (!(row.cells.size() == 1 && row.cells.front().empty() && !m_lastQuoted))
                table.rows.push_back(std::move(row));
        }
        read.table = std::move(table);
        return read;
    }

private:
    // A line end at m_at (CR LF, LF or CR): consumed, counted. False when there is none.
    bool lineEnd()
    {
        if (m_at >= m_text.size())
            return false;
        if (m_text[m_at] == '\r') {
            ++m_at;
            if (m_at < m_text.size() && m_text[m_at] == '\n')
                ++m_at;
        } else if (m_text[m_at] == '\n') {
            ++m_at;
        } else {
            return false;
        }
        ++m_line;
        return true;
    }

    // One record, up to and including its line end. False for a quote left open.
    bool readRow(std::vector<std::string>& cells)
    {
        for (;;) {
            std::string field;
            // Reset for each field, so after a record it speaks of the last one, which in a
            // one-cell row is the cell run() asks about.
            m_lastQuoted = false;
            if (m_at < m_text.size() && m_text[m_at] == '"') {
                m_lastQuoted = true;
                ++m_at;
                if (!readQuoted(field))
                    return false;
            }
            // Unquoted text, or whatever follows a closing quote, up to the separator.
            while (m_at < m_text.size()) {
                const char c = m_text[m_at];
                if (c == m_separator || c == '\n' || c == '\r')
                    break;
                field += c;
                ++m_at;
            }
            cells.emplace_back(withoutFormulaGuard(field));
            // A separator promises another field, even at the end of the text: "a;" gives two
            // cells, the second empty.
            if (m_at < m_text.size() && m_text[m_at] == m_separator) {
                ++m_at;
                continue;
            }
            lineEnd();
            return true;
        }
    }

    bool readQuoted(std::string& field)
    {
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '"') {
                if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
                    field += '"';
                    m_at += 2;
                    continue;
                }
                ++m_at;
                return true;
            }
            if (c == '\r' || c == '\n') {
                // A line break inside quotes is part of the field, as the file has it.
                const std::size_t from = m_at;
                // lineEnd counts the line, so that later rows keep their right number, and the
                // bytes it passed are copied unchanged.
                lineEnd();
                field.append(m_text.substr(from, m_at - from));
                continue;
            }
            field += c;
            ++m_at;
        }
        return false;
    }

    std::string_view m_text;
    char m_separator;
    std::size_t m_at = 0;
    int m_line = 1;
    bool m_lastQuoted = false;
};

} // namespace

CsvRead readCsv(std::string_view bytes)
{
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        bytes.remove_prefix(kByteOrderMark.size());
    // Owns the converted text that `bytes` then views, so it has to live until the parser is done.
    std::string converted;
    const bool windows1252 = !isUtf8(bytes);
    if (windows1252) {
        converted = windows1252ToUtf8(bytes);
        bytes = converted;
    }
    CsvRead read = Parser(bytes, separatorOf(bytes)).run();
    read.windows1252 = windows1252;
    return read;
}

std::string csvFieldText(std::string_view text, char separator, bool guard)
{
    std::string field;
    if (guard && needsFormulaGuard(text))
        field += '\'';
    field += text;
    if (field.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos)
        return field;
    std::string quotedField = "\"";
    for (const char c : field) {
        quotedField += c;
        if (c == '"')
            quotedField += '"';
    }
    return quotedField + '"';
}

std::string csvLineText(const std::vector<std::string>& fields, char separator, bool guard)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += separator;
        line += csvFieldText(fields[i], separator, guard);
    }
    return line + "\r\n";
}

} // namespace brevast::text
