#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The 39-byte device record of one credential, held as its record text: 78 uppercase
// hexadecimal digits in record order. Commands 67 and 70 carry it.
namespace brevast::protocol {

inline constexpr std::size_t kRecordBytes = 39;
inline constexpr std::size_t kRecordDigits = 2 * kRecordBytes;
inline constexpr std::size_t kLabelLength = 18;
inline constexpr std::size_t kPlateLength = 7;
inline constexpr int kNoVehicleBrand = 0x1F;

// The entries of the registration type list, in the order whose index CodigoTipo maps.
inline constexpr std::array<std::string_view, 6> kDeviceTypeEntries = {
    "Controle (TX)",    "TAG Ativo",   "Cartão/Chaveiro",
    "Biometria (CTWB)", "TAG Passivo", "Senha (CTW)"};

// The code tables of the record, read by the decoder and by the Wireshark dissector.

// Vehicle brands and colours by their codes (offsets 30 and 31).
inline constexpr std::array<std::string_view, 32> kBrands = {
    "AUDI",   "BMW",         "CHEVROLET",  "CHRYSLER",   "CITROEN",   "FERRARI",    "FIAT",
    "FORD",   "GM",          "HONDA",      "HYUNDAI",    "IMPORTADO", "JAGUAR",     "JEEP",
    "KIA",    "LAMBORGHINI", "LAND ROVER", "MAZDA",      "MERCEDES",  "MITSUBISHI", "MOTO",
    "NISSAN", "VEICULO",     "PEUGEOT",    "PORSCHE",    "RENAULT",   "SUBARU",     "SUZUKI",
    "TOYOTA", "VOLKSWAGEN",  "VOLVO",      "SEM VEICULO"};
inline constexpr std::string_view kOtherBrand = "EDITAVEL";
inline constexpr std::array<std::string_view, 16> kColors = {
    "AMARELO", "AZUL",   "BEGE",  "BRANCO", "CINZA", "DOURADO", "FANTASIA", "GRENA",
    "LARANJA", "MARROM", "PRATA", "PRETO",  "ROSA",  "ROXO",    "VERDE",    "VERMELHO"};
inline constexpr std::string_view kOtherColor = "?";

// The device list's type names, by the record's first digit; any other is
// kUnknownRecordType. A card whose counter (offsets 4 and 5) is kVisitorCounter is a
// visitor's.
struct RecordTypeName {
    int digit;
    std::string_view name;
};
inline constexpr std::array<RecordTypeName, 6> kRecordTypeNames = {{
    {1, "Controle"},
    {2, "TAG Ativo"},
    {3, "Cartão"},
    {5, "Biometria"},
    {6, "TAG Passivo"},
    {7, "Senha"},
}};
inline constexpr std::string_view kUnknownRecordType = "Desconhecido";
inline constexpr std::string_view kVisitorCounter = "5649";
inline constexpr std::string_view kVisitorCard = "CT Visitante";

// Type list index to the two-digit type code ("01" ... "07"); the empty text for an
// index outside the list.
std::string CodigoTipo(int index);

// Vehicle brand and colour names for a code given as hexadecimal digits. Codes outside
// the tables give "EDITAVEL" and "?". Throws ConversionError for a text that is not hex.
std::string MarcaVeiculo(std::string_view code);
std::string CorVeiculo(std::string_view code);

// A registration input that cannot make a 39-byte record.
class RecordError : public std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// The registration inputs, as the form holds them when the register button builds the
// record: serial and counter already padded with zeros, list indexes as codes.
struct RecordInputs {
    int typeIndex = 0;               // cbDisp2, 0 to 5
    std::string serial;              // 7 digits for a remote control, 6 otherwise
    std::string counter;             // 4 hex digits, or a fingerprint's decimal ID
    int unit = 0;                    // 0 to 9999
    int block = 0;                   // 0 to 255
    int group = 0;                   // 0 to 15
    std::array<bool, 8> receivers{}; // receivers 1 to 8
    std::u16string label;            // one byte per character: codes up to 0xFF only
    int brand = kNoVehicleBrand;     // 0 to 31
    int color = 0;                   // 0 to 15
    std::u16string plate;
};

// The record text for the inputs. Throws RecordError for inputs that would not give 78
// hexadecimal digits (a type outside the list, a serial or counter that is not hex or too
// short, an ID above 65535, a character above 0xFF anywhere in the label or plate, a code
// outside its list). Lowercase hex digits of serial and counter are written uppercase.
std::string buildRecord(const RecordInputs& inputs);

// True for 78 hexadecimal digits.
bool isRecordText(std::string_view text);

// The eleven texts of the "Dispositivos" page for one record.
struct RecordTexts {
    std::string tipo;    // lbTipoD
    std::string serial;  // lbSerialD
    std::string conta;   // lbContaD
    std::string unid;    // lbUnidD
    std::string bloco;   // lbBlocoD
    std::string grupo;   // lbGrupoD
    std::string hab;     // lbHabD
    std::string label;   // lbLabelD (UTF-8 of the Latin-1 codes, trailing spaces kept)
    std::string acion;   // lbAcionD
    std::string bat;     // lbBatD
    std::string veiculo; // lbVeiculoD
};

// Decodes a record text (either case of hex digits). A type digit outside the table
// shows "Desconhecido". Throws RecordError when isRecordText does not hold.
RecordTexts decodeRecord(std::string_view recordText);

// The 78-digit key that names a record to delete: its identifying fields, zero elsewhere.
// Uppercase whatever the case of the record text; RecordError when isRecordText fails.
std::string deleteKey(std::string_view recordText);

} // namespace brevast::protocol
