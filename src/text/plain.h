#pragma once

#include <QString>

namespace brevast::text {

// Characters below 0x20 and from 0x7F to 0x9F written as \xNN, so a text that came from the
// central cannot drive a terminal nor hide in a table cell or a spreadsheet's field.
QString escapeControls(const QString& text);

} // namespace brevast::text
