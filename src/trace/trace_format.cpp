/*
 * Turns the records of the protocol's trace into text, with functions that keep no state. A line
 * is put together from small pieces: the time, the direction's symbol or word, the bytes as hex
 * and a description. The summary takes another path: it goes back to the frame's bytes, finds
 * their decoder in the command table and picks a few fields from the decoded value. Control
 * characters are escaped as the last step for the text line and the summary, while the JSON form
 * keeps the description as it is.
 */
#include "trace_format.h"

#include "protocol/records.h"
#include "text/plain.h"
#include "text/times.h"

#include <QStringList>
#include <algorithm>
#include <variant>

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

// Joins several lambdas into one callable with all their overloads, so that std::visit picks the
// lambda by the type the variant holds. If a type is added to the variant and no lambda accepts
// it, the visit does not compile.
template <class... Texts> struct Overloaded : Texts... {
    using Texts::operator()...;
};

QString decodedSummary(const p::Decoded& decoded)
{
    return std::visit(
        Overloaded{
            [](const p::EventTexts& t) {
                return QStringList{qs(t.tipo), qs(t.serial), qs(t.dataHora)}.join(u" | ");
            },
            [](const p::RecordReply& r) {
                // The reply carries its record as text, so a second decoding is needed to reach
                // the type and the serial.
                const p::RecordTexts t = p::decodeRecord(r.recordText);
                return qs(t.tipo) + QStringLiteral(" | ") + qs(t.serial);
            },
            [](const p::ClockReply& c) { return qs(c.text); },
            [](const p::DeviceCountReply& c) {
                return QStringLiteral("Quantidade: %1").arg(c.count);
            },
            [](const p::StatusReply& s) { return s.message ? qs(*s.message) : QString(); },
            [](const p::FreeIdReply& f) {
                // A reply without an id shows kBiometryFull, not an empty text.
                return f.id ? qs(*f.id) : qs(std::string(p::kBiometryFull));
            },
            [](const p::PresentedReply& r) {
                if (!r.device)
                    return QString();
                // typeIndex goes straight into the table, so the decoder must deliver it within
                // the table's range.
                QString text =
                    qs(std::string(p::kDeviceTypeEntries[std::size_t(r.device->typeIndex)])) +
                    QStringLiteral(" | ") + qs(r.device->serial);
                if (r.device->counter)
                    text += QStringLiteral(" | ") + qs(*r.device->counter);
                return text;
            },
            [](const p::CaptureAnswer& c) {
                return c.registeredId ? qs(p::alreadyRegisteredText(*c.registeredId)) : QString();
            },
        },
        decoded);
}

} // namespace

QString symbol(Direction direction)
{
    // There is no default case, so the compiler can warn about a direction added later. Warning
    // leaves by the break and shares the return at the end.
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
    // The padding keeps each field's width fixed: 9 h, 5 min, 3 s and 7 ms give 09:05:03.007.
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
    // The values 0, 10 and 255 give "00 0A FF"; no bytes give an empty text.
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()))
        .toHex(' ')
        .toUpper();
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
    case GiveUp::OverBound:
        break;
    }
    return QStringLiteral("acima do limite de espera");
}

// Reads only the field that belongs to the direction. The reason has a default value in a new
// record, so it means something only for GivenUp. A frame without a known command gives an empty
// text.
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
    // Without bytes the hex column is left out together with its two spaces, so the description
    // follows the symbol directly.
    if (!record.bytes.empty())
        line += QStringLiteral("  ") + spacedHex(record.bytes);
    // Escaping keeps a record on one line even when its text holds a line break.
    return line + QStringLiteral("  ") + text::escapeControls(description(record));
}

QJsonObject jsonLine(const Record& record)
{
    // The description goes in unescaped, since writing JSON escapes control characters itself.
    return QJsonObject{
        {QStringLiteral("direcao"), directionWord(record.direction)},
        {QStringLiteral("hora"), isoTime(record.time)},
        {QStringLiteral("bytes"), QString::fromLatin1(p::toFrameText(record.bytes))},
        {QStringLiteral("descricao"), description(record)},
    };
}

QString summary(const Record& record)
{
    if (record.direction != Direction::Received)
        return {};
    const p::CommandRow* row = p::dispatchRow(record.bytes);
    const std::optional<p::ByteItems> items = p::ByteItems::from(record.bytes);
    // Three cases end without a summary: a frame the table does not know, a command with no
    // decoder, and bytes that do not form items. The items are dereferenced only after this test.
    if (!row || !row->decode || !items)
        return {};
    return text::escapeControls(decodedSummary(row->decode(*items)));
}

} // namespace brevast::trace
