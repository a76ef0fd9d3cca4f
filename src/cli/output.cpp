#include "output.h"

#include <QJsonDocument>
#include <algorithm>

namespace brevast::cli {

QString escapeForTerminal(const QString& text)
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
        const char16_t code = c.unicode();
        if (control(c))
            escaped +=
                QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, u'0');
        else
            escaped += c;
    }
    return escaped;
}

namespace {

// How long a result of a batched listing may wait for the system.
constexpr qint64 kBatchMs = 100;

} // namespace

void Output::result(const QJsonObject& object, const QString& text)
{
    if (m_json)
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    else
        writeLine(m_out, text);
    if (!m_batched || !m_sinceFlush.isValid() || m_sinceFlush.hasExpired(kBatchMs))
        flush();
}

void Output::flush()
{
    m_out.flush();
    m_sinceFlush.start();
}

void Output::message(const QString& text)
{
    if (m_json) {
        QJsonObject object;
        object.insert(QStringLiteral("mensagem"),
                      text.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(text));
        result(object, QString());
    } else if (!text.isNull()) {
        result({}, text);
    }
}

void Output::failure(const QString& text)
{
    flush();
    if (m_json) {
        QJsonObject object;
        object.insert(QStringLiteral("mensagem"), text);
        m_err << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    } else {
        writeLine(m_err, text);
    }
    m_err.flush();
}

void Output::writeLine(QTextStream& stream, const QString& text)
{
    stream << escapeForTerminal(text) << '\n';
}

} // namespace brevast::cli
