#pragma once

#include "protocol/records.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

// The rules of the registration page, as plain functions the window applies to its
// controls and the CLI applies to its options.
namespace brevast::registration {

// The characters an entry field takes as typed (and, through its validator, as pasted).
// Control codes (below 32) always pass.
enum class KeyClass { Hexadecimal, Decimal };

bool keyPasses(KeyClass keys, char16_t code);

// Typing limits. They limit typing only: a text the tool writes may be longer.
inline constexpr int kCounterMaxLength = 4;
inline constexpr int kWiegandFacilityMaxLength = 3;
inline constexpr int kWiegandCardMaxLength = 5;
inline constexpr int kLabelMaxLength = 18;
inline constexpr int kPlateMaxLength = 7;
inline constexpr KeyClass kWiegandKeys = KeyClass::Decimal;

// The state of the registration controls after the type list changes to `typeIndex`
// (cbDisp2Change). An index outside the list gets the state of the types without a
// counter (active tag, card, passive tag).
struct TypeState {
    std::string serialCaption; // lblSerial
    bool serialLabelEnabled = true;
    std::string serialText; // edSerial: emptied, or "000000" for a fingerprint
    bool serialEnabled = true;
    int serialMaxLength = 6; // 7 for a remote control
    KeyClass serialKeys = KeyClass::Hexadecimal;
    std::string counterCaption; // lblContador
    bool counterLabelEnabled = true;
    std::string counterText; // edContador: emptied, or "0000" where it is fixed
    bool counterEnabled = true;
    KeyClass counterKeys = KeyClass::Hexadecimal;
    bool idVagoEnabled = false;   // btIdVago
    bool convWieEnabled = false;  // btConvWie
    bool vincularEnabled = false; // btVincularDigital

    friend bool operator==(const TypeState&, const TypeState&) = default;
};
TypeState typeState(int typeIndex);

// The key classes of edSerial and edContador for the type selected at the moment of the
// key: decimal for a password's serial and a fingerprint's ID, hexadecimal otherwise.
KeyClass serialKeyClass(int typeIndex);
KeyClass counterKeyClass(int typeIndex);

// The typing limit of edSerial for a type: 7 for a remote control, 6 otherwise.
int serialMaxLength(int typeIndex);
// A serial longer than the edit of its type holds: "O serial aceita no máximo N caracteres!".
// Nothing when it fits.
std::optional<std::string> serialLengthProblem(int typeIndex, std::string_view serial);

// The block list (cbBloco): "A" to "Z", then "1" to "230"; an entry's index is the record's
// block code.
inline constexpr int kBlockEntries = 256;
std::string blockEntry(int index);

// Letters shown upper case, as the label, plate, serial and counter edits show them.
// Characters whose capital lies outside Latin-1 (or is more than one letter) stay as they
// are, so a Latin-1 text stays Latin-1 and keeps its length.
std::u16string toEditUpper(std::u16string_view text);

// The Wiegand converter ("Converter"): the facility padded to 3 digits, the card to 5
// (written back to their fields first), then the serial of six hex digits: the facility
// modulo 256 and the card modulo 65536. The serial step throws ConversionError for a text
// that is not decimal digits; the padding stays done.
std::string padWiegandFacility(std::string text);
std::string padWiegandCard(std::string text);
std::string wiegandSerial(std::string_view paddedFacility, std::string_view paddedCard);
// "Converter" on texts from elsewhere than its edits (a spreadsheet's columns): each text
// must be what its edit takes (decimal digits, up to its typing limit). The serial, or why not.
struct WiegandConversion {
    std::string serial;
    std::string problem; // empty when converted
};
WiegandConversion convertWiegand(std::string_view facility, std::string_view card);

inline constexpr std::string_view kInvalidField = "Campo SERIAL/SENHA/ID inválido!";

// The register button up to the record: serial padded to its typing limit and counter to
// 4 (both written back to the form whatever follows), then the validity test: a non-zero
// hex serial, or for a fingerprint a non-zero decimal ID. When that passes, the record is
// built; `problem` says why nothing may be sent.
struct Registration {
    std::string serial;  // padded, as the edit shows it afterwards
    std::string counter; // padded, as the edit shows it afterwards
    std::optional<std::string> record;
    std::string problem; // kInvalidField, or the reason the record cannot be built
};
Registration prepareRegistration(protocol::RecordInputs inputs);

// A registration as given from outside the window (brevast-cli's options, a spreadsheet's
// row): the texts as typed, before the edits' rules; the list entries already indexes. A
// serial or counter not given is what its edit holds after the type change (typeState):
// "000000" for a fingerprint's serial, "0000" where the counter is fixed, else empty.
struct Typed {
    int typeIndex = 0;
    std::optional<std::u16string> serial;
    std::optional<std::u16string> counter;
    int unit = 0;
    int block = 0;
    int group = 0;
    std::array<bool, 8> receivers{};
    std::u16string label;
    std::u16string plate;
    int brand = protocol::kNoVehicleBrand;
    int color = 0;
};
// What the page's edits would hold of it: letters upper-cased as they show them, label and
// plate cut to their typing limits, serial and counter in ASCII (any other character as
// "?", which no validity test takes). Then the serial edit's limit (serialLengthProblem),
// then the register button (prepareRegistration). brevast-cli's build-record and devices
// register and the spreadsheet import all register through here.
Registration registerTyped(const Typed& typed);

} // namespace brevast::registration
