#include "output.h"

#include <QJsonDocument>

namespace brevast::cli {

QString escapeForTerminal(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
            escaped +=
                QStringLiteral("\\x") + QString::number(code, 16).toUpper().rightJustified(2, u'0');
        else
            escaped += c;
    }
    return escaped;
}

void Output::result(const QJsonObject& object, const QString& text)
{
    if (m_json)
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    else
        writeLine(m_out, text);
    m_out.flush();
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
