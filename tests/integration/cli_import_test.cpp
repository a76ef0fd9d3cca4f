// A spreadsheet imported through brevast-cli into the simulated central on 127.0.0.1: a
// thousand rows and the run again, bad rows refused before connecting, a full memory, a
// central that stops answering, and the report that says what happened to every row.
#include "cli/cli_run.h"
#include "integration.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// This has to stay in the global namespace, where QString is declared: GoogleTest finds it by
// argument-dependent lookup, which would not see it inside the unnamed namespace below. Without it
// a failure prints the string as a list of code units.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using brevast::cli::testing::CliRun;

// Each test gets a new folder and a central that starts out empty, so what the central holds after
// a run is what that run registered.
class CliImportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(sim.listen(0));
        ASSERT_TRUE(sim.setRecords({}));
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Adds the central's address after the verb's own options and runs the CLI to its end before
    // returning, so the central's state can be checked at once.
    CliRun cli(QStringList arguments)
    {
        arguments << QStringLiteral("--host=127.0.0.1")
                  << QStringLiteral("--port=%1").arg(sim.port());
        return brevast::cli::testing::runCli(arguments);
    }

    // `count` active tags, serials 000001 on, units 1 on, as a spreadsheet in Portuguese
    // saves them; the last row a fingerprint when asked.
    QString sheet(int count, bool fingerprint = false)
    {
        // A byte order mark, semicolons and CRLF line ends, with a last column that the import
        // does not know. The escape \xBF ends before the t because t is not a hexadecimal digit; a
        // header starting with a to f would be swallowed by it.
        QByteArray csv = "\xEF\xBB\xBFtipo;serialSenha;contadorId;unidade;Nome\r\n";
        // The serial is written in hexadecimal and the unit in decimal, so row 10 reads 00000a and
        // unit 10. The second arg() fills both places marked %2.
        for (int i = 1; i <= count; ++i)
            csv += QStringLiteral("TAG Ativo;%1;;%2;Morador %2\r\n")
                       .arg(i, 6, 16, QChar(u'0'))
                       .arg(i)
                       .toUtf8();
        // This row has no serial; its ID, 77, is what later comes back as 0077 among the
        // fingerprints to link.
        if (fingerprint)
            csv += "Biometria (CTWB);;77;1;Digital\r\n";
        const QString file = path("planilha.csv");
        QFile out(file);
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The file closes when `out` goes out of scope, before the caller passes
        // the name to the CLI.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(csv);
        return file;
    }

    static QStringList lines(const CliRun& run) { return run.out.split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir folder;
    brevast::sim::CentralSim sim;
};

TEST_F(CliImportTest, AThousandRowsThenTheSameFileRegistersNothingNew)
{
    // 1000 tags and a fingerprint, hence 1001 devices in the counts below.
    const QString file = sheet(1000, true);
    const CliRun dry = cli({"devices", "import", "--in", file, "--dry-run"});
    ASSERT_EQ(dry.code, 0) << dry.err.toStdString();
    EXPECT_EQ(lines(dry).last(), QStringLiteral("Dispositivos a cadastrar: 1001"));
    EXPECT_EQ(dry.err, QStringLiteral("Colunas ignoradas: Nome\n"));
    EXPECT_TRUE(sim.records().isEmpty());
    // Without --yes the run stops with exit code 2. The next run finding 1001 new devices and none
    // existing shows that this one stored nothing.
    const CliRun unconfirmed = cli({"devices", "import", "--in", file});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_TRUE(
        unconfirmed.err.contains(QStringLiteral("Use --yes para cadastrar 1001 dispositivos.")));

    const CliRun first = cli({"--json", "devices", "import", "--in", file, "--yes"});
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const QList<QJsonObject> objects = first.objects();
    ASSERT_EQ(objects.size(), 1002);
    EXPECT_EQ(objects[0].value("linha").toInt(), 2);
    EXPECT_EQ(objects[1000].value("linha").toInt(), 1002);
    EXPECT_EQ(objects[1000].value("resultado").toString(), QStringLiteral("cadastrado"));
    EXPECT_EQ(objects.last(), (QJsonObject{{"cadastrados", 1001},
                                           {"existentes", 0},
                                           {"falhas", 0},
                                           {"naoEnviados", 0},
                                           {"vincularDigitais", QJsonArray{"0077"}}}));
    // Both lists are sorted before the comparison, so this checks that the same records arrived,
    // whatever order the central keeps them in.
    QStringList sent;
    for (int i = 0; i < 1001; ++i)
        sent << objects[i].value("registro").toString();
    QStringList held = sim.records();
    held.sort();
    sent.sort();
    EXPECT_EQ(held, sent);

    const CliRun again = cli({"devices", "import", "--in", file, "--yes"});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(lines(again).last(),
              QStringLiteral("Cadastrados: 0; já existentes: 1001; falhas: 0; não enviados: 0"));
    // Existing devices still get a line each: 1001 rows and the summary.
    EXPECT_EQ(lines(again).count(), 1002);
    EXPECT_EQ(sim.records().size(), 1001);
}

TEST_F(CliImportTest, EveryBadRowIsNamedAndNothingIsSent)
{
    const QString file = path("ruim.csv");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("tipo;serialSenha;unidade\r\n"
              "Controle (TX);12345678;1\r\n"
              "TAG Ativo;00E123;1\r\n"
              "\r\n"
              "TAG Ativo;00e123;2\r\n"
              "Chave;1;1\r\n");
    out.close();
    const CliRun run = cli({"devices", "import", "--in", file, "--yes"});
    EXPECT_EQ(run.code, 2);
    EXPECT_EQ(
        lines(run),
        (QStringList{"linha 2: O serial aceita no máximo 7 caracteres!",
                     "linha 5: mesmo dispositivo (mesma chave de exclusão) da linha 3",
                     "linha 6: tipo desconhecido: \"Chave\"; escolha um de \"Controle (TX)\", "
                     "\"TAG Ativo\", \"Cartão/Chaveiro\", \"Biometria (CTWB)\", "
                     "\"TAG Passivo\", \"Senha (CTW)\""}));
    EXPECT_TRUE(sim.records().isEmpty());
    const QJsonObject first = cli({"--json", "devices", "import", "--in", file}).objects().value(0);
    EXPECT_EQ(first,
              (QJsonObject{{"linha", 2}, {"motivo", "O serial aceita no máximo 7 caracteres!"}}));
}

// A file the run cannot write is refused before anything is sent, not after the central was
// changed; a dry run has nothing to report.
TEST_F(CliImportTest, AnOutputThatCannotBeWrittenIsRefusedBeforeConnecting)
{
    const QString file = sheet(3);
    // The folder is not created anywhere in this test, so a file inside it cannot be written.
    const QString nowhere = path("sem-pasta/relatorio.csv");
    // The first two cases name an output in a missing folder; the third names a writable path, but
    // the option itself does not go with a dry run.
    const struct {
        QStringList arguments;
        QString said;
    } cases[] = {
        {{"devices", "import", "--in", file, "--yes", "--report", nowhere},
         "não é possível gravar na pasta"},
        {{"devices", "list", "--xlsx", path("sem-pasta/lista.xlsx")},
         "não é possível gravar na pasta"},
        {{"devices", "import", "--in", file, "--dry-run", "--report", path("r.csv")},
         "A opção --report não se aplica a devices import --dry-run."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliRun run = cli(c.arguments);
        EXPECT_EQ(run.code, 2);
        EXPECT_TRUE(run.err.contains(c.said)) << run.err.toStdString();
    }
    EXPECT_TRUE(sim.requests().isEmpty()) << "connected to the central";
    EXPECT_FALSE(QFile::exists(path("r.csv")));
}

TEST_F(CliImportTest, AFullMemoryStopsWithExactCountsAndTheReportSaysEveryRow)
{
    const QString file = sheet(10);
    // Four rows fit, the fifth is refused, and the other five are not tried.
    sim.setCapacity(4);
    const QString report = path("relatorio.csv");
    const CliRun stopped = cli({"devices", "import", "--in", file, "--yes", "--report", report});
    EXPECT_EQ(stopped.code, 1);
    const QStringList out = lines(stopped);
    // Four registered rows, the refused one and the summary. Rows that were not sent have no line
    // here; they appear only in the report.
    ASSERT_EQ(out.size(), 6);
    EXPECT_TRUE(out[4].startsWith(QStringLiteral("linha 6: ")));
    EXPECT_TRUE(out[4].endsWith(QStringLiteral(": Memória do Tervane cheia!")));
    EXPECT_EQ(out[5],
              QStringLiteral("Cadastrados: 4; já existentes: 0; falhas: 1; não enviados: 5"));

    QFile written(report);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList rows =
        QString::fromUtf8(written.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // The header and all ten rows. The report keeps the sheet's own columns, including the ignored
    // Nome, and adds the result and the message.
    ASSERT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0],
              QStringLiteral("tipo;serialSenha;contadorId;unidade;Nome;resultado;mensagem"));
    EXPECT_EQ(rows[1],
              QStringLiteral(
                  "TAG Ativo;000001;;1;Morador 1;cadastrado;Dispositivo cadastrado com sucesso!"));
    EXPECT_EQ(rows[5],
              QStringLiteral("TAG Ativo;000005;;5;Morador 5;falhou;Memória do Tervane cheia!"));
    // A row that was not sent has an empty message, which leaves the closing semicolon.
    EXPECT_EQ(rows[10], QStringLiteral("TAG Ativo;00000a;;10;Morador 10;não enviado;"));

    const CliRun refused = cli({"devices", "import", "--in", file, "--yes", "--report", report});
    EXPECT_EQ(refused.code, 2) << "an existing report is replaced only with --force";

    sim.setCapacity(65535);
    // The same sheet can simply be run again: the four rows stored before count as existing and
    // the other six go in. --force allows the earlier report to be replaced.
    const CliRun again =
        cli({"devices", "import", "--in", file, "--yes", "--report", report, "--force"});
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(lines(again).last(),
              QStringLiteral("Cadastrados: 6; já existentes: 4; falhas: 0; não enviados: 0"));
    EXPECT_EQ(sim.records().size(), 10);
}

TEST_F(CliImportTest, ACentralThatStopsAnsweringStopsItWithTheRowInFlight)
{
    const QString file = sheet(8);
    int registrations = 0;
    QObject::connect(
        &sim, &brevast::sim::CentralSim::requestReceived, &sim, [&](const QByteArray& request) {
            // The size is tested first because a request may be a single byte, and the counter
            // moves only for registrations.
            if (request.size() > 1 && quint8(request[1]) == 0x43 && ++registrations == 3)
                sim.setFaults(brevast::connection::testing::faultsWith(
                    [](brevast::sim::Faults& f) { f.silentCommands = {0x43}; }));
        });
    const CliRun stopped = cli({"devices", "import", "--in", file, "--yes"});
    EXPECT_EQ(stopped.code, 1);
    const QStringList out = lines(stopped);
    // The third request is still answered: the silence holds from the fourth on.
    ASSERT_EQ(out.size(), 5) << stopped.out.toStdString();
    EXPECT_TRUE(out[3].startsWith(QStringLiteral("linha 5: ")));
    EXPECT_TRUE(out[3].endsWith(QStringLiteral(": SEM RESPOSTA do comando!")))
        << out[3].toStdString();
    EXPECT_EQ(out[4],
              QStringLiteral("Cadastrados: 3; já existentes: 0; falhas: 1; não enviados: 4"));
}

// The device list written as an .xlsx only once whole, and imported back as the same records.
TEST_F(CliImportTest, TheDeviceListAsXlsxImportsBackAsTheSameRecords)
{
    sim.fillRecords(40);
    const QString file = path("lista.xlsx");
    const CliRun listed = cli({"devices", "list", "--xlsx", file});
    ASSERT_EQ(listed.code, 0) << listed.err.toStdString();
    EXPECT_EQ(cli({"devices", "list", "--xlsx", file}).code, 2) << "replaced only with --force";

    // A dry run gives the record built from each row and leaves the central as it was, so
    // sim.records() is still the list that was exported.
    const CliRun back = cli({"--json", "devices", "import", "--in", file, "--dry-run"});
    ASSERT_EQ(back.code, 0) << back.out.toStdString();
    const QList<QJsonObject> objects = back.objects();
    // One object per row and then the summary, which in a dry run holds just the quantity.
    ASSERT_EQ(objects.size(), 41);
    QStringList records;
    for (int i = 0; i < 40; ++i)
        records << objects[i].value("registro").toString();
    // Equal texts in equal order mean that the spreadsheet kept all that is needed to rebuild each
    // record.
    EXPECT_EQ(records, sim.records());
    EXPECT_EQ(objects.last(), (QJsonObject{{"quantidade", 40}}));
}

} // namespace
