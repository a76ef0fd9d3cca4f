#pragma once

#include <QElapsedTimer>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>

namespace brevast::trace {
struct Record;
}

namespace brevast::cli {

// Where results and messages go, in text or in JSON (one object per line).
class Output {
public:
    Output(QTextStream& out, QTextStream& err, bool json) : m_out(out), m_err(err), m_json(json) {}

    bool json() const { return m_json; }

    // Results reach standard output line by line (the default, for verbs that report as
    // things happen), or for a long listing in batches, a few times a second: one system
    // call per record would slow the download down. Errors always go at once, after the
    // results before them.
    void setBatched(bool batched) { m_batched = batched; }
    // Hands every result written so far to the system.
    void flush();

    // A result: its JSON object, or its line of text.
    void result(const QJsonObject& object, const QString& text);
    // A result that is a message ({"mensagem": text}); a null text is a status that shows
    // nothing: null in JSON, no line in text.
    void message(const QString& text);
    // Text already safe for a terminal, written as it is, line ending included: a CSV
    // record ends in CR LF.
    void verbatim(const QString& text);
    // An error or failure message, on the error stream.
    void failure(const QString& text);
    // A line of the trace, on the error stream, at once.
    void trace(const trace::Record& record);

    // Long work's progress bar on the error stream, "done of total", its rate and the time
    // left, for a person watching a terminal: shown only when the error stream is one and
    // neither JSON nor the trace is written (the caller says so). Redrawn a few times a
    // second at most; erased before any other line is written, and by endProgress().
    void setProgressShown(bool shown) { m_progressShown = shown; }
    void progress(qint64 done, qint64 total);
    void endProgress();

private:
    void writeLine(QTextStream& stream, const QString& text);
    void eraseBar();

    QTextStream& m_out;
    QTextStream& m_err;
    bool m_json;
    bool m_batched = false;
    QElapsedTimer m_sinceFlush;
    bool m_progressShown = false;
    bool m_barDrawn = false;
    QElapsedTimer m_progressStart;
    QElapsedTimer m_sinceBar;
};

} // namespace brevast::cli
