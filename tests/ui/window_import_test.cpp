// "Importar planilha..." against the simulated central in the same process on 127.0.0.1: the
// preview marks the bad rows first and keeps "Cadastrar" disabled until the fixed file is
// opened again; registering shows the restore's progress dialog and one summary box.
#include "ui/spreadsheet_import.h"
#include "window_support.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

namespace brevast::uitest {
namespace {

// One fixture and one test take a spreadsheet import from CSV text to the records held by the
// central. write() puts the text in a temporary file, openFile() fills the preview from it, and
// child() finds the preview's widgets by object name. The program is connected before the first
// file is opened. The table and button pointers taken from the first preview are used again after
// the second file, so the dialog has to survive being refilled.
class WindowImport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Port 0 lets the system pick a free port, which the test reads back with port().
        ASSERT_TRUE(central.listen(0));
        // Starting with no records makes the final count of 3 the work of this import alone.
        ASSERT_TRUE(central.setRecords({}));
        QObject::connect(&program.boxes(), &ui::MessageBoxes::shown, &program.window(),
                         [this](const QString& text) { shown << text; });
    }

    ui::SpreadsheetImport& sheetImport() { return program.shell().spreadsheetImport(); }

    QString write(const QByteArray& csv)
    {
        const QString path = folder.filePath(QStringLiteral("planilha.csv"));
        QFile file(path);
        // EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(csv);
        // The QFile is destroyed on return, which flushes and closes it before openFile() reads
        // the path.
        return path;
    }

    template <class T> T* child(const char* name)
    {
        QDialog* preview = sheetImport().preview();
        return preview ? preview->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    // Members are destroyed in reverse order, so the program goes before the central and the
    // folders.
    OwnFolders own;
    QTemporaryDir folder;
    sim::CentralSim central;
    Program program;
    QStringList shown;
};

TEST_F(WindowImport, BadRowsFirstThenTheFixedFileRegistersWithOneBox)
{
    EXPECT_TRUE(
        program.shell().findChild<QAction*>(QStringLiteral("miImportarPlanilha"))->isEnabled());
    ASSERT_TRUE(program.connectTo(central.port()));
    const QByteArray header = "tipo;serialSenha;unidade;identificacao\r\n";
    const QByteArray good = "TAG Ativo;000001;1;APTO 1\r\nTAG Passivo;00E123;2;APTO 2\r\n"
                            "Biometria (CTWB);;3;DIGITAL\r\n"; // no ID column
    sheetImport().openFile(write(header + good + "Controle (TX);12345678;4;\r\n"));
    ASSERT_NE(sheetImport().preview(), nullptr);
    auto* table = child<QTableWidget>("twLinhas");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 4);
    // The bad rows first: the serial over its width, and a fingerprint without its ID.
    EXPECT_EQ(table->item(0, 0)->text(), QStringLiteral("4"));
    EXPECT_EQ(table->item(0, 7)->text(), QStringLiteral("Campo SERIAL/SENHA/ID inválido!"));
    EXPECT_EQ(table->item(1, 0)->text(), QStringLiteral("5"));
    EXPECT_EQ(table->item(1, 7)->text(), QStringLiteral("O serial aceita no máximo 7 caracteres!"));
    EXPECT_NE(table->item(0, 1)->background(), table->item(2, 1)->background());
    EXPECT_EQ(table->item(2, 1)->text(), QStringLiteral("TAG Ativo"));
    // The serial must stay text: read as a number, 00E123 would be zero.
    EXPECT_EQ(table->item(3, 2)->text(), QStringLiteral("00E123"));
    EXPECT_TRUE(
        child<QLabel>("lbContagem")
            ->text()
            .startsWith(QStringLiteral("2 dispositivos a cadastrar; 2 linhas com problema.")));
    auto* button = child<QPushButton>("btCadastrar");
    EXPECT_EQ(button->text(), QStringLiteral("Cadastrar 2 dispositivos"));
    EXPECT_FALSE(button->isEnabled());

    // Fixed and opened again: the same preview, now registering.
    sheetImport().openFile(write("tipo;serialSenha;contadorId;unidade;identificacao\r\n"
                                 "TAG Ativo;000001;;1;APTO 1\r\nTAG Passivo;00E123;;2;APTO 2\r\n"
                                 "Biometria (CTWB);;12;3;DIGITAL\r\n"));
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(button->text(), QStringLiteral("Cadastrar 3 dispositivos"));
    ASSERT_TRUE(button->isEnabled());
    button->click();
    // Checked straight after click(), so the dialog must be created during the click itself.
    EXPECT_NE(sheetImport().progressDialog(), nullptr);
    // The ID 12 from the file appears padded to four digits.
    const QString summary =
        QStringLiteral("Cadastrados: 3; já existentes: 0; falhas: 0; não enviados: 0\n\n"
                       "Vincular digitais novamente: 0012");
    ASSERT_TRUE(program.waitBox(summary));
    EXPECT_EQ(shown, QStringList{summary}) << "one box, none per row";
    EXPECT_EQ(central.records().size(), 3);
    EXPECT_EQ(sheetImport().progressDialog(), nullptr);
}

} // namespace
} // namespace brevast::uitest
