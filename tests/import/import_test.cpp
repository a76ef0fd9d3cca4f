// The spreadsheet import's reading and checks: each row to the record the registration page
// would build from the same entries, or to the reason a person can act on; the files Brevast
// writes (device CSV, a backup's records, the template) import back as they stand.
#include "backup/backup_file.h"
#include "import/rows.h"
#include "import/sheet.h"
#include "protocol/records.h"
#include "registration/registration.h"
#include "text/csv_reader.h"

#include <gtest/gtest.h>

namespace {

namespace r = brevast::registration;
namespace im = brevast::import;
namespace t = brevast::text;

// Parses and checks in one step. A parse failure is recorded without stopping the test, and the
// empty Checked returned has no rows, so callers must assert the row count before they index into
// it.
im::Checked checkCsv(const std::string& csv)
{
    const t::CsvRead read = t::readCsv(csv);
    EXPECT_TRUE(read.table) << read.problem;
    return read.table ? im::checkTable(*read.table) : im::Checked{};
}

// Expected records come from the registration code itself, not from hex strings written here. The
// EXPECT matters because a failed registration gives "", the same value a refused row is expected
// to have as its record.
std::string recordOf(r::Typed typed)
{
    const r::Registration registration = r::registerTyped(typed);
    EXPECT_TRUE(registration.record) << registration.problem;
    return registration.record.value_or("");
}

// A null pointer leaves the field unset, which is different from an empty string: a fingerprint is
// built as typed(3, nullptr, u"12"), with no serial at all.
r::Typed typed(int type, const char16_t* serial, const char16_t* counter = nullptr)
{
    r::Typed t;
    t.typeIndex = type;
    t.serial = serial ? std::optional<std::u16string>(serial) : std::nullopt;
    t.counter = counter ? std::optional<std::u16string>(counter) : std::nullopt;
    return t;
}

// An accepted row has a record and an empty reason, a refused one the reverse. Both are compared
// for every case, so a refusal that still carries a record fails too.
struct RowCase {
    const char* name;
    std::string row; // under kHeader
    std::string record;
    std::string reason; // for a refused row
};

// Cells in the cases match these 13 columns by position, so the run of semicolons decides the
// field: in "TAG Ativo;000001;;;;10000" the sixth cell is unidade. A row may stop early, and the
// cells it lacks count as empty.
constexpr const char* kHeader = "tipo;serialSenha;contadorId;facilidade;cartao;unidade;bloco;"
                                "grupo;recsDestino;identificacao;marca;cor;placa\r\n";

std::vector<RowCase> rowCases()
{
    // Takes the entry by value, so each case alters its own copy before the record is built from
    // it.
    const auto with = [](r::Typed t, auto change) {
        change(t);
        return recordOf(t);
    };
    // Type indexes used here: 0 remote control, 1 active tag, 2 card, 3 fingerprint, 4 passive
    // tag, 5 password. The Wiegand case joins two decimal numbers into one hex serial: facility 10
    // is 0A and card 12345 is 3039, giving 0A3039.
    return {
        {"remote control, 7 digits", "Controle (TX);1A2B3C4;0001",
         recordOf(typed(0, u"1A2B3C4", u"0001")), ""},
        {"remote control over its width", "Controle (TX);1A2B3C45", "",
         "O serial aceita no máximo 7 caracteres!"},
        {"lower-case hex, padded", "tag ativo;2820e", recordOf(typed(1, u"02820E")), ""},
        {"active tag over its width", "TAG Ativo;2820E3F", "",
         "O serial aceita no máximo 6 caracteres!"},
        {"card by its list text without accent", "cartao/chaveiro;00E123",
         recordOf(typed(2, u"00E123")), ""},
        {"card by the device list's name", "Cartão;00E123", recordOf(typed(2, u"00E123")), ""},
        {"card by Wiegand", "Cartão/Chaveiro;;;10;12345", recordOf(typed(2, u"0A3039")), ""},
        {"Wiegand facility too long", "Cartão/Chaveiro;;;1000;1", "",
         "A facilidade aceita no máximo 3 dígitos: \"1000\""},
        {"passive tag", "TAG Passivo;000123", recordOf(typed(4, u"000123")), ""},
        {"fingerprint by its ID", "Biometria (CTWB);;12", recordOf(typed(3, nullptr, u"12")), ""},
        {"fingerprint without ID", "Biometria;;", "", std::string(r::kInvalidField)},
        {"password", "Senha (CTW);123456", recordOf(typed(5, u"123456")), ""},
        {"serial not hex", "TAG Ativo;12G4", "", std::string(r::kInvalidField)},
        {"empty serial", "TAG Ativo;", "", "serialSenha vazio (ou facilidade e cartao)"},
        {"no type", ";123", "",
         "tipo vazio: escolha um de \"Controle (TX)\", \"TAG Ativo\", "
         "\"Cartão/Chaveiro\", \"Biometria (CTWB)\", \"TAG Passivo\", "
         "\"Senha (CTW)\""},
        {"unit, block by number with zeros, group", "TAG Ativo;000001;;;;9999;007;15",
         with(typed(1, u"000001"),
              [](r::Typed& t) {
                  t.unit = 9999;
                  // Blocks share one index: A to Z take 0 to 25 and the numbers follow, so "007"
                  // is 26 + 7 - 1 = 32. By the same sum "230", the last one accepted, is 255.
                  t.block = 26 + 6;
                  t.group = 15;
              }),
         ""},
        {"block letter lower case", "TAG Ativo;000001;;;;;z",
         with(typed(1, u"000001"), [](r::Typed& t) { t.block = 25; }), ""},
        {"unit out of range", "TAG Ativo;000001;;;;10000", "",
         "unidade aceita números de 0 a 9999: \"10000\""},
        {"block out of the list", "TAG Ativo;000001;;;;;231", "",
         "bloco aceita de \"A\" a \"Z\" ou de \"1\" a \"230\": \"231\""},
        {"group out of range", "TAG Ativo;000001;;;;;;16", "",
         "grupo aceita números de 0 a 15: \"16\""},
        {"receivers by commas and blanks", "TAG Ativo;000001;;;;;;;\"1, 3 8\"",
         with(typed(1, u"000001"), [](r::Typed& t) { t.receivers = {1, 0, 1, 0, 0, 0, 0, 1}; }),
         ""},
        {"receiver 9", "TAG Ativo;000001;;;;;;;9", "",
         "recsDestino aceita receptores de 1 a 8: \"9\""},
        {"label cut to 18, upper-cased; plate cut to 7",
         "TAG Ativo;000001;;;;;;;;apto 101 bloco são paulo;;;abc1d234",
         with(typed(1, u"000001"),
              [](r::Typed& t) {
                  // The cut counts characters, not UTF-8 bytes: the 18th is the O of SÃO, although
                  // Ã takes two bytes in the file.
                  t.label = u"APTO 101 BLOCO SÃO";
                  t.plate = u"ABC1D23";
              }),
         ""},
        {"label above Latin-1", "TAG Ativo;000001;;;;;;;;APTO €", "",
         "A identificação aceita apenas caracteres até 0xFF!"},
        {"brand and colour without case and accents", "TAG Ativo;000001;;;;;;;;;citroën;grená;",
         with(typed(1, u"000001"),
              [](r::Typed& t) {
                  // The row names the brand and colour while the entry holds their numbers, so the
                  // import has to look both up, here from "citroën" and "grená".
                  t.brand = 4;
                  t.color = 7;
              }),
         ""},
        {"unknown brand", "TAG Ativo;000001;;;;;;;;;TESLA", "", "marca desconhecida: \"TESLA\""},
        {"quoted separator and line break in the label", "TAG Ativo;000001;;;;;;;;\"A;B\r\nC\"",
         with(typed(1, u"000001"), [](r::Typed& t) { t.label = u"A;B\r\nC"; }), ""},
        {"formula guard taken off", "TAG Ativo;000001;;;;;;;;'=2+3",
         with(typed(1, u"000001"), [](r::Typed& t) { t.label = u"=2+3"; }), ""},
    };
}

TEST(ImportRows, EachRowGivesThePagesRecordOrAReason)
{
    // An ASSERT that fails inside this loop ends the whole test, so the later cases do not run; a
    // failed EXPECT lets them go on.
    for (const RowCase& c : rowCases()) {
        SCOPED_TRACE(c.name);
        const im::Checked checked = checkCsv(std::string(kHeader) + c.row + "\r\n");
        ASSERT_TRUE(checked.problem.empty()) << checked.problem;
        ASSERT_EQ(checked.rows.size(), 1u);
        EXPECT_EQ(checked.rows[0].line, 2);
        EXPECT_EQ(checked.rows[0].record, c.record);
        EXPECT_EQ(checked.rows[0].reason, c.reason);
    }
}

TEST(ImportRows, RecordColumnDuplicatesBlankLinesAndLineNumbers)
{
    const std::string record = recordOf(typed(1, u"2820E3"));
    std::string lower = record;
    // The cast is needed because std::tolower is undefined for negative values, which a plain char
    // can hold.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Same delete key, another unit: the same device for the central.
    const std::string sameKey = recordOf([] {
        r::Typed t = typed(1, u"2820E3");
        t.unit = 5;
        return t;
    }());
    // Lines of this file: 1 header, 2 Ana, 3 blank, 4 only separators, 5 Bia, 6 Caio, 7 Duda. Ana
    // and Caio give a ready record, Bia the typed columns, so duplicates must be found across both
    // ways of filling a row.
    const std::string csv = "\xEF\xBB\xBF"
                            "Registro;TIPO;SERIALSENHA;Nome\r\n" +
                            lower + ";;;Ana\r\n\r\n;;\r\n;TAG Ativo;2820E3;Bia\r\n" + sameKey +
                            ";;;Caio\r\n" + std::string(77, 'A') + ";;;Duda\r\n";
    const im::Checked checked = checkCsv(csv);
    ASSERT_TRUE(checked.problem.empty()) << checked.problem;
    // Known columns match whatever their case, and an unknown one is reported rather than refused.
    EXPECT_EQ(checked.header.ignored, std::vector<std::string>{"Nome"});
    EXPECT_TRUE(checked.header[im::Column::SerialSenha]);
    ASSERT_EQ(checked.rows.size(), 4u);
    EXPECT_EQ(checked.rows[0].record, record);
    EXPECT_EQ(checked.rows[1].line, 5);
    EXPECT_EQ(checked.rows[1].reason, "mesmo dispositivo (mesma chave de exclusão) da linha 2");
    EXPECT_EQ(checked.rows[2].reason, "mesmo dispositivo (mesma chave de exclusão) da linha 2");
    EXPECT_EQ(checked.rows[3].line, 7);
    // 77 digits is one short of a whole record; the refused text is quoted back in full.
    EXPECT_EQ(checked.rows[3].reason,
              "registro deve ter 78 dígitos hexadecimais: \"" + std::string(77, 'A') + "\"");
    // Bia and Caio as duplicates and Duda for the length; the first holder of a key stays good.
    EXPECT_EQ(checked.badCount(), 3u);
}

TEST(ImportRows, FilesThatCannotBeImported)
{
    EXPECT_EQ(checkCsv("").problem,
              "o arquivo está vazio: a primeira linha deve nomear as colunas");
    EXPECT_EQ(checkCsv("serial;unidade\r\n1;2\r\n").problem,
              "a primeira linha deve nomear as colunas: falta a coluna tipo (ou registro)");
    EXPECT_EQ(checkCsv("tipo;Tipo\r\n").problem,
              "a coluna tipo aparece duas vezes na primeira linha");
    // Calls the reader directly because the quote never closes and no table comes out, which
    // checkCsv would record as a failure. The three files above do parse and are refused by the
    // column checks.
    EXPECT_FALSE(t::readCsv("tipo\r\n\"TAG").table);
}

// The expected cells are UTF-8 whatever the encoding of the bytes. `lines` needs one entry per
// row, since the loop indexes it without checking its size.
struct CsvCase {
    const char* name;
    std::string bytes;
    std::vector<std::vector<std::string>> rows;
    std::vector<int> lines;
    char separator;
};

TEST(CsvReader, SpreadsheetsFiles)
{
    const std::vector<CsvCase> cases = {
        {"comma, LF", "a,b\nc,\"d,e\"\n", {{"a", "b"}, {"c", "d,e"}}, {1, 2}, ','},
        {"semicolon after a comma in the header",
         "a,x;b\r\n1;2\r\n",
         {{"a,x", "b"}, {"1", "2"}},
         {1, 2},
         ';'},
        {"quoted line break counts its line",
         "a;b\r\n\"1\r\n2\";\"x\"\"y\"\r\n3;4",
         {{"a", "b"}, {"1\r\n2", "x\"y"}, {"3", "4"}},
         {1, 2, 4},
         ';'},
        {"Windows-1252",
         "tipo;cor\r\nCart\xE3"
         "o;GREN\xC1\r\n",
         {{"tipo", "cor"}, {"Cartão", "GRENÁ"}},
         {1, 2},
         ';'},
        {"byte-order mark, CR only",
         "\xEF\xBB\xBF"
         "a;b\r1;2\r",
         {{"a", "b"}, {"1", "2"}},
         {1, 2},
         ';'},
        {"apostrophes", "a;b\r\n'-5;'x\r\n", {{"a", "b"}, {"-5", "'x"}}, {1, 2}, ';'},
    };
    for (const CsvCase& c : cases) {
        SCOPED_TRACE(c.name);
        const t::CsvRead read = t::readCsv(c.bytes);
        ASSERT_TRUE(read.table) << read.problem;
        EXPECT_EQ(read.separator, c.separator);
        ASSERT_EQ(read.table->rows.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(read.table->rows[i].cells, c.rows[i]);
            EXPECT_EQ(read.table->rows[i].line, c.lines[i]);
        }
    }
}

TEST(CsvWriter, TheFormulaGuardGoesOnlyIntoSpreadsheetFilesAndComesBackOff)
{
    // "'=x" is the delicate one: written unchanged, it would lose its own apostrophe on reading.
    // "a;b" holds the separator, so it comes back whole only if quoted.
    const std::vector<std::string> texts = {
        "=2+3", "=HYPERLINK(\"X\";\"Y\")", "+1", "-APTO", "@x", "\tx", "'=x", "a;b", "plain", ""};
    const std::string line = t::csvLineText(texts, ';', true);
    EXPECT_EQ(line.substr(0, 6), "'=2+3;");
    // The header "a;b" is there so that the reader settles on ";". The data row has ten cells
    // under two columns, and all ten must survive.
    const t::CsvRead back = t::readCsv("a;b\r\n" + line);
    ASSERT_TRUE(back.table);
    EXPECT_EQ(back.table->rows.at(1).cells, texts);
    // With the last argument false the texts go out as they are, for files not meant for a
    // spreadsheet.
    EXPECT_EQ(t::csvLineText({"=2+3", "-1"}, ',', false), "=2+3,-1\r\n");
}

// The device CSV the window exports, and a backup's records under "registro", import back
// to the same records; the template imports as it stands.
TEST(ImportRoundTrip, BrevastsOwnFilesImportBack)
{
    // Collects the six template records plus two made below. Their delete keys must all differ,
    // since a repeated key gets a reason in place of its record.
    std::vector<std::string> records;
    for (const im::Checked& c : {checkCsv(im::sheetCsv(im::templateTable()))}) {
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c.rows.size(), 6u);
        for (const im::CheckedRow& row : c.rows)
            records.push_back(row.record);
    }
    // Labels a spreadsheet would run, and one the central never filled (NUL bytes).
    records.push_back(recordOf([] {
        r::Typed t = typed(4, u"000123");
        t.label = u"=HYPERLINK(\"X\";\"Y\")";
        return t;
    }()));
    // 40 + 38 = 78 digits, the length a registro must have.
    records.push_back(std::string(40, '1') + std::string(38, '0'));

    const QByteArray csv = brevast::backup::deviceCsv(records);
    const im::Checked exported = checkCsv(csv.toStdString());
    ASSERT_TRUE(exported.ok());
    std::string backupCsv = "registro\r\n";
    for (const std::string& record : records)
        backupCsv += record + "\r\n";
    const im::Checked backup = checkCsv(backupCsv);
    ASSERT_TRUE(backup.ok());
    // The sizes are asserted first because the loop indexes all three lists together; it also
    // relies on both files keeping the order of the records.
    ASSERT_EQ(exported.rows.size(), records.size());
    ASSERT_EQ(backup.rows.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(exported.rows[i].record, records[i]);
        EXPECT_EQ(backup.rows[i].record, records[i]);
    }
}

} // namespace
