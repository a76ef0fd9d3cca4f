/*
 * Writes results to one text stream and errors, trace lines and the progress bar to another, as
 * escaped text or as compact JSON. Since the two streams buffer separately, the order seen by the
 * reader is kept by hand: a line first erases the bar, and an error or trace line also flushes the
 * results waiting before it. In batched mode the flush timer decides whether a result goes out at
 * once or stays buffered.
 */
#include "output.h"

#include "text/plain.h"
#include "trace/trace_format.h"

#include <QJsonDocument>
#include <QLocale>
#include <algorithm>

namespace brevast::cli {

namespace {

// How long a result of a batched listing may wait for the system.
constexpr qint64 kBatchMs = 100;
// How often the progress bar is drawn again.
constexpr qint64 kBarMs = 200;
// Counted in characters between the brackets, filled and unfilled together.
constexpr int kBarWidth = 24;

// The locale is fixed, so 12345 reads 12.345 whatever the system's settings are.
QString grouped(qint64 value)
{
    static const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    return portuguese.toString(value);
}

// Hours appear only from 60 minutes on: 125 seconds give 2:05, and 3725 seconds give 1:02:05.
QString duration(qint64 seconds)
{
    const qint64 minutes = seconds / 60;
    return minutes >= 60
               ? QStringLiteral("%1:%2:%3")
                     .arg(minutes / 60)
                     .arg(minutes % 60, 2, 10, QChar(u'0'))
                     .arg(seconds % 60, 2, 10, QChar(u'0'))
               : QStringLiteral("%1:%2").arg(minutes).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

void Output::result(const QJsonObject& object, const QString& text)
{
    eraseBar();
    if (m_json)
        m_out << QJsonDocument(object).toJson(QJsonDocument::Compact) << '\n';
    else
        writeLine(m_out, text);
    // The age of the batch is checked only when something is written, so the last results of a
    // listing stay buffered until a flush. An invalid timer means nothing was flushed yet, so the
    // first result goes out at once.
    if (!m_batched || !m_sinceFlush.isValid() || m_sinceFlush.hasExpired(kBatchMs))
        flush();
}

void Output::verbatim(const QString& text)
{
    eraseBar();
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
        // An empty text that is not null still prints an empty line; only null prints none.
        result({}, text);
    }
}

void Output::failure(const QString& text)
{
    eraseBar();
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
    eraseBar();
    flush();
    if (m_json)
        m_err << QJsonDocument(trace::jsonLine(record)).toJson(QJsonDocument::Compact) << '\n';
    else
        m_err << trace::textLine(record) << '\n';
    m_err.flush();
}

void Output::progress(qint64 done, qint64 total)
{
    if (!m_progressShown || total <= 0)
        return;
    if (!m_progressStart.isValid())
        m_progressStart.start();
    // The last step skips the interval, so the bar does not stop short of the total.
    if (m_sinceBar.isValid() && !m_sinceBar.hasExpired(kBarMs) && done < total)
        return;
    m_sinceBar.start();
    // Lines written before the bar come first, so none lands on its line.
    m_out.flush();
    // With 50 of 200 done, 24 * 50 / 200 gives 6 filled and 18 unfilled. The min keeps the
    // unfilled count from going negative if done passes total.
    const int filled = int(kBarWidth * std::min(done, total) / total);
    QString bar = u'\r' + QStringLiteral("[%1%2] %3 de %4")
                              .arg(QString(filled, u'#'), QString(kBarWidth - filled, u'-'),
                                   grouped(done), grouped(total));
    const double seconds = double(m_progressStart.elapsed()) / 1000;
    // Too short a time gives a wild rate, and done above zero keeps the division below valid. With
    // 50 of 200 done after 10 seconds, the rate is 5/s and 0:30 remains.
    if (done > 0 && seconds >= 0.5) {
        const double rate = double(done) / seconds;
        bar += QStringLiteral("  %1/s  restam %2")
                   .arg(grouped(qint64(rate)), duration(qint64(double(total - done) / rate)));
    }
    // Clears what a longer earlier bar left to the right.
    m_err << bar << QStringLiteral("\x1b[K");
    m_err.flush();
    m_barDrawn = true;
}

void Output::endProgress()
{
    eraseBar();
    m_progressStart.invalidate();
    m_sinceBar.invalidate();
}

void Output::eraseBar()
{
    if (!m_barDrawn)
        return;
    m_barDrawn = false;
    // Flushed at once because the next line may go to the other stream.
    m_err << QStringLiteral("\r\x1b[K");
    m_err.flush();
}

void Output::writeLine(QTextStream& stream, const QString& text)
{
    stream << text::escapeControls(text) << '\n';
}

} // namespace brevast::cli
