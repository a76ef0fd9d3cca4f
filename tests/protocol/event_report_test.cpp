/*
 * Checks how the bytes of an event report become the texts shown for it and the numbers it is
 * sorted by. Frames are written as spaced hex, turned into bytes and passed through ByteItems to
 * decodeEventReport, while eventNumbers takes the bytes directly. Some tests compare complete
 * reports; others overwrite single bytes of a template frame, so that a difference comes from
 * those bytes alone. The checksum at the end is not adjusted after such a change, as the decoded
 * texts do not depend on it.
 */
#include "protocol/conversions.h"
#include "protocol/event_report.h"
#include "protocol/frame.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>

namespace p = brevast::protocol;

namespace {

// A std::string, so that the conditional expressions below have one type in both branches. It
// outlives the case tables that keep its c_str().
const std::string kNo(p::kNoValue);

// Bytes written as spaced hexadecimal pairs, as a capture would show them.
p::Bytes bytesOf(std::string_view spaced)
{
    p::Bytes bytes;
    for (std::size_t i = 0; i < spaced.size();) {
        if (spaced[i] == ' ') {
            ++i;
            continue;
        }
        // A pair is taken whole, so spaces may stand only between pairs: "00 04" gives 00 at index
        // 0, skips index 2 and gives 04 at index 3.
        bytes.push_back(static_cast<std::uint8_t>(p::HexToInt(spaced.substr(i, 2))));
        i += 2;
    }
    return bytes;
}

p::EventTexts decode(const p::Bytes& bytes)
{
    // ByteItems::from has no result for more than 2000 bytes, and the dereference does not check
    // for that, so input must stay within the limit.
    return p::decodeEventReport(*p::ByteItems::from(bytes));
}

p::EventTexts decode(std::string_view spaced)
{
    return decode(bytesOf(spaced));
}

void expectTexts(const p::EventTexts& got, const p::EventTexts& want)
{
    // Each entry holds a pointer to a member of EventTexts, so one loop compares all the listed
    // texts. A text without an entry in kEventFields is not compared.
    for (const p::EventField& field : p::kEventFields)
        EXPECT_EQ(got.*field.text, want.*field.text) << field.key;
}

struct FullCase {
    const char* report;
    p::EventTexts want;
};

TEST(EventReport, DecodesWholeReports)
{
    // In the first report byte 3 is 0A: type 0 in the high digit, and A in front of the serial
    // digits 123456. Receiver byte 11 is type 1, number 1 + 1 = 2. Bytes 14 and 15 give unit 1 *
    // 100 + 1 = 101, and block 01 is B because 00 is A. Flags A0 hold output 2 + 1 = 3 in bits 4
    // and 5 and the weak battery in bit 7.
    const FullCase cases[] = {
        {"00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC",
         {"01 0A12345610300015111711010101A000", "Dispositivo acionado", "A123456",
          "15/11/17 10:30:00", "Receptor TX 2", "101", "Bloco B", "Saída 3", "Bateria FRACA"}},
        {"00 04 01 05 00 00 2A 08 05 09 01 03 18 30 0C 22 1A 00 AA 88",
         {"01 0500002A080509010318300C221A00AA", "Dispositivo acionado (BM)(FH)", "0042",
          "01/03/18 08:05:09", "Receptor CT/CTW 1", "1234", "Bloco 1", "Saída 1", kNo}},
        {"00 04 01 50 00 00 00 23 59 59 31 12 17 13 00 00 00 27 CC 8A",
         {"01 500000002359593112171300000027CC", "Entrada digital (Receptor)", kNo,
          "31/12/17 23:59:59", "Receptor TX 4", kNo, kNo, "Saída 3 | Tecla 8", kNo}},
        {"00 04 01 10 00 00 00 12 00 00 02 02 18 60 00 00 00 08 00 AB",
         {"01 10000000120000020218600000000800", "Dupla passagem", kNo, "02/02/18 12:00:00",
          "Receptor TP/UHF 1", kNo, kNo, kNo, kNo}},
        // A password credential on a panic alarm: " (SN)" then the modifier's " N.A.".
        {"00 04 01 97 12 34 56 01 02 03 04 05 06 31 00 05 00 80 FF 00",
         {"01 971234560102030405063100050080FF", "Pânico (SN) N.A.", "123456", "04/05/06 01:02:03",
          "Receptor CT/CTW 2", "5", "Bloco A", "Saída 1", kNo}},
        // Weak battery on an active-tag receiver, numbered block and unit past 9999.
        {"00 04 01 90 AB CD EF 00 00 00 00 00 00 2F FF FF FF B0 00 00",
         {"01 90ABCDEF0000000000002FFFFFFFB000", "Pânico", "ABCDEF", "00/00/00 00:00:00",
          "Receptor TAG Ativo 16", "25755", "Bloco 230", "Saída 4", "Bateria FRACA"}},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.report);
        expectTexts(decode(c.report), c.want);
    }
}

// One report per type, everything else neutral (receiver type 1, no flag, modifier 01):
// which texts each type fills and which it leaves at "- - - -".
TEST(EventReport, EachTypeFillsItsOwnFields)
{
    struct Case {
        int type;
        const char* tipo;
        bool serial, disp, dwelling, saida, bat;
    };
    const Case cases[] = {
        {0, "Dispositivo acionado", true, true, true, true, true},
        {1, "Passagem", false, true, false, false, false},
        {2, "Equipamento ligado", false, false, false, false, false},
        {3, "Desperta porteiro", false, false, false, false, false},
        {4, "Mudança de programação", false, false, false, false, false},
        {5, "Acionamento portaria", false, true, false, true, false},
        {6, "Acionamento PC", false, true, false, true, false},
        {7, "Receptores não atualizados", false, false, false, false, false},
        {8, "Tentativa de clonagem", true, true, true, true, false},
        {9, "Pânico", true, true, true, true, true},
        {10, "SD Card interno removido", false, false, false, false, false},
        {11, "Restore efetuado", false, false, false, false, false},
        {12, "Evento de receptor", true, true, false, true, false},
        {13, "Backup automático", false, false, false, false, false},
        {14, "Backup manual", false, false, false, false, false},
        {15, "Porteiro eletrônico", true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Receiver byte 14 gives "Receptor TX 5", 02 03 gives unit 203, block 04 is E, and flags
        // 10 give output 2, key 1 and a good battery. The low digit 3 of byte 3 leads the serial
        // number, since receiver type 1 has no credential digit.
        p::Bytes bytes = bytesOf("00 04 01 03 12 34 56 10 30 00 15 11 17 14 02 03 04 10 01 00");
        bytes[3] = static_cast<std::uint8_t>(c.type << 4 | 0x3);
        const p::EventTexts t = decode(bytes);
        EXPECT_EQ(t.tipo, c.tipo);
        EXPECT_EQ(t.dataHora, "15/11/17 10:30:00");
        EXPECT_EQ(t.serial, c.serial ? "3123456" : kNo);
        EXPECT_EQ(t.disp, c.disp ? "Receptor TX 5" : kNo);
        EXPECT_EQ(t.unid, c.dwelling ? "203" : kNo);
        EXPECT_EQ(t.bloco, c.dwelling ? "Bloco E" : kNo);
        EXPECT_EQ(t.saida, !c.saida ? kNo : c.type == 5 ? "Saída 2 | Tecla 1" : "Saída 2");
        EXPECT_EQ(t.bat, c.bat ? "Bateria OK" : kNo);
    }
}

// Byte 18 has a meaning only together with the type: AA adds "(FH)" to type 0 and leaves types 3
// and 9 alone, while FF lengthens the names of types 3, 4 and 9 and replaces those of types 6, 10
// and 12. A value without a meaning for the type, such as FC for type 12, leaves the name as it
// was.
TEST(EventReport, ModifierAppendsOrReplacesForItsTypeOnly)
{
    struct Case {
        int type;
        std::uint8_t modifier;
        const char* tipo;
    };
    const Case cases[] = {
        {0, 0xAA, "Dispositivo acionado(FH)"},
        {0, 0xFF, "Dispositivo acionado"},
        {3, 0xFF, "Desperta porteiro N.A."},
        {3, 0xAA, "Desperta porteiro"},
        {4, 0x55, "Tervane formatado"},
        {4, 0xFF, "Mudança de programação HTML"},
        {5, 0xCC, "Entrada digital (Receptor)"},
        {6, 0x37, "Pânico remoto"},
        {6, 0xFF, "Abertura automática"},
        {7, 0xFF, "Receptores não atualizados"},
        {9, 0xFF, "Pânico N.A."},
        {9, 0xAA, "Pânico"},
        {10, 0xFF, "SD Card interno cheio"},
        {11, 0x05, "Restore BM concluído"},
        {11, 0xFF, "Restore efetuado"},
        {12, 0x00, "TAG sem vaga"},
        {12, 0xF9, "Porta violada"},
        {12, 0xFA, "Porta fechou"},
        {12, 0xFB, "Porta abriu"},
        {12, 0xFE, "Nível reservatório"},
        {12, 0xFF, "Porta aberta"},
        {12, 0x01, "Evento de receptor"},
        {12, 0xFC, "Evento de receptor"},
        {13, 0x00, "Backup automático"},
        {15, 0xFF, "Porteiro eletrônico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.modifier));
        // Receiver type 1 keeps credential additions out, so tipo shows the effect of the modifier
        // alone.
        p::Bytes bytes = bytesOf("00 04 01 00 00 00 00 00 00 00 01 01 18 10 00 00 00 00 00 00");
        bytes[3] = static_cast<std::uint8_t>(c.type << 4);
        bytes[18] = c.modifier;
        EXPECT_EQ(decode(bytes).tipo, c.tipo);
    }
}

// The credential additions come first, the double passage and the modifier after them.
TEST(EventReport, AdditionsCombineInOrder)
{
    struct Case {
        const char* report;
        const char* tipo;
        const char* serial;
        const char* disp;
    };
    // With receiver type 3 the low digit of byte 3 selects the addition. 5 gives " (BM)" and reads
    // bytes 5 and 6 as one number, so 01 00 is 256, padded to "0256"; 7 gives " (SN)" and shows
    // bytes 4 to 6 as six digits. A replacing modifier overwrites the name together with its
    // addition. The receiver number is the low digit of byte 13 plus one, so 3A is 11 and 4F is
    // 16.
    const Case cases[] = {
        // Type 12 from a fingerprint: the replacement drops " (BM)", the ID stays.
        {"00 04 01 C5 00 01 00 00 00 00 01 01 18 30 00 00 00 00 FF 00", "Porta aberta", "0256",
         "Receptor CT/CTW 1"},
        {"00 04 01 C5 00 01 00 00 00 00 01 01 18 30 00 00 00 00 01 00", "Evento de receptor (BM)",
         "0256", "Receptor CT/CTW 1"},
        {"00 04 01 C7 65 43 21 00 00 00 01 01 18 30 00 00 00 00 FB 00", "Porta abriu", "654321",
         "Receptor CT/CTW 1"},
        {"00 04 01 F7 65 43 21 00 00 00 01 01 18 3A 00 00 00 00 00 00", "Porteiro eletrônico (SN)",
         "654321", "Receptor CT/CTW 11"},
        // The largest ID keeps all five digits; the first serial byte is not part of it.
        {"00 04 01 85 77 FF FF 00 00 00 01 01 18 30 00 00 00 00 00 00",
         "Tentativa de clonagem (BM)", "65535", "Receptor CT/CTW 1"},
        // The credential digit counts only with receiver type 3; elsewhere it is ignored
        // (type 6) or the first serial digit (type 1).
        {"00 04 01 05 12 34 56 00 00 00 01 01 18 60 00 00 00 00 AA 00", "Dispositivo acionado(FH)",
         "123456", "Receptor TP/UHF 1"},
        {"00 04 01 05 12 34 56 00 00 00 01 01 18 10 00 00 00 00 AA 00", "Dispositivo acionado(FH)",
         "5123456", "Receptor TX 1"},
        {"00 04 01 03 12 34 56 00 00 00 01 01 18 30 00 00 00 00 00 00", "Dispositivo acionado",
         "123456", "Receptor CT/CTW 1"},
        // Double passage needs bit 3 and type 1; type 0 keeps its name.
        {"00 04 01 10 00 00 00 00 00 00 01 01 18 00 00 00 00 F7 00 00", "Passagem", kNo.c_str(),
         "Desconhecido 1"},
        {"00 04 01 10 00 00 00 00 00 00 01 01 18 4F 00 00 00 08 55 00", "Dupla passagem",
         kNo.c_str(), "Desconhecido 16"},
        {"00 04 01 00 00 00 00 00 00 00 01 01 18 FF 00 00 00 08 00 00", "Dispositivo acionado",
         "000000", "Desconhecido 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        const p::EventTexts t = decode(c.report);
        EXPECT_EQ(t.tipo, c.tipo);
        EXPECT_EQ(t.serial, c.serial);
        EXPECT_EQ(t.disp, c.disp);
    }
}

TEST(EventReport, DwellingOutputAndBattery)
{
    struct Case {
        std::uint8_t receiverByte, hundreds, rest, block, flags;
        const char* unid;
        const char* bloco;
        const char* saida;
        const char* bat;
    };
    // The unit is hundreds * 100 + rest, both plain binary: 63 63 is 99 * 100 + 99 = 9999. Blocks
    // 00 to 19 are the letters A to Z; from 1A on the number is the byte minus 25, so 1A is 1 and
    // FF is 230. The battery, bit 7 of the flags, is shown in the rows with receiver types 1 and 2
    // and left out for 0, 3 and 6.
    const Case cases[] = {
        {0x10, 0x00, 0x00, 0x00, 0x00, "0", "Bloco A", "Saída 1", "Bateria OK"},
        {0x20, 0x63, 0x63, 0x19, 0x80, "9999", "Bloco Z", "Saída 1", "Bateria FRACA"},
        {0x20, 0x0C, 0x22, 0x1A, 0x7F, "1234", "Bloco 1", "Saída 4", "Bateria OK"},
        {0x60, 0xFF, 0xFF, 0xFF, 0x90, "25755", "Bloco 230", "Saída 2", kNo.c_str()},
        {0x30, 0x00, 0x09, 0x1B, 0xA0, "9", "Bloco 2", "Saída 3", kNo.c_str()},
        {0x00, 0x01, 0x00, 0x63, 0x80, "100", "Bloco 74", "Saída 1", kNo.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unid);
        p::Bytes bytes = bytesOf("00 04 01 00 00 00 00 00 00 00 01 01 18 00 00 00 00 00 00 00");
        bytes[13] = c.receiverByte;
        bytes[14] = c.hundreds;
        bytes[15] = c.rest;
        bytes[16] = c.block;
        bytes[17] = c.flags;
        const p::EventTexts t = decode(bytes);
        EXPECT_EQ(t.unid, c.unid);
        EXPECT_EQ(t.bloco, c.bloco);
        EXPECT_EQ(t.saida, c.saida);
        EXPECT_EQ(t.bat, c.bat);
    }
}

// The key is the low three bits plus one: 35 is 0011 0101, so output 3 + 1 = 4 and key 5 + 1 = 6.
// In CA bits 3, 6 and 7 are set and change neither number, which leaves output 1 and key 3.
TEST(EventReport, KeyNumberFollowsTheOutputOfAPorterActivation)
{
    const struct {
        std::uint8_t flags;
        const char* saida;
    } cases[] = {
        {0x00, "Saída 1 | Tecla 1"},
        {0x35, "Saída 4 | Tecla 6"},
        {0xCA, "Saída 1 | Tecla 3"},
        {0xFF, "Saída 4 | Tecla 8"},
    };
    for (const auto& c : cases) {
        p::Bytes bytes = bytesOf("00 04 01 50 00 00 00 00 00 00 01 01 18 10 00 00 00 00 00 00");
        bytes[17] = c.flags;
        EXPECT_EQ(decode(bytes).saida, c.saida);
    }
}

// Every value of every decoded byte gives some text and never a failure.
TEST(EventReport, EveryByteValueDecodes)
{
    for (std::size_t offset : {3, 4, 5, 6, 13, 14, 15, 16, 17, 18}) {
        for (int value = 0; value <= 0xFF; ++value) {
            p::Bytes bytes = bytesOf("00 04 01 00 00 00 00 00 00 00 01 01 18 30 00 00 00 00 00 00");
            bytes[offset] = static_cast<std::uint8_t>(value);
            for (std::uint8_t receiver : {0x10, 0x30}) {
                // Receiver types 1 and 3 read byte 3 in different ways, so each value is tried
                // with both. When the receiver byte is itself under test it keeps its value, and
                // both passes decode the same frame.
                bytes[13] = offset == 13 ? bytes[13] : receiver;
                const p::EventTexts t = decode(bytes);
                // Two digits of byte 2, a space and the 32 digits of bytes 3 to 18 make 35; the
                // checksum is not shown.
                EXPECT_EQ(t.frame.size(), 35u);
                // A text that does not apply is the kNoValue string, not an empty one, so these
                // checks hold for every type.
                EXPECT_FALSE(t.tipo.empty());
                EXPECT_FALSE(t.serial.empty());
                EXPECT_FALSE(t.disp.empty());
                EXPECT_FALSE(t.unid.empty());
                EXPECT_FALSE(t.bloco.empty());
                EXPECT_FALSE(t.saida.empty());
                EXPECT_FALSE(t.bat.empty());
            }
        }
    }
}

// The numbers beside the texts: the type before any modifier, the central's date and time
// only where it is one, the unit only where lbUnid shows one.
TEST(EventReport, NumbersForSorting)
{
    // An absent number is std::nullopt, written {} in some rows, and differs from zero: the type 8
    // report with unit bytes 00 00 has unit 0, whereas type 2 has none. Two-digit years count from
    // 2000, so 99 is 2099.
    const struct {
        const char* report;
        std::optional<int> type;
        std::optional<std::string> dateTime;
        std::optional<int> unit;
    } cases[] = {
        {"00 04 01 0A 12 34 56 10 30 00 15 11 17 11 01 01 01 A0 00 DC", 0, "2017-11-15T10:30:00",
         101},
        {"00 04 01 90 00 00 00 23 59 59 31 12 99 11 FF FF 00 00 FF 00", 9, "2099-12-31T23:59:59",
         25755},
        // A double passage is still type 1; a porter's activation names no unit.
        {"00 04 01 10 00 00 00 00 00 00 29 02 28 31 01 01 00 08 00 00", 1, "2028-02-29T00:00:00",
         std::nullopt},
        {"00 04 01 50 00 00 00 00 00 00 01 01 00 31 01 01 00 00 00 00", 5, "2000-01-01T00:00:00",
         std::nullopt},
        // No date: 29 February of a common year, hour 24, minute 60, month 0 and 13, day 0
        // and 32, a hex digit.
        {"00 04 01 80 00 00 00 10 30 00 29 02 26 11 00 00 00 00 00 00", 8, std::nullopt, 0},
        {"00 04 01 20 00 00 00 24 00 00 01 01 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 20 00 00 00 23 60 00 01 01 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 20 00 00 00 23 00 00 01 00 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 20 00 00 00 23 00 00 01 13 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 20 00 00 00 23 00 00 00 01 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 20 00 00 00 23 00 00 32 01 26 11 00 00 00 00 00 00", 2, std::nullopt, {}},
        {"00 04 01 F0 00 00 00 1A 00 00 01 01 26 11 00 00 00 00 00 00", 15, std::nullopt, {}},
        // Shorter than a report: what it holds.
        {"00 04 01 0A 12 34 56 10 30 00 15 11", 0, std::nullopt, std::nullopt},
        {"00 04 01", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        // Short input is accepted here: twelve bytes end before the year in byte 12 and before the
        // unit, so just the type is known, and three bytes end before the type in byte 3.
        const p::EventNumbers numbers = p::eventNumbers(bytesOf(c.report));
        EXPECT_EQ(numbers.type, c.type);
        EXPECT_EQ(numbers.dateTime, c.dateTime);
        EXPECT_EQ(numbers.unit, c.unit);
    }
}

} // namespace
