#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>

// CSV as RFC 4180 has it, for the exports of brevast-cli (",") and of the window (";", which
// a spreadsheet in Portuguese expects, its decimal mark being the comma).
namespace brevast::text {

// Put first in a file, it makes a spreadsheet read the UTF-8 accents right.
inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

// A field as it is, or quoted with its quotes doubled when it holds the separator, a quote
// or a line break; in a ";" file, a text a spreadsheet would run as a formula gets a leading
// apostrophe (csvFieldText).
QString csvField(const QString& text, QChar separator);

// One record: the fields joined by the separator, ended by CR LF, in UTF-8.
QByteArray csvLine(const QStringList& fields, QChar separator);

} // namespace brevast::text
