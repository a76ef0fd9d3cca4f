#pragma once

#include "frame.h"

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

// Decodes the byte items of a 20-byte event report. Every byte value decodes to some
// text; offset 0 and the checksum are not looked at. Items missing from a shorter chunk
// (which the dispatch never hands over) end in a ConversionError, never in a bad read.
EventTexts decodeEventReport(const ByteItems& items);

} // namespace brevast::protocol
