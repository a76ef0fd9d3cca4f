#include "trace_format.h"

#include "protocol/answer_text.h"
#include "text/plain.h"
#include "text/times.h"

#include <QStringList>
#include <algorithm>

namespace brevast::trace {

namespace p = protocol;

namespace {

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

QString symbol(Direction direction)
{
    switch (direction) {
    case Direction::Sent:
        return QStringLiteral(">");
    case Direction::Received:
        return QStringLiteral("<");
    case Direction::GivenUp:
        return QStringLiteral("x");
    case Direction::Link:
        return QStringLiteral("*");
    case Direction::Warning:
        break;
    }
    return QStringLiteral("!");
}

QString directionWord(Direction direction)
{
    switch (direction) {
    case Direction::Sent:
        return QStringLiteral("enviado");
    case Direction::Received:
        return QStringLiteral("recebido");
    case Direction::GivenUp:
        return QStringLiteral("descartado");
    case Direction::Link:
        return QStringLiteral("conexao");
    case Direction::Warning:
        break;
    }
    return QStringLiteral("aviso");
}

QString timeText(const connection::LocalTime& t)
{
    return twoDigits(t.hour) + u':' + twoDigits(t.minute) + u':' + twoDigits(t.second) + u'.' +
           QString::number(t.millisecond).rightJustified(3, u'0');
}

QString isoTime(const connection::LocalTime& t)
{
    return QString::number(t.year).rightJustified(4, u'0') + u'-' + twoDigits(t.month) + u'-' +
           twoDigits(t.day) + u'T' + timeText(t) + text::utcOffset(t.utcOffsetSeconds);
}

QString spacedHex(const p::Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex(' ')
        .toUpper();
}

QString bytesText(const Record& record)
{
    const QString kept = spacedHex(record.bytes);
    if (record.omitted == 0)
        return kept;
    return kept + QStringLiteral(" … (mais %1 bytes)").arg(record.omitted);
}

QString reasonText(p::Reassembler::GiveUp reason)
{
    using GiveUp = p::Reassembler::GiveUp;
    switch (reason) {
    case GiveUp::UnknownStart:
        return QStringLiteral("início desconhecido");
    case GiveUp::WrongChecksum:
        return QStringLiteral("checksum errado");
    case GiveUp::IdleLimit:
        return QStringLiteral("1 s sem bytes novos");
    case GiveUp::ConnectionEnded:
        return QStringLiteral("fim da conexão");
    case GiveUp::OverBound:
        break;
    }
    return QStringLiteral("acima do limite de espera");
}

QString description(const Record& record)
{
    switch (record.direction) {
    case Direction::Sent:
    case Direction::Received:
        return record.command
                   ? QString::fromUtf8(p::commandRow(*record.command).name.data(),
                                       qsizetype(p::commandRow(*record.command).name.size()))
                   : QString();
    case Direction::GivenUp:
        return reasonText(record.reason);
    case Direction::Link:
    case Direction::Warning:
        break;
    }
    return qs(record.text);
}

QString textLine(const Record& record)
{
    QString line = timeText(record.time) + QStringLiteral("  ") + symbol(record.direction);
    if (!record.bytes.empty())
        line += QStringLiteral("  ") + bytesText(record);
    return line + QStringLiteral("  ") + text::escapeControls(description(record));
}

QJsonObject jsonLine(const Record& record)
{
    QJsonObject line{
        {QStringLiteral("direcao"), directionWord(record.direction)},
        {QStringLiteral("hora"), isoTime(record.time)},
        {QStringLiteral("bytes"), QString::fromLatin1(p::toFrameText(record.bytes))},
        {QStringLiteral("descricao"), description(record)},
    };
    if (record.omitted > 0)
        line.insert(QStringLiteral("bytesOmitidos"), qint64(record.omitted));
    return line;
}

QString summary(const Record& record)
{
    // The command the session dispatched the frame by, as the trace kept it.
    if (record.direction != Direction::Received || !record.command)
        return {};
    const p::CommandRow& row = p::commandRow(*record.command);
    const std::optional<p::ByteItems> items = p::ByteItems::from(record.bytes);
    if (!row.decode || !items)
        return {};
    return text::escapeControls(qs(p::answerText(row.decode(*items), p::Detail::Brief)));
}

} // namespace brevast::trace
