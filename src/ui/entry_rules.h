#pragma once

#include "registration/registration.h"

#include <QObject>
#include <QString>
#include <QValidator>
#include <functional>
#include <optional>

class QLineEdit;

namespace brevast::ui {

// What an entry field takes, typed or pasted: the characters of its class (any, when it has
// none), at most its typing limit, Latin-1 only where asked, letters shown upper case where
// asked. Texts the tool writes (write()) are kept whole: the typing limit limits typing and
// pasting only, so a free ID of 65280 written into a four-character field stays 65280.
class EntryValidator : public QValidator {
    Q_OBJECT
public:
    using KeyClassOf = std::function<std::optional<registration::KeyClass>()>;

    // The field's rules come from its dynamic properties typingLimit, upperCase and
    // latin1Only; its character class, when it has one, from `keys` at each change.
    EntryValidator(QLineEdit* edit, KeyClassOf keys = {});

    State validate(QString& input, int& pos) const override;

    int limit() const { return m_limit; }
    void setLimit(int limit) { m_limit = limit; }
    // Writes a text of the tool's own into the field, whatever its length.
    void write(const QString& text);

    // The text as the field shows it: upper case where the field asks for it.
    QString shown(const QString& text) const;

private:
    QLineEdit* m_edit;
    KeyClassOf m_keys;
    int m_limit = 32767;
    bool m_upperCase = false;
    bool m_latin1Only = false;
    QString m_written;  // the last text the tool wrote
    QString m_previous; // the text before the change being validated
};

// The key filter of an entry field: a typed character that `passes` refuses is dropped
// before it reaches the field. Keys without text (arrows, function keys) always pass.
class KeyFilter : public QObject {
    Q_OBJECT
public:
    KeyFilter(QLineEdit* edit, std::function<bool(char16_t)> passes);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool(char16_t)> m_passes;
};

// The validator installed on an edit by EntryValidator, or nullptr.
EntryValidator* entryValidator(const QLineEdit* edit);

} // namespace brevast::ui
