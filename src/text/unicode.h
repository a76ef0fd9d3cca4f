#pragma once

#include <string>
#include <string_view>

// Text encodings met in files from elsewhere, without Qt (a Windows build of Qt has no codec
// for Windows-1252).
namespace brevast::text {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view bytes);
// Windows-1252 (what a spreadsheet in Portuguese saves on Windows) to UTF-8. Its five
// unassigned bytes are taken as the C1 controls of the same number, as Windows does.
std::string windows1252ToUtf8(std::string_view bytes);
// One code point appended as UTF-8.
void appendUtf8(std::string& out, char32_t code);
// UTF-8 (well-formed) to UTF-16.
std::u16string utf8ToUtf16(std::string_view utf8);

// A text a spreadsheet would take as a formula (or that the apostrophe rule below would
// change): it starts with "=", "+", "-", "@", a tab or a carriage return, after any number of
// apostrophes.
bool needsFormulaGuard(std::string_view text);
// Brevast's spreadsheet CSVs write such a text with one more apostrophe in front, and the
// import takes one off again: "'=2+3" reads "=2+3"; any other text is left as it is.
std::string_view withoutFormulaGuard(std::string_view text);

} // namespace brevast::text
