#pragma once

#include "frame.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevast::protocol {

// What a label shows where a field does not apply, and before anything was decoded.
inline constexpr std::string_view kNoValue = "- - - -";

// The nine texts an event report (command 4, 20 bytes) puts on the "Eventos" page.
struct EventTexts {
    std::string frame;    // edFrame
    std::string tipo;     // lbTipo
    std::string serial;   // lbSerial
    std::string dataHora; // lbDataHora
    std::string disp;     // lbDisp
    std::string unid;     // lbUnid
    std::string bloco;    // lbBloco
    std::string saida;    // lbSaida
    std::string bat;      // lbBat
};

// The nine fields, named once, in the order every listing shows them: the text's member, the
// "Eventos" widget that shows it, brevast-cli's key (JSON, and the header of `journal --csv`),
// the history's caption (its column, and the header of its CSV export) and the journal's
// column (SQL, fixed since its first schema).
struct EventField {
    std::string EventTexts::*text;
    std::string_view widget;
    std::string_view key;
    std::string_view caption;
    std::string_view column;
};

inline constexpr std::array<EventField, 9> kEventFields = {{
    {&EventTexts::frame, "edFrame", "frame", "Frame", "frame"},
    {&EventTexts::tipo, "lbTipo", "tipo", "Tipo", "tipo"},
    {&EventTexts::serial, "lbSerial", "serialSenhaId", "Serial/Senha/ID", "serial_senha_id"},
    {&EventTexts::dataHora, "lbDataHora", "dataHora", "Data e Hora", "data_hora"},
    {&EventTexts::disp, "lbDisp", "dispositivoCan", "Dispositivo e CAN", "dispositivo_can"},
    {&EventTexts::unid, "lbUnid", "unidade", "Unidade", "unidade"},
    {&EventTexts::bloco, "lbBloco", "bloco", "Bloco", "bloco"},
    {&EventTexts::saida, "lbSaida", "saida", "Saída", "saida"},
    {&EventTexts::bat, "lbBat", "bateria", "Bateria", "bateria"},
}};

// Decodes the byte items of a 20-byte event report. Every byte value decodes to some
// text; offset 0 and the checksum are not looked at. Items missing from a shorter chunk
// (which the dispatch never hands over) end in a ConversionError, never in a bad read.
EventTexts decodeEventReport(const ByteItems& items);

// What a report says as numbers, for sorting and counting (the journal keeps them beside the
// texts): each is missing where the report does not say it.
struct EventNumbers {
    std::optional<int> type; // 0 to 15, the event type before any modifier of its name
    // The central's date and time, ISO 8601 without an offset ("2026-12-15T00:29:23"), when
    // the six items are decimal digits that make a date and time of this century.
    std::optional<std::string> dateTime;
    std::optional<int> unit; // where lbUnid shows one
};
EventNumbers eventNumbers(std::span<const std::uint8_t> report);

} // namespace brevast::protocol
