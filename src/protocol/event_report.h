#pragma once

#include "frame.h"

#include <array>
#include <cstdint>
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

// The code tables of the report, read by the decoder and by the Wireshark dissector.

// The event types' names, by the high digit of offset 3.
inline constexpr std::array<std::string_view, 16> kEventNames = {
    "Dispositivo acionado",
    "Passagem",
    "Equipamento ligado",
    "Desperta porteiro",
    "Mudança de programação",
    "Acionamento portaria",
    "Acionamento PC",
    "Receptores não atualizados",
    "Tentativa de clonagem",
    "Pânico",
    "SD Card interno removido",
    "Restore efetuado",
    "Evento de receptor",
    "Backup automático",
    "Backup manual",
    "Porteiro eletrônico",
};

// The receivers' names, by the high digit of offset 13; any other is kUnknownReceiver.
struct ReceiverName {
    int type;
    std::string_view name;
};
inline constexpr std::array<ReceiverName, 4> kReceiverNames = {{
    {1, "Receptor TX"},
    {2, "Receptor TAG Ativo"},
    {3, "Receptor CT/CTW"},
    {6, "Receptor TP/UHF"},
}};
inline constexpr std::string_view kUnknownReceiver = "Desconhecido";

// Offset 18 changes the type's name: appended to it, or in its place.
struct EventModifier {
    int type;
    std::uint8_t item;
    bool replaces;
    std::string_view text;
};
inline constexpr std::array<EventModifier, 16> kEventModifiers = {{
    {0, 0xAA, false, "(FH)"},
    {3, 0xFF, false, " N.A."},
    {4, 0x55, true, "Tervane formatado"},
    {4, 0xFF, false, " HTML"},
    {5, 0xCC, true, "Entrada digital (Receptor)"},
    {6, 0x37, true, "Pânico remoto"},
    {6, 0xFF, true, "Abertura automática"},
    {9, 0xFF, false, " N.A."},
    {10, 0xFF, true, "SD Card interno cheio"},
    {11, 0x05, true, "Restore BM concluído"},
    {12, 0x00, true, "TAG sem vaga"},
    {12, 0xF9, true, "Porta violada"},
    {12, 0xFA, true, "Porta fechou"},
    {12, 0xFB, true, "Porta abriu"},
    {12, 0xFE, true, "Nível reservatório"},
    {12, 0xFF, true, "Porta aberta"},
}};

// The event types that show each field; the others show kNoValue there.
inline constexpr std::array<int, 5> kTypesWithSerial = {0, 8, 9, 12, 15};
inline constexpr std::array<int, 8> kTypesWithDevice = {0, 1, 5, 6, 8, 9, 12, 15};
inline constexpr std::array<int, 3> kTypesWithUnit = {0, 8, 9}; // and the block
inline constexpr std::array<int, 7> kTypesWithOutput = {0, 5, 6, 8, 9, 12, 15};
// The battery, for remote controls and active tags only.
inline constexpr std::array<int, 2> kTypesWithBattery = {0, 9};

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
