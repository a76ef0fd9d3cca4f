/*
 * Converts registration inputs into the fixed-width hexadecimal record text, turns such a text
 * back into display strings, and derives from it the key used for deletion. Building checks its
 * inputs first and then appends the fields strictly in record order, because a field's position is
 * its only identification. Decoding and key making refuse a text of the wrong length or alphabet
 * before slicing it, then work on an uppercase copy. No state is kept between calls, but both
 * directions must agree on the same byte offsets.
 */
#include "records.h"

#include "conversions.h"
#include "event_report.h" // kNoValue

#include <cctype>

namespace brevast::protocol {

namespace {

// "04" is absent, so index and code drift apart: index 3 gives "05".
constexpr std::array<std::string_view, 6> kTypeCodes = {"01", "02", "03", "05", "06", "07"};

// Offsets count bytes, not digits. The label fills bytes 11 to 28, and the plate fills 32 to 38,
// the end of the record.
constexpr std::size_t kLabelOffset = 11;
constexpr std::size_t kPlateOffset = 32;

// The cast to unsigned char matters: std::toupper is undefined for negative char values.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

void requireRange(int value, int low, int high, const char* message)
{
    if (value < low || value > high)
        throw RecordError(message);
}

// One byte per character, space-padded and cut to the field's width. Characters past the
// width are checked too: a text the record cannot hold is refused whole, not half-kept.
std::string latin1Field(const std::u16string& text, std::size_t width, const char* message)
{
    for (char16_t c : text) {
        if (c > 0xFF)
            throw RecordError(message);
    }
    // One resize both pads a short text and cuts a long one, which keeps every later field at its
    // offset.
    std::u16string field = text;
    field.resize(width, u' ');
    std::string out;
    for (char16_t c : field)
        out += toHex(c, 2);
    return out;
}

// Byte n sits at digit 2n, hence the doubled position.
std::string latin1Text(std::string_view record, std::size_t offset, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        appendLatin1(out, static_cast<std::uint8_t>(HexToInt(record.substr(2 * (offset + i), 2))));
    return out;
}

void requireRecordText(std::string_view text)
{
    if (!isRecordText(text))
        throw RecordError("Registro inválido: \"" + std::string(text) + "\"");
}

} // namespace

std::string CodigoTipo(int index)
{
    if (index < 0 || index >= static_cast<int>(kTypeCodes.size()))
        return {};
    return std::string(kTypeCodes[static_cast<std::size_t>(index)]);
}

std::string MarcaVeiculo(std::string_view code)
{
    const std::int32_t value = HexToInt(code);
    // Testing for negative values first keeps the cast below from turning one into a huge index.
    if (value < 0 || value >= static_cast<std::int32_t>(kBrands.size()))
        return std::string(kOtherBrand);
    return std::string(kBrands[static_cast<std::size_t>(value)]);
}

std::string CorVeiculo(std::string_view code)
{
    const std::int32_t value = HexToInt(code);
    if (value < 0 || value >= static_cast<std::int32_t>(kColors.size()))
        return std::string(kOtherColor);
    return std::string(kColors[static_cast<std::size_t>(value)]);
}

std::string buildRecord(const RecordInputs& inputs)
{
    const std::string code = CodigoTipo(inputs.typeIndex);
    if (code.empty())
        throw RecordError("Tipo de dispositivo inválido!");
    const char t = code[1];

    const std::string serial = upper(inputs.serial);
    // The size test comes first so that the substr start cannot underflow. Only the last six
    // characters enter the record as serial; type 1 also uses the first one, so "1234567" gives
    // '1' and "234567".
    if (serial.size() < 6 || !isHexText(std::string_view(serial).substr(serial.size() - 6)) ||
        (t == '1' && !isHexText(serial.substr(0, 1))))
        throw RecordError("Campo Serial inválido!");

    std::string counter;
    if (t == '5') {
        std::uint64_t id = 0;
        if (!readDecimal(inputs.counter, id) || id > 0xFFFF)
            throw RecordError("Campo ID inválido!");
        // The decimal ID is stored as hex: 300 becomes "012C".
        counter = toHex(static_cast<std::uint32_t>(id), 4);
    } else {
        counter = upper(inputs.counter);
        if (counter.size() != 4 || !isHexText(counter))
            throw RecordError("Campo Contador inválido!");
    }

    // These limits also keep the fields at their width: four decimal digits for the unit, two hex
    // digits for the others.
    requireRange(inputs.unit, 0, 9999, "Unidade inválida!");
    requireRange(inputs.block, 0, 255, "Bloco inválido!");
    requireRange(inputs.group, 0, 15, "Grupo inválido!");
    requireRange(inputs.brand, 0, 31, "Marca do veículo inválida!");
    requireRange(inputs.color, 0, 15, "Cor do veículo inválida!");

    std::string record;
    record.reserve(kRecordDigits);

    // The first byte is the type digit plus a second digit; deleteKey relies on the '3' written
    // here for types 5 and 7.
    record += t;
    if (t == '5' || t == '7')
        record += '3';
    else if (t == '1')
        record += serial[0];
    else
        record += '0';

    record += serial.substr(serial.size() - 6);
    record += counter;

    // Each half of the decimal unit gets its own byte: 1234 splits into 12 and 34, stored as "0C"
    // and "22".
    const std::string unit = toDecimal(inputs.unit, 4);
    record += toHex(static_cast<std::uint32_t>(DecimalToInt(unit.substr(0, 2))), 2);
    record += toHex(static_cast<std::uint32_t>(DecimalToInt(unit.substr(2, 2))), 2);

    record += toHex(static_cast<std::uint32_t>(inputs.block), 2);
    record += toHex(static_cast<std::uint32_t>(inputs.group), 2);

    // Runs from the last receiver down, so receiver 1 lands in the lowest bit: receivers 1 and 3
    // give 00000101, stored as "05".
    std::string marks;
    for (std::size_t r = inputs.receivers.size(); r-- > 0;)
        marks += inputs.receivers[r] ? '1' : '0';
    record += toHex(static_cast<std::uint32_t>(BinToInt(marks)), 2);

    record += latin1Field(inputs.label, kLabelLength,
                          "A identificação aceita apenas caracteres até 0xFF!");
    // Byte 29, from which decodeRecord reads acion and bat, starts as zero.
    record += "00";
    record += toHex(static_cast<std::uint32_t>(inputs.brand), 2);
    record += toHex(static_cast<std::uint32_t>(inputs.color), 2);
    record += latin1Field(inputs.plate, kPlateLength, "A placa aceita apenas caracteres até 0xFF!");
    return record;
}

bool isRecordText(std::string_view text)
{
    return text.size() == kRecordDigits && isHexText(text);
}

RecordTexts decodeRecord(std::string_view recordText)
{
    requireRecordText(recordText);
    const std::string record = upper(recordText);
    const auto at = [&record](std::size_t offset) {
        return record.substr(2 * offset, 2);
    };
    const auto value = [&at](std::size_t offset) {
        return HexToInt(at(offset));
    };

    const int type = HexToInt(record.substr(0, 1));
    RecordTexts out;

    out.tipo = kUnknownRecordType;
    for (const RecordTypeName& t : kRecordTypeNames) {
        if (t.digit == type)
            out.tipo = t.name;
    }
    // Left "Desconhecido", not blank: a blank label would keep the type of the record shown
    // before.
    if (type == 3 && at(4) + at(5) == kVisitorCounter)
        out.tipo = kVisitorCard;

    const std::string serial = at(1) + at(2) + at(3);
    if (type == 1)
        out.serial = record.substr(1, 1) + serial;
    else if (type == 5)
        out.serial = kNoValue;
    else
        out.serial = serial;

    if (type == 1)
        out.conta = at(4) + at(5);
    else if (type == 5)
        out.conta = toDecimal(HexToInt(at(4) + at(5)), 4);
    else
        out.conta = kNoValue;

    out.unid = toDecimal(value(6) * 100 + value(7));

    const int block = value(8);
    // Blocks 0 to 25 show as A to Z; numbering then restarts, so 26 shows as "1".
    out.bloco = block <= 25 ? std::string(1, static_cast<char>(65 + block)) : toDecimal(block - 25);

    out.grupo = toDecimal(value(9));

    // Bit 7 first: receiver r is character 8 - r.
    const std::string receivers = HexToBin(at(10));
    for (int r = 1; r <= 8; ++r) {
        if (receivers[static_cast<std::size_t>(8 - r)] == '1')
            out.hab += toDecimal(r) + " ";
    }

    out.label = latin1Text(record, kLabelOffset, kLabelLength);

    // Bits 6 to 4 give acion and the low four bits give bat: 0x35 is 00110101, so 3 and 5. Bit 7
    // is ignored.
    const std::string state = HexToBin(at(29));
    out.acion = toDecimal(BinToInt(state.substr(1, 3)));
    out.bat =
        type == 1 || type == 2 ? toDecimal(BinToInt(state.substr(4, 4))) : std::string(kNoValue);

    out.veiculo = MarcaVeiculo(at(30));
    // Code 1F means no vehicle, so colour and plate are left out. The comparison relies on the
    // record having been uppercased.
    if (at(30) != "1F")
        out.veiculo +=
            " | " + CorVeiculo(at(31)) + " | " + latin1Text(record, kPlateOffset, kPlateLength);
    return out;
}

std::string deleteKey(std::string_view recordText)
{
    requireRecordText(recordText);
    const std::string record = upper(recordText);
    std::string key;
    key.reserve(kRecordDigits);
    // Type 5 is identified by its counter, with the serial zeroed; type 7 by serial and unit, with
    // the counter zeroed; the others by their first four bytes.
    if (record[0] == '5')
        key = "53000000" + record.substr(8, 4);
    else if (record[0] == '7')
        key = "73" + record.substr(2, 6) + "0000" + record.substr(12, 4);
    else
        key = record.substr(0, 8);
    // The keys so far have 12, 16 or 8 digits, all even, so adding pairs stops at exactly 78.
    while (key.size() < kRecordDigits)
        key += "00";
    return key;
}

} // namespace brevast::protocol
