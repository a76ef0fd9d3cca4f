#include "entry_rules.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace brevast::ui {

EntryValidator::EntryValidator(QLineEdit* edit, KeyClassOf keys)
    : QValidator(edit), m_edit(edit), m_keys(std::move(keys)), m_previous(edit->text())
{
    const QVariant limit = edit->property("typingLimit");
    if (limit.isValid())
        m_limit = limit.toInt();
    m_upperCase = edit->property("upperCase").toBool();
    m_latin1Only = edit->property("latin1Only").toBool();
    // The validator needs the text before each change to tell shortening from lengthening.
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_previous = text; });
    edit->setValidator(this);
}

QString EntryValidator::shown(const QString& text) const
{
    if (!m_upperCase)
        return text;
    return QString::fromStdU16String(registration::toEditUpper(text.toStdU16String()));
}

QValidator::State EntryValidator::validate(QString& input, int& pos) const
{
    (void)pos; // upper-casing keeps the length, so the cursor stays where it was
    const QString text = shown(input);
    if (!m_written.isNull() && text == m_written) {
        input = text;
        return Acceptable;
    }
    const std::optional<registration::KeyClass> keys = m_keys ? m_keys() : std::nullopt;
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // Control characters pass as keys (Backspace, the shortcuts), never as text.
        if (code < 32 || (m_latin1Only && code > 0xFF))
            return Invalid;
        if (keys && !registration::keyPasses(*keys, code))
            return Invalid;
    }
    // Over the limit only by shortening a longer text the tool wrote.
    if (text.size() > m_limit && text.size() >= m_previous.size())
        return Invalid;
    input = text;
    return Acceptable;
}

void EntryValidator::write(const QString& text)
{
    m_written = shown(text);
    m_edit->setText(m_written);
}

EntryValidator* entryValidator(const QLineEdit* edit)
{
    return qobject_cast<EntryValidator*>(const_cast<QValidator*>(edit->validator()));
}

KeyFilter::KeyFilter(QLineEdit* edit, std::function<bool(char16_t)> passes)
    : QObject(edit), m_passes(std::move(passes))
{
    edit->installEventFilter(this);
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    for (const QChar c : key->text()) {
        // Delete comes with the text DEL on some platforms; it is a key, not a character.
        if (c.unicode() == 0x7F)
            continue;
        if (!m_passes(c.unicode()))
            return true; // dropped: the field does not change
    }
    return QObject::eventFilter(watched, event);
}

} // namespace brevast::ui
