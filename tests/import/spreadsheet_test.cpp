// Brevast's spreadsheet files opened by a real spreadsheet: LibreOffice Calc, headless, saves
// the .xlsx Brevast writes again as its own .xlsx, which is read back cell by cell; it saves
// a sheet as CSV the way a Portuguese user would (";", UTF-8 and once Windows-1252), which is
// imported. Skipped, saying so, where soffice is not installed (CI installs it).
#include "import/rows.h"
#include "import/sheet.h"
#include "import/sheet_file.h"
#include "text/xlsx.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

namespace t = brevast::text;
namespace im = brevast::import;

class Spreadsheet : public ::testing::Test {
protected:
    // The .xlsx library is found beside the program, as the application object tells.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "spreadsheet_test";
        static char* argv[] = {name, nullptr};
        static const QCoreApplication application(argc, argv);
    }

    void SetUp() override
    {
        soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (soffice.isEmpty())
            GTEST_SKIP() << "soffice (LibreOffice Calc) is not installed: install "
                            "libreoffice-calc-nogui to run this test";
        ASSERT_TRUE(folder.isValid());
    }

    // `file` converted by LibreOffice with `filter` (and `inFilter` for the input), into a
    // folder of its own, with a profile of this test's own.
    QString convert(const QString& file, const QString& filter, const QString& extension,
                    const QString& inFilter = {})
    {
        const QString out = folder.filePath(QStringLiteral("out-%1").arg(++runs));
        QStringList arguments{QStringLiteral("-env:UserInstallation=file://") +
                                  folder.filePath("perfil"),
                              QStringLiteral("--headless")};
        if (!inFilter.isEmpty())
            arguments << QStringLiteral("--infilter=") + inFilter;
        arguments << QStringLiteral("--convert-to") << filter << QStringLiteral("--outdir") << out
                  << file;
        QProcess process;
        process.start(soffice, arguments);
        EXPECT_TRUE(process.waitForFinished(120000)) << "soffice did not finish";
        const QString made = out + u'/' + QFileInfo(file).completeBaseName() + u'.' + extension;
        EXPECT_TRUE(QFile::exists(made)) << process.readAllStandardError().toStdString();
        return made;
    }

    QString soffice;
    QTemporaryDir folder;
    int runs = 0;
};

// Texts a spreadsheet would turn into numbers or formulas if it could.
const std::vector<std::string> kTexts = {"000123", "00E1234",
                                         "2820E3", "60E78083FFAA0011",
                                         "1E5",    "60E78083" + std::string(70, '0'),
                                         "=2+3",   "=HYPERLINK(\"X\";\"Y\")",
                                         "+55 11", "-APTO",
                                         "@casa",  "JOÃO ÇÉ",
                                         "0012"};

TEST_F(Spreadsheet, AnXlsxComesBackFromCalcExactlyWithNoFormula)
{
    t::Table table;
    table.rows.push_back({1, {"texto", "outro"}});
    for (std::size_t i = 0; i < kTexts.size(); ++i)
        table.rows.push_back({int(i) + 2, {kTexts[i], kTexts[kTexts.size() - 1 - i]}});
    const QString written = folder.filePath(QStringLiteral("exportada.xlsx"));
    ASSERT_EQ(t::writeXlsx(written, table), std::nullopt);

    const QString again =
        convert(written, QStringLiteral("xlsx:Calc MS Excel 2007 XML"), QStringLiteral("xlsx"));
    const t::XlsxRead read = t::readXlsx(again);
    ASSERT_TRUE(read.table) << read.problem.toStdString();
    ASSERT_EQ(read.table->rows.size(), table.rows.size());
    for (std::size_t i = 0; i < table.rows.size(); ++i) {
        EXPECT_EQ(read.table->rows[i].line, int(i) + 1);
        EXPECT_EQ(read.table->rows[i].cells, table.rows[i].cells);
    }
}

// The template a person fills in a spreadsheet and saves as CSV in Portuguese: the accents
// and the leading zeros of its text cells come through, and each row gives the record the
// template's own rows give.
TEST_F(Spreadsheet, ACsvSavedByCalcImportsTheSameRecords)
{
    t::Table table = im::templateTable();
    table.rows[1].cells[10] = "JOÃO DA CONCEIÇÃO"; // identificacao
    table.rows[2].cells[2] = "0000E3";             // serialSenha of the active tag
    const QString source = folder.filePath(QStringLiteral("cadastro.xlsx"));
    ASSERT_EQ(t::writeXlsx(source, table), std::nullopt);
    const im::Checked expected = im::checkTable(table);
    ASSERT_TRUE(expected.ok());

    // 59: ";", 34: '"', then the character set: 76 UTF-8, 1 Windows-1252.
    for (const char* charset : {"76", "1"}) {
        SCOPED_TRACE(charset);
        const QString csv = convert(
            source, QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,%1,1").arg(charset),
            QStringLiteral("csv"));
        const im::SheetRead read = im::readSheetFile(csv);
        ASSERT_TRUE(read.table) << read.problem.toStdString();
        const im::Checked checked = im::checkTable(*read.table);
        ASSERT_TRUE(checked.ok()) << (checked.rows.empty() ? checked.problem
                                                           : checked.rows.front().reason);
        ASSERT_EQ(checked.rows.size(), expected.rows.size());
        for (std::size_t i = 0; i < checked.rows.size(); ++i)
            EXPECT_EQ(checked.rows[i].record, expected.rows[i].record) << "row " << i;
    }
}

// A ";" CSV Brevast writes for spreadsheets, opened by Calc: no text becomes a formula.
TEST_F(Spreadsheet, BrevastsCsvOpensInCalcWithNoFormula)
{
    t::Table table;
    table.rows.push_back({1, {"identificacao"}});
    for (const std::string& text : kTexts)
        table.rows.push_back({0, {text}});
    const QString csv = folder.filePath(QStringLiteral("relatorio.csv"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string bytes = im::sheetCsv(table);
    file.write(bytes.data(), qint64(bytes.size()));
    file.close();

    const QString opened = convert(csv, QStringLiteral("xlsx:Calc MS Excel 2007 XML"),
                                   QStringLiteral("xlsx"), QStringLiteral("CSV:59,34,76,1"));
    const t::XlsxRead read = t::readXlsx(opened);
    ASSERT_TRUE(read.table) << read.problem.toStdString();
    ASSERT_EQ(read.table->rows.size(), table.rows.size());
    for (std::size_t i = 1; i < table.rows.size(); ++i) {
        const std::string& shown = read.table->rows[i].cells.at(0);
        const std::string& text = table.rows[i].cells[0];
        // A formula would show its result ("5", "Y", "55"); the text shows, maybe behind
        // the apostrophe, and a spreadsheet may read a plain number as one.
        if (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
            text.front() == '@') {
            EXPECT_NE(shown.find(text), std::string::npos) << text << " shown as " << shown;
        }
    }
}

} // namespace
