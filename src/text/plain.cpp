#include "plain.h"

#include <algorithm>

namespace brevast::text {

QString escapeControls(const QString& text)
{
    const auto control = [](QChar c) {
        const char16_t code = c.unicode();
        return code < 0x20 || (code >= 0x7F && code <= 0x9F);
    };
    // Most texts hold nothing to escape: they go out as they are, uncopied.
    if (std::none_of(text.begin(), text.end(), control))
        return text;
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        if (control(c))
            escaped += QStringLiteral("\\x") +
                       QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        else
            escaped += c;
    }
    return escaped;
}

} // namespace brevast::text
