#include "output.h"

#include "trace/trace_format.h"

#include <QJsonDocument>
#include <algorithm>

namespace brevast::cli {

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

void Output::verbatim(const QString& text)
{
    m_out << text;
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

void Output::trace(const trace::Record& record)
{
    // What went to standard output before it happened comes first, as it happened.
    flush();
    if (m_json)
        m_err << QJsonDocument(trace::jsonLine(record)).toJson(QJsonDocument::Compact) << '\n';
    else
        m_err << trace::textLine(record) << '\n';
    m_err.flush();
}

void Output::writeLine(QTextStream& stream, const QString& text)
{
    stream << trace::escapeControls(text) << '\n';
}

} // namespace brevast::cli
