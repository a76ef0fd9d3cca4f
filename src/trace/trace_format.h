#pragma once

#include "trace_record.h"

#include <QJsonObject>
#include <QString>

// The trace's lines as brevast-cli --trace writes them and the protocol monitor saves them:
//   text:  "16:30:01.123  >  00 07 07  Quantidade de dispositivos"
//          "16:30:01.130  *  conectado"  (a link change or a warning has no bytes)
//   JSON:  {"direcao": "enviado", "hora": "2026-12-14T16:30:01.123-03:00", "bytes": "000707",
//           "descricao": "Quantidade de dispositivos"}
namespace brevast::trace {

// ">", "<", "x", "*" or "!".
QString symbol(Direction direction);
// "enviado", "recebido", "descartado", "conexao" or "aviso".
QString directionWord(Direction direction);
// "HH:MM:SS.mmm".
QString timeText(const connection::LocalTime& time);
// ISO 8601 local time with milliseconds and its UTC offset, "2026-12-14T16:30:01.123-03:00".
QString isoTime(const connection::LocalTime& time);
// Bytes as spaced uppercase hex pairs.
QString spacedHex(const protocol::Bytes& bytes);
// Why bytes were given up, in words.
QString reasonText(protocol::Reassembler::GiveUp reason);
// The command's name from the table, why bytes were given up, the link change or the
// warning.
QString description(const Record& record);

QString textLine(const Record& record);
QJsonObject jsonLine(const Record& record);

// What the window shows for a frame received: an event report's type, serial and date, a
// record's type and serial, a status's message, the clock; nothing for the rest. Control
// characters from the central are written as \xNN.
QString summary(const Record& record);

} // namespace brevast::trace
