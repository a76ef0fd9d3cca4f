/*
 * Pins the 39-byte device record, written as 78 hex digits, by building it from form inputs and
 * reading it back. inputsFor supplies a valid starting point for a type, a test changes the fields
 * it cares about, buildRecord turns them into text, and decodeRecord or deleteKey runs on that
 * text. Expected bytes are mostly written out as literal digits, so a mistake shared by encoder
 * and decoder still shows. withByte patches a finished record to reach byte values the inputs used
 * here do not produce. The tests share constants and helpers but no changing state, so their order
 * does not matter.
 */
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/records.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace p = brevast::protocol;

namespace {

// Held as a std::string at namespace scope so that the case tables can keep kNo.c_str() pointers,
// which stay valid for as long as the tests run.
const std::string kNo(p::kNoValue);

// Lets expected bytes be written in groups. Only the blank is dropped; a tab or any other
// character stays and would make the comparison fail.
std::string unspaced(std::string_view spaced)
{
    std::string out;
    for (char c : spaced) {
        if (c != ' ')
            out += c;
    }
    return out;
}

// Counts pieces, not digits: repeat("20", 14) is 14 bytes, or 28 digits. A count of zero or less
// gives an empty string.
std::string repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// The record text with the byte at `offset` replaced.
std::string withByte(std::string record, std::size_t offset, std::string_view item)
{
    // Two digits make a byte, so offset 29 starts at digit 58. The item must be two characters
    // long, or everything after it shifts and the text is no longer a record. The record is taken
    // by value, which leaves the caller's text as it was.
    record.replace(2 * offset, 2, item);
    return record;
}

// A plain record of each type, as the registration form gives it.
p::RecordInputs inputsFor(int typeIndex)
{
    // Fields not set here keep their defaults, and buildRecord accepts those for each of the types
    // 0 to 5. Tests can therefore change one field and know what caused the result.
    p::RecordInputs in;
    in.typeIndex = typeIndex;
    switch (typeIndex) {
    case 0:
        // A remote control has seven serial digits. The first shares byte 0 with the type digit,
        // and the other six fill bytes 1 to 3.
        in.serial = "1ABCDEF";
        in.counter = "0A1B";
        break;
    case 3:
        // A fingerprint is identified by its counter, read as a decimal ID, so its serial is all
        // zeros.
        in.serial = "000000";
        in.counter = "0020";
        break;
    case 5:
        in.serial = "123456";
        in.counter = "0000";
        break;
    default:
        // Active tags, cards and passive tags take six hex serial digits and a zero counter.
        in.serial = "00C0DE";
        in.counter = "0000";
        break;
    }
    return in;
}

TEST(CodeTables, TypeCodes)
{
    // The codes skip 04, so from index 3 on the code is no longer index plus one. An index on
    // either side of the list gives an empty text, not an exception.
    const struct {
        int index;
        const char* code;
    } cases[] = {{0, "01"}, {1, "02"}, {2, "03"}, {3, "05"},
                 {4, "06"}, {5, "07"}, {6, ""},   {-1, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(p::CodigoTipo(c.index), c.code) << c.index;
}

TEST(CodeTables, BrandsAndColours)
{
    // Codes are read as hex numbers, not compared as text: "6" without its leading zero and "0f"
    // in lower case both work. The brand table ends at 1F, above which the tested codes give
    // EDITAVEL, while colours end at 0F and give "?" from 10 on. Text that is not hex, or is
    // empty, throws.
    const struct {
        const char* code;
        const char* brand;
        const char* colour;
    } cases[] = {
        {"00", "AUDI", "AMARELO"},
        {"07", "FORD", "GRENA"},
        {"08", "GM", "LARANJA"},
        {"0F", "LAMBORGHINI", "VERMELHO"},
        {"0f", "LAMBORGHINI", "VERMELHO"},
        {"10", "LAND ROVER", "?"},
        {"16", "VEICULO", "?"},
        {"17", "PEUGEOT", "?"},
        {"18", "PORSCHE", "?"},
        {"1F", "SEM VEICULO", "?"},
        {"20", "EDITAVEL", "?"},
        {"FF", "EDITAVEL", "?"},
        {"6", "FIAT", "FANTASIA"},
        {"FFFFFFFF", "EDITAVEL", "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p::MarcaVeiculo(c.code), c.brand) << c.code;
        EXPECT_EQ(p::CorVeiculo(c.code), c.colour) << c.code;
    }
    EXPECT_THROW(p::MarcaVeiculo("1G"), p::ConversionError);
    EXPECT_THROW(p::CorVeiculo(""), p::ConversionError);
}

TEST(BuildRecord, RemoteControlGivesTheExactBytes)
{
    p::RecordInputs in = inputsFor(0);
    in.unit = 101;
    in.block = 1;
    in.group = 2;
    in.receivers = {true, true};
    in.label = u"CASA";
    in.brand = 6;
    in.color = 3;
    in.plate = u"ABC1234";
    const std::string record = p::buildRecord(in);
    // Unit 101 is stored as hundreds and remainder, 01 and 01. Receivers 1 and 2 set bits 0 and 1,
    // giving 03. The four label letters are followed by 14 blanks to fill 18 bytes, and the 00
    // after them is byte 29, ahead of brand, colour and plate.
    EXPECT_EQ(record, unspaced("11 AB CD EF 0A 1B 01 01 01 02 03 43 41 53 41") + repeat("20", 14) +
                          unspaced("00 06 03 41 42 43 31 32 33 34"));

    const p::RecordTexts t = p::decodeRecord(record);
    EXPECT_EQ(t.tipo, "Controle");
    EXPECT_EQ(t.serial, "1ABCDEF");
    EXPECT_EQ(t.conta, "0A1B");
    EXPECT_EQ(t.unid, "101");
    EXPECT_EQ(t.bloco, "B");
    EXPECT_EQ(t.grupo, "2");
    // A blank follows each receiver number, the last one included.
    EXPECT_EQ(t.hab, "1 2 ");
    EXPECT_EQ(t.label, "CASA" + std::string(14, ' '));
    EXPECT_EQ(t.acion, "0");
    EXPECT_EQ(t.bat, "0");
    EXPECT_EQ(t.veiculo, "FIAT | BRANCO | ABC1234");
    EXPECT_EQ(p::deleteKey(record), "11ABCDEF" + repeat("00", 35));
}

TEST(BuildRecord, IdentifyingFieldsAndDeleteKeyOfEachType)
{
    struct Case {
        int typeIndex;
        const char* serial;
        const char* counter;
        int unit;
        const char* head; // offsets 0 to 7
        const char* tipo;
        const char* shownSerial;
        const char* conta;
        const char* key; // the key's non-zero part
    };
    // Unit 1234 splits into 12 and 34, so bytes 6 and 7 are 0C 22; 9999 gives 63 63. A
    // fingerprint's ID is decimal in the inputs but binary in the record: "0020" becomes 0014 and
    // is shown padded to four digits again. Card type 2 appears twice because counter 5649 changes
    // the name shown from "Cartão" to "CT Visitante", while the delete key stays that of a card.
    const Case cases[] = {
        {0, "1abcdef", "0a1b", 1234, "11ABCDEF0A1B0C22", "Controle", "1ABCDEF", "0A1B", "11ABCDEF"},
        {1, "00C0DE", "0000", 0, "2000C0DE00000000", "TAG Ativo", "00C0DE", kNo.c_str(),
         "2000C0DE"},
        {2, "123ABC", "0000", 9999, "30123ABC00006363", "Cartão", "123ABC", kNo.c_str(),
         "30123ABC"},
        {2, "123ABC", "5649", 1, "30123ABC56490001", "CT Visitante", "123ABC", kNo.c_str(),
         "30123ABC"},
        {3, "000000", "0020", 7, "5300000000140007", "Biometria", kNo.c_str(), "0020",
         "530000000014"},
        {3, "000000", "65535", 0, "53000000FFFF0000", "Biometria", kNo.c_str(), "65535",
         "53000000FFFF"},
        {3, "000000", "12345", 0, "5300000030390000", "Biometria", kNo.c_str(), "12345",
         "530000003039"},
        {4, "ABCDEF", "0000", 100, "60ABCDEF00000100", "TAG Passivo", "ABCDEF", kNo.c_str(),
         "60ABCDEF"},
        {5, "123456", "0000", 57, "7312345600000039", "Senha", "123456", kNo.c_str(),
         "7312345600000039"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.serial) + " " + c.counter);
        p::RecordInputs in = inputsFor(c.typeIndex);
        in.serial = c.serial;
        in.counter = c.counter;
        in.unit = c.unit;
        const std::string record = p::buildRecord(in);
        // Stops this test early if the text is malformed, since the substr and decodeRecord calls
        // below rely on a full record.
        ASSERT_TRUE(p::isRecordText(record));
        EXPECT_EQ(record.substr(0, 16), c.head);
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.tipo, c.tipo);
        EXPECT_EQ(t.serial, c.shownSerial);
        EXPECT_EQ(t.conta, c.conta);
        EXPECT_EQ(t.unid, std::to_string(c.unit));
        std::string key = c.key;
        // The table holds just the leading digits of the key. Filling up with '0' to the record's
        // length also checks that the key is as long as a record.
        key.resize(p::kRecordDigits, '0');
        EXPECT_EQ(p::deleteKey(record), key);
    }
}

// Only the type digit picks the key's layout: the low digit of offset 0 is not kept for a
// fingerprint or a password, and everything past the identifying fields is zero.
TEST(DeleteKey, IgnoresEverythingButTheIdentifyingFields)
{
    // 31 bytes of AB after the 8 identifying bytes make a full record, and any of them leaking
    // into the key would show as a non-zero digit.
    const std::string tail = repeat("AB", 31);
    // For a fingerprint only the ID in bytes 4 and 5 survives. The serial 112233 is zeroed and the
    // low digit F becomes 3.
    EXPECT_EQ(p::deleteKey("5F112233"
                           "0014"
                           "0C22" +
                           tail),
              "530000000014" + repeat("00", 33));
    // For a password the serial and the unit in bytes 6 and 7 are kept, but the counter 4455
    // between them is zeroed. The low digit 0 becomes 3.
    EXPECT_EQ(p::deleteKey("70112233"
                           "4455"
                           "0C22" +
                           tail),
              "73112233"
              "0000"
              "0C22" +
                  repeat("00", 31));
    // Type digit 4 has no entry of its own and gets the serial-only key. Its low digit is kept,
    // and the key comes out in upper case.
    EXPECT_EQ(p::deleteKey("4f112233"
                           "4455"
                           "0C22" +
                           tail),
              "4F112233" + repeat("00", 35));
    // A correct type digit is not enough: text shorter than a full record is refused.
    EXPECT_THROW(p::deleteKey("53"), p::RecordError);
}

TEST(BuildRecord, DwellingFields)
{
    // Blocks 0 to 25 are shown as the letters A to Z. From 26 on the text is a number that starts
    // again at 1, so 26 gives "1" and 255 gives 255 - 25 = "230". The stored byte remains the
    // plain index.
    const struct {
        int unit, block, group;
        const char* bytes; // offsets 6 to 9
        const char* unid;
        const char* bloco;
    } cases[] = {
        {0, 0, 0, "00000000", "0", "A"},        {9999, 25, 15, "6363190F", "9999", "Z"},
        {1234, 26, 1, "0C221A01", "1234", "1"}, {57, 255, 9, "0039FF09", "57", "230"},
        {100, 27, 10, "0100 1B0A", "100", "2"},
    };
    for (const auto& c : cases) {
        p::RecordInputs in = inputsFor(1);
        in.unit = c.unit;
        in.block = c.block;
        in.group = c.group;
        const std::string record = p::buildRecord(in);
        // Digits 12 to 19 are bytes 6 to 9: two for the unit, one for the block, one for the
        // group.
        EXPECT_EQ(record.substr(12, 8), unspaced(c.bytes));
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.unid, c.unid);
        EXPECT_EQ(t.bloco, c.bloco);
        EXPECT_EQ(t.grupo, std::to_string(c.group));
    }
}

TEST(BuildRecord, Receivers)
{
    const struct {
        // Element 0 is receiver 1 and goes to bit 0. Marks 1, 2 and 5 give 1 + 2 + 16 = 0x13, and
        // receiver 8 alone gives 80.
        std::array<bool, 8> marks;
        const char* byte;
        const char* hab;
    } cases[] = {
        {{}, "00", ""},
        {{true, true, true, true, true, true, true, true}, "FF", "1 2 3 4 5 6 7 8 "},
        {{true, true, false, false, true}, "13", "1 2 5 "},
        {{false, false, false, false, false, false, false, true}, "80", "8 "},
        {{true}, "01", "1 "},
    };
    for (const auto& c : cases) {
        p::RecordInputs in = inputsFor(2);
        in.receivers = c.marks;
        const std::string record = p::buildRecord(in);
        EXPECT_EQ(record.substr(20, 2), c.byte);
        EXPECT_EQ(p::decodeRecord(record).hab, c.hab);
    }
}

TEST(BuildRecord, LabelAndPlateAreLatin1BytesPaddedAndCut)
{
    // Lengths count characters, not UTF-8 bytes: "AÇÃO" takes four of the 18 label bytes and so
    // gets 14 blanks, although its decoded text is longer in UTF-8. Longer texts lose their end:
    // the label is cut after 18 characters and "ABC1D234" becomes "ABC1D23". A control character
    // or a no-break space is stored as it is.
    const struct {
        std::u16string label;
        std::u16string plate;
        const char* labelBytes;
        const char* plateBytes;
        std::string shownLabel;
        std::string shownPlate;
    } cases[] = {
        {u"", u"", "202020202020202020202020202020202020", "20202020202020", std::string(18, ' '),
         std::string(7, ' ')},
        {u"AÇÃO", u"ÿ1", "41C7C34F2020202020202020202020202020", "FF312020202020",
         "AÇÃO" + std::string(14, ' '), "ÿ1" + std::string(5, ' ')},
        {u"APTO 101 BLOCO B TORRE", u"ABC1D234", "4150544F2031303120424C4F434F20422054",
         "41424331443233", "APTO 101 BLOCO B T", "ABC1D23"},
        {u"\u00A0x\u0001", u"é", "A07801202020202020202020202020202020", "E9202020202020",
         "\u00A0x\u0001" + std::string(15, ' '), "é" + std::string(6, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.labelBytes);
        p::RecordInputs in = inputsFor(0);
        // A brand other than 1F is needed here, because "SEM VEICULO" would hide the plate from
        // the decoded text.
        in.brand = 0x16;
        in.color = 0x0F;
        in.label = c.label;
        in.plate = c.plate;
        const std::string record = p::buildRecord(in);
        EXPECT_EQ(record.substr(22, 36), c.labelBytes);
        EXPECT_EQ(record.substr(64, 14), c.plateBytes);
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.label, c.shownLabel);
        EXPECT_EQ(t.veiculo, "VEICULO | VERMELHO | " + c.shownPlate);
    }
}

TEST(DecodeRecord, ActivationAndBatteryByType)
{
    // Battery is reported for the remote control and the active tag only; the other types show the
    // no-value text even when the bits are set. Activation is shown for all six.
    const struct {
        int typeIndex;
        const char* bat;
    } cases[] = {{0, "10"},        {1, "10"},        {2, kNo.c_str()},
                 {3, kNo.c_str()}, {4, kNo.c_str()}, {5, kNo.c_str()}};
    for (const auto& c : cases) {
        // Byte 29 carries both values. In 5A the high digit gives activation 5, and the low digit
        // A gives battery 10.
        const std::string record = withByte(p::buildRecord(inputsFor(c.typeIndex)), 29, "5A");
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.acion, "5") << c.typeIndex;
        EXPECT_EQ(t.bat, c.bat) << c.typeIndex;
    }
    // Bit 7 is not shown; the other bits read to their limits.
    const p::RecordTexts t = p::decodeRecord(withByte(p::buildRecord(inputsFor(1)), 29, "FF"));
    EXPECT_EQ(t.acion, "7");
    EXPECT_EQ(t.bat, "15");
}

TEST(DecodeRecord, VehicleText)
{
    std::string plain = p::buildRecord(inputsFor(0));
    // Digit 64 is byte 32, the start of the seven plate bytes. The new digits spell ABC1234, so a
    // plate is there to be shown or left out.
    plain.replace(64, 14, "41424331323334");
    const struct {
        const char* brand;
        const char* colour;
        const char* want;
    } cases[] = {
        {"1F", "0F", "SEM VEICULO"},
        {"1f", "0F", "SEM VEICULO"},
        {"00", "00", "AUDI | AMARELO | ABC1234"},
        {"20", "10", "EDITAVEL | ? | ABC1234"},
        {"1E", "0B", "VOLVO | PRETO | ABC1234"},
    };
    for (const auto& c : cases) {
        const std::string record = withByte(withByte(plain, 30, c.brand), 31, c.colour);
        EXPECT_EQ(p::decodeRecord(record).veiculo, c.want) << c.brand;
    }
}

TEST(DecodeRecord, UnknownTypeDigitAndEitherCase)
{
    const std::string card = p::buildRecord(inputsFor(2));
    // These digits have no device type; 4 is the gap between card and fingerprint. Decoding does
    // not throw on them but names the type unknown and still shows the six serial digits.
    for (const char digit : {'0', '4', '8', 'F', 'f'}) {
        std::string record = card;
        record[0] = digit;
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.tipo, "Desconhecido") << digit;
        EXPECT_EQ(t.serial, "00C0DE") << digit;
        EXPECT_EQ(t.conta, kNo) << digit;
    }

    std::string lower = p::buildRecord(inputsFor(0));
    // Lower-cases the hex digits of the whole record; the decoded serial and the key must come
    // back in upper case all the same.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const p::RecordTexts t = p::decodeRecord(lower);
    EXPECT_EQ(t.serial, "1ABCDEF");
    EXPECT_EQ(t.conta, "0A1B");
    EXPECT_EQ(p::deleteKey(lower), "11ABCDEF" + repeat("00", 35));

    EXPECT_THROW(p::decodeRecord(lower.substr(1)), p::RecordError);
    // The length is right here at 78 characters, so it is the last one, not a hex digit, that must
    // be caught.
    EXPECT_THROW(p::decodeRecord(lower.substr(0, 77) + "g"), p::RecordError);
}

TEST(RecordText, Recognition)
{
    const std::string record = p::buildRecord(inputsFor(0));
    EXPECT_TRUE(p::isRecordText(record));
    // Recognition looks at length and hex digits only: type digit A belongs to no device, yet the
    // text counts as a record.
    EXPECT_TRUE(p::isRecordText(repeat("ab", 39)));
    EXPECT_FALSE(p::isRecordText(record.substr(1)));
    EXPECT_FALSE(p::isRecordText(record + "0"));
    // The blank replaces one digit, which keeps the length at 78 and leaves the digit check to
    // refuse the text.
    EXPECT_FALSE(p::isRecordText(withByte(record, 10, "0 ")));
    EXPECT_FALSE(p::isRecordText(""));
}

// Every type built with every field away from its default comes back as it went in.
TEST(BuildRecord, RoundTripOfEachType)
{
    const char* tipos[] = {"Controle", "TAG Ativo", "Cartão", "Biometria", "TAG Passivo", "Senha"};
    for (int type = 0; type <= 5; ++type) {
        p::RecordInputs in = inputsFor(type);
        in.unit = 4321;
        in.block = 200;
        in.group = 13;
        in.receivers = {false, true, false, true, false, false, true, false};
        in.label = u"Sr. João";
        in.brand = 0x0D;
        in.color = 0x05;
        in.plate = u"XYZ9A88";
        const std::string record = p::buildRecord(in);
        ASSERT_EQ(record.size(), p::kRecordDigits);
        ASSERT_TRUE(p::isRecordText(record));
        EXPECT_EQ(record, p::buildRecord(in)); // no hidden state
        const p::RecordTexts t = p::decodeRecord(record);
        EXPECT_EQ(t.tipo, tipos[type]);
        EXPECT_EQ(t.unid, "4321");
        // Block 200 is past the letters, so it reads as 200 - 25 = 175.
        EXPECT_EQ(t.bloco, "175");
        EXPECT_EQ(t.grupo, "13");
        EXPECT_EQ(t.hab, "2 4 7 ");
        EXPECT_EQ(t.label, "Sr. João          ");
        EXPECT_EQ(t.acion, "0");
        EXPECT_EQ(t.veiculo, "JEEP | DOURADO | XYZ9A88");
        // Byte 29 has no counterpart among the inputs set here and stays zero in a newly built
        // record.
        EXPECT_EQ(record.substr(58, 2), "00");
    }
}

TEST(BuildRecord, RefusesWhatCannotMakeARecord)
{
    // Starts from inputs that are valid for the type and applies a single change, so the message
    // can only come from that change. It returns a copy, and the cases do not affect each other.
    const auto with = [](int type, auto change) {
        p::RecordInputs in = inputsFor(type);
        change(in);
        return in;
    };
    // The counter's rule depends on the type: decimal up to 65535 for a fingerprint, exactly four
    // hex digits for the others tried here. In "label past 18" the bad character is the 19th,
    // which would be cut off anyway; it is still refused, so the check must cover the whole label
    // before the cut.
    const struct {
        const char* what;
        p::RecordInputs in;
        const char* message;
    } cases[] = {
        {"type -1", with(0, [](auto& i) { i.typeIndex = -1; }), "Tipo de dispositivo inválido!"},
        {"type 6", with(0, [](auto& i) { i.typeIndex = 6; }), "Tipo de dispositivo inválido!"},
        {"short serial", with(1, [](auto& i) { i.serial = "12345"; }), "Campo Serial inválido!"},
        {"empty serial", with(0, [](auto& i) { i.serial = ""; }), "Campo Serial inválido!"},
        {"serial not hex", with(1, [](auto& i) { i.serial = "12345G"; }), "Campo Serial inválido!"},
        {"remote first digit", with(0, [](auto& i) { i.serial = "X123456"; }),
         "Campo Serial inválido!"},
        {"serial blank", with(2, [](auto& i) { i.serial = " 12345"; }), "Campo Serial inválido!"},
        {"ID above 65535", with(3, [](auto& i) { i.counter = "65536"; }), "Campo ID inválido!"},
        {"ID hex", with(3, [](auto& i) { i.counter = "00A0"; }), "Campo ID inválido!"},
        {"ID empty", with(3, [](auto& i) { i.counter = ""; }), "Campo ID inválido!"},
        {"ID signed", with(3, [](auto& i) { i.counter = "-1"; }), "Campo ID inválido!"},
        {"counter short", with(0, [](auto& i) { i.counter = "A1B"; }), "Campo Contador inválido!"},
        {"counter long", with(1, [](auto& i) { i.counter = "00000"; }), "Campo Contador inválido!"},
        {"counter not hex", with(5, [](auto& i) { i.counter = "00G0"; }),
         "Campo Contador inválido!"},
        {"unit -1", with(0, [](auto& i) { i.unit = -1; }), "Unidade inválida!"},
        {"unit 10000", with(0, [](auto& i) { i.unit = 10000; }), "Unidade inválida!"},
        {"block 256", with(0, [](auto& i) { i.block = 256; }), "Bloco inválido!"},
        {"block -1", with(0, [](auto& i) { i.block = -1; }), "Bloco inválido!"},
        {"group 16", with(0, [](auto& i) { i.group = 16; }), "Grupo inválido!"},
        {"brand 32", with(0, [](auto& i) { i.brand = 32; }), "Marca do veículo inválida!"},
        {"colour 16", with(0, [](auto& i) { i.color = 16; }), "Cor do veículo inválida!"},
        {"colour -1", with(0, [](auto& i) { i.color = -1; }), "Cor do veículo inválida!"},
        {"label euro", with(0, [](auto& i) { i.label = u"CASA €"; }),
         "A identificação aceita apenas caracteres até 0xFF!"},
        {"label past 18", with(0, [](auto& i) { i.label = u"ABCDEFGHIJKLMNOPQR\u0100"; }),
         "A identificação aceita apenas caracteres até 0xFF!"},
        {"plate", with(0, [](auto& i) { i.plate = u"ABC\u01001"; }),
         "A placa aceita apenas caracteres até 0xFF!"},
    };
    for (const auto& c : cases) {
        try {
            const std::string record = p::buildRecord(c.in);
            // Reached only when nothing was thrown. The loop goes on, so one run lists every input
            // that was wrongly accepted.
            ADD_FAILURE() << c.what << " gave " << record;
        } catch (const p::RecordError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
    }
}

} // namespace
