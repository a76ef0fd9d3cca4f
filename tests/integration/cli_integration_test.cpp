/*
 * Runs verbs of brevast-cli against a simulated central and compares the exit code, standard
 * output and standard error with what a user should see. Most tests go through cli(), which
 * returns only when the verb has ended; whatever the central must do meanwhile is therefore
 * arranged beforehand, with a timer, a fault or a handler on its requests. Three tests start the
 * built program as a separate process instead, and wait for it through the event loop so that the
 * central can answer. Within a test the central keeps its state from one verb to the next, so the
 * order of the calls matters. Exit code 0 stands for success in these checks.
 */
#include "cli/cli_run.h"
#include "integration.h"
#include "sim_frames.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/socket.h>

// brevast-cli's online verbs against the simulated central on 127.0.0.1. The CLI runs in
// this process, on this thread, so the central answers while the CLI waits in its loop.
namespace {

using brevast::connection::testing::waitUntil;

using brevast::cli::testing::CliRun;

// Each test gets its own central on a free port, with the clock stopped at a known time so that a
// reading can be compared as exact text: 15 November 2017, 10:30 comes out as 15/11/17 10:30:00.
class CliOnlineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.listen(0));
        sim.setClockFrozen(true);
        sim.setClock(QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    }

    // The command line is split at spaces and quotes mean nothing here, so an argument cannot
    // contain a space. Tests that need another address call runCli directly.
    CliRun cli(const QString& arguments)
    {
        QStringList list = arguments.split(u' ', Qt::SkipEmptyParts);
        list << QStringLiteral("--host=127.0.0.1") << QStringLiteral("--port=%1").arg(sim.port());
        return brevast::cli::testing::runCli(list);
    }

    brevast::sim::CentralSim sim;
};

TEST_F(CliOnlineTest, TheCentralItself)
{
    const CliRun read = cli(QStringLiteral("clock read --json"));
    EXPECT_EQ(read.code, 0) << read.err.toStdString();
    EXPECT_EQ(read.out, QStringLiteral("{\"dataHora\":\"15/11/17 10:30:00\"}\n"));

    const CliRun set = cli(QStringLiteral("clock set"));
    EXPECT_EQ(set.code, 0);
    EXPECT_EQ(set.out, QStringLiteral("Data e Hora enviadas com sucesso!\n"));

    const CliRun relay = cli(QStringLiteral("relay --receiver uhf --can 8 --relay 4 --no-event"));
    EXPECT_EQ(relay.code, 0);
    EXPECT_TRUE(relay.out.isEmpty());
    // The relay verb prints nothing and may return before the central has handled the command, so
    // the log is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return sim.relayLog().size() == 1; }, 5000));
    // --can 8 arrives as 7, one less than typed, while relay 4 stays 4; the false comes from
    // --no-event.
    EXPECT_EQ(sim.relayLog()[0], (brevast::sim::RelayCommand{6, 7, 4, false}));

    const CliRun remote = cli(QStringLiteral("remote-mode"));
    EXPECT_EQ(remote.code, 0);
    EXPECT_EQ(remote.out, QStringLiteral("Comando enviado! Verifique o LED INDICADOR DE STATUS "
                                         "dos Receptores!\n"));
    // Four verbs so far and one request from each. Waiting here also makes sure the last one has
    // arrived before the next verb starts.
    ASSERT_TRUE(waitUntil([&] { return sim.requests().size() == 4; }, 5000));

    EXPECT_EQ(cli(QStringLiteral("update-receivers")).code, 0);
    // The central now reports a failed update, so the same verb that has just succeeded ends with
    // exit code 1.
    sim.setUpdateStatus(1);
    const CliRun failed = cli(QStringLiteral("update-receivers"));
    EXPECT_EQ(failed.code, 1);
    EXPECT_EQ(failed.err, QString::fromUtf8("Falha na Atualização dos Receptores!\n"));
}

TEST_F(CliOnlineTest, AddressPortAndNetworkFailuresExitOne)
{
    // The port is remembered before closing. Nothing listens on it afterwards, so the first case
    // is refused by the system: 111 is ECONNREFUSED on Linux.
    const std::uint16_t port = sim.port();
    sim.close();
    struct Case {
        QStringList arguments;
        QString message;
    };
    // The second address is refused for its last part, written 01, and the third case for a port
    // above 65535. Both give a message of their own instead of a socket error.
    const Case cases[] = {
        {{"clock", "read", "--host=127.0.0.1", QStringLiteral("--port=%1").arg(port)},
         QStringLiteral("Erro de Socket. Código: 111\n")},
        {{"clock", "read", "--host=127.0.0.01", "--port=9000"},
         QString::fromUtf8("Endereço IP inválido!\n")},
        {{"clock", "read", "--host=127.0.0.1", "--port=70000"},
         QString::fromUtf8("Porta TCP inválida!\n")},
    };
    for (const Case& c : cases) {
        const CliRun run = brevast::cli::testing::runCli(c.arguments);
        EXPECT_EQ(run.code, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_TRUE(run.out.isEmpty());
    }
}

TEST_F(CliOnlineTest, SilenceAndALostConnectionExitOne)
{
    brevast::sim::Faults faults;
    // Three frames are the count and two records, so the connection goes with eight of the ten
    // records still to come.
    faults.closeAfterFrames = 3;
    sim.fillRecords(10);
    sim.setFaults(faults);
    const CliRun list = cli(QStringLiteral("devices list"));
    EXPECT_EQ(list.code, 1);
    // What arrived before the loss has already been printed and stays on standard output; the
    // error goes to standard error alone.
    EXPECT_TRUE(list.out.startsWith(QStringLiteral("Quantidade: 10\n")));
    EXPECT_EQ(list.out.count(u'\n'), 3); // the count and the two records that came
    EXPECT_EQ(list.err, QString::fromUtf8("Conexão perdida!\n"));
}

TEST_F(CliOnlineTest, EventsAndPresentedDevices)
{
    // Scheduled before the verb starts, because cli() does not return until it ends. The 200 ms
    // give the verb time to connect first.
    QTimer::singleShot(200, &sim, [&] {
        for (int i = 0; i < 3; ++i)
            sim.sendEventReport(brevast::sim::sampleEventReport(i, sim.clock()));
    });
    // Three reports are sent and the verb stops after two, so --count sets the number of lines and
    // not a minimum.
    const CliRun events = cli(QStringLiteral("events --count 2 --json"));
    EXPECT_EQ(events.code, 0);
    ASSERT_EQ(events.objects().size(), 2);
    EXPECT_TRUE(events.objects()[0].contains(QStringLiteral("serialSenhaId")));

    QTimer::singleShot(200, &sim, [&] {
        sim.presentDevice42(6, QStringLiteral("123456"), QStringLiteral("0001")); // ignored
        sim.presentDevice42(1, QStringLiteral("A123456"), QStringLiteral("0007"));
        sim.presentDevice46(6, QStringLiteral("ABCDEF"));
    });
    // The ignored device does not use up the count: with --count 2 the verb goes on to the two
    // that it prints.
    const CliRun presented = cli(QStringLiteral("watch-presented --count 2"));
    EXPECT_EQ(presented.code, 0);
    EXPECT_EQ(presented.out, QStringLiteral("Controle (TX) | A123456 | 0007\n"
                                            "TAG Passivo | ABCDEF\n"));

    // Reaching the time limit without a single event is a normal end, not a failure.
    const CliRun quiet = cli(QStringLiteral("events --seconds 1"));
    EXPECT_EQ(quiet.code, 0);
}

// Answers to commands a verb did not send: a clock reading answered only by a free ID ends
// in its own timeout instead of waiting for ever, and a listener sends nothing for a stray
// count or record.
TEST_F(CliOnlineTest, StrayAnswersNeitherEndAVerbsWaitNorMakeAListenerSend)
{
    // The central does not answer the clock request itself, while the handler below sends a free
    // ID for each request. The verb must not take that as its answer.
    sim.setFaults(brevast::sim::Faults{.silentCommands = {0x0C}});
    QObject::connect(&sim, &brevast::sim::CentralSim::requestReceived, &sim,
                     [&] { sim.sendFrame(QByteArray::fromHex("003B0000144F")); });
    const CliRun read = cli(QStringLiteral("clock read"));
    EXPECT_EQ(read.code, 1);
    EXPECT_EQ(read.err, QStringLiteral("SEM RESPOSTA do comando!\n"));
    // Drops the handlers connected to the central's signals, so the stray free ID is not sent
    // again in the second half.
    sim.disconnect();
    sim.setFaults({});

    sim.fillRecords(1);
    // Forgets the requests of the clock reading, so that the final check sees only what the
    // listener sent.
    sim.clearRequests();
    // A count of one device and then a record, as they would come during a listing. A verb that
    // lists would ask for the next record; the listener must stay quiet.
    QTimer::singleShot(200, &sim, [&] {
        sim.sendFrame(QByteArray::fromHex("0007000108"));
        sim.sendFrame(brevast::sim::sealed(QByteArray::fromHex("0046") +
                                           QByteArray::fromHex(sim.records()[0].toLatin1())));
    });
    const CliRun listening = cli(QStringLiteral("events --seconds 1"));
    EXPECT_EQ(listening.code, 0) << listening.err.toStdString();
    EXPECT_TRUE(sim.requests().isEmpty());
}

TEST_F(CliOnlineTest, ListRegisterDeleteAndFreeId)
{
    sim.fillRecords(2);
    const CliRun list = cli(QStringLiteral("devices list --json"));
    EXPECT_EQ(list.code, 0);
    // With --json there is no line for the count, so the number of objects is the number of
    // records.
    ASSERT_EQ(list.objects().size(), 2);
    EXPECT_EQ(list.objects()[1].value(QStringLiteral("registro")).toString(), sim.records()[1]);

    const CliRun registered =
        cli(QStringLiteral("devices register --type 3 --counter 7 --label casa"));
    EXPECT_EQ(registered.code, 0) << registered.err.toStdString();
    EXPECT_EQ(registered.out, QStringLiteral("Dispositivo cadastrado com sucesso!\n"));
    // The same type and counter again: the central answers that the device exists, which is exit
    // code 1. Leaving the counter out, below, is a mistake in the command and gives 2.
    const CliRun again = cli(QStringLiteral("devices register --type 3 --counter 7"));
    EXPECT_EQ(again.code, 1);
    EXPECT_EQ(again.err, QString::fromUtf8("Dispositivo já existe na memória!\n"));
    const CliRun invalid = cli(QStringLiteral("devices register --type 3"));
    EXPECT_EQ(invalid.code, 2);

    // The device registered above is the last in the list. Deleting it brings the central back to
    // the two it began with.
    const QString record = sim.records().last();
    // Without --yes the verb refuses with 2 and deletes nothing, which is why the next call still
    // finds the record.
    EXPECT_EQ(cli(QStringLiteral("devices delete ") + record).code, 2);
    const CliRun deleted = cli(QStringLiteral("devices delete --yes ") + record);
    EXPECT_EQ(deleted.code, 0) << deleted.err.toStdString();
    // After deleting, the verb reads the list again, so its output goes on with the new count and
    // ends with the end of that reading.
    EXPECT_TRUE(deleted.out.startsWith(QStringLiteral("Dispositivo apagado com sucesso!\n"
                                                      "Quantidade: 2\n")));
    EXPECT_TRUE(deleted.out.endsWith(QStringLiteral("Leitura finalizada!\n")));
    EXPECT_EQ(sim.recordCount(), 2);
    const CliRun missing = cli(QStringLiteral("devices delete --yes ") + record);
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, QString::fromUtf8("Dispositivo não encontrado!\n"));

    const CliRun freeId = cli(QStringLiteral("free-id --json"));
    EXPECT_EQ(freeId.code, 0);
    EXPECT_EQ(freeId.out, QStringLiteral("{\"contadorId\":\"1\"}\n"));
    sim.setBiometryFull(true);
    const CliRun full = cli(QStringLiteral("free-id"));
    EXPECT_EQ(full.code, 1);
    EXPECT_EQ(full.err, QStringLiteral("Biometria cheia!\n"));
}

TEST_F(CliOnlineTest, LinkWithAndWithoutAComparison)
{
    // The environment belongs to this process, where the verb also runs, so changing it here is
    // enough for the CLI to see it.
    ASSERT_EQ(unsetenv("BREVAST_MATCHER_LIBRARY"), 0);
    const CliRun unavailable = cli(QStringLiteral("link --id 7"));
    EXPECT_EQ(unavailable.code, 1);
    EXPECT_TRUE(unavailable.err.contains(
        QString::fromUtf8("Biblioteca de comparação de digitais indisponível!")));
    // A missing comparison library is noticed before anything is sent to the central.
    EXPECT_EQ(sim.requests().size(), 0);

    ASSERT_EQ(setenv("BREVAST_MATCHER_LIBRARY", BREVAST_STANDIN_MATCHER, 1), 0);
    EXPECT_EQ(cli(QStringLiteral("link --id 0")).code, 2);
    // Registers the ID that is linked next.
    EXPECT_EQ(cli(QStringLiteral("devices register --type 3 --counter 7")).code, 0);
    const CliRun linked = cli(QStringLiteral("link --id 7 --json"));
    EXPECT_EQ(linked.code, 0) << linked.err.toStdString();
    const QList<QJsonObject> lines = linked.objects();
    // Eight objects, from the prompts for each finger to the result; the second is the first
    // prompt and the last is the success.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[1].value(QStringLiteral("mensagemDigital")).toString(),
              QStringLiteral("Coloque Dedo 1 na Bio. Mestre..."));
    EXPECT_EQ(lines[7].value(QStringLiteral("mensagem")).toString(),
              QStringLiteral("Digitais vinculadas com sucesso!"));

    // The next two captures come from different templates, 1 and 2, so the comparison must reject
    // them. The message ends standard output and the exit code is 1.
    sim.scriptCaptures({brevast::sim::CaptureTemplate{1, 0}, brevast::sim::CaptureTemplate{2, 0}});
    const CliRun mismatch = cli(QStringLiteral("link --id 7"));
    EXPECT_EQ(mismatch.code, 1);
    EXPECT_TRUE(mismatch.out.endsWith(QString::fromUtf8("Erro! Digitais não compatíveis!\n")));
    // Later tests in this process would otherwise inherit the library.
    ASSERT_EQ(unsetenv("BREVAST_MATCHER_LIBRARY"), 0);
}

TEST_F(CliOnlineTest, TheRealProgramAgainstTheCentral)
{
    QProcess process;
    process.start(QStringLiteral(BREVAST_CLI_PATH),
                  {QStringLiteral("--host"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                   QString::number(sim.port()), QStringLiteral("clock"), QStringLiteral("read")});
    // The spy may be created after start() because the signal is delivered through the event loop,
    // which does not run until wait() below. That same loop lets the central answer the program.
    QSignalSpy finished(&process, &QProcess::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_EQ(process.readAllStandardOutput(), QByteArray("15/11/17 10:30:00\n"));
}

// A central that announces ten records, sends `records` of them and then resets the
// connection (no orderly close: the next read fails).
class ResettingCentral {
public:
    // EXPECT is used because a fatal assertion cannot appear in a constructor. The connection
    // needs no context object: the server is a member, so the handler goes away with it.
    explicit ResettingCentral(int records) : m_records(records)
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket] { answer(socket); });
        });
    }
    std::uint16_t port() const { return m_server.serverPort(); }

private:
    // Decides by position, not by content: each arrival of data is taken as one request. With two
    // records, the first gets the count, the second and third get a record each, and the fourth
    // gets the reset. With none, the reset comes on the second.
    void answer(QTcpSocket* socket)
    {
        socket->readAll();
        if (m_sent++ == 0) {
            // 000A announces ten records, more than this central sends in the test below, so the
            // listing is cut short each time.
            socket->write(brevast::sim::sealed(QByteArray::fromHex("0007000A")));
        } else if (m_sent <= m_records + 1) {
            socket->write(
                brevast::sim::sealed(QByteArray::fromHex("0046") + QByteArray(39, char(0x11))));
        } else {
            // Lingering switched on with a time of zero makes closing the socket send a reset
            // instead of the orderly end. It has to be set before abort(), which closes the
            // descriptor.
            const linger reset{1, 0};
            setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                       sizeof reset);
            socket->abort();
        }
    }

    QTcpServer m_server;
    int m_records;
    // Requests answered so far, including the one for the count.
    int m_sent = 0;
};

// After a reset in the middle of a listing, standard error holds JSON lines only, the last
// saying the connection was lost: nothing of Qt's own comes before it.
TEST_F(CliOnlineTest, AResetMidListLeavesOnlyJsonOnStandardError)
{
    // Moves the reset from right after the count to after the third record.
    for (int records = 0; records < 4; ++records) {
        SCOPED_TRACE(records);
        ResettingCentral central(records);
        QProcess process;
        process.start(QStringLiteral(BREVAST_CLI_PATH),
                      {QStringLiteral("--json"), QStringLiteral("--host=127.0.0.1"),
                       QStringLiteral("--port=%1").arg(central.port()), QStringLiteral("devices"),
                       QStringLiteral("list")});
        QSignalSpy finished(&process, &QProcess::finished);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_EQ(process.exitCode(), 1);
        // The text ends with a newline, so the split leaves an empty last element and the final
        // message is at size() - 2.
        const QList<QByteArray> lines = process.readAllStandardError().split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_TRUE(lines.last().isEmpty());
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_TRUE(QJsonDocument::fromJson(lines[i]).isObject()) << lines[i].toStdString();
        EXPECT_EQ(lines[lines.size() - 2], QByteArray("{\"mensagem\":\"Conexão perdida!\"}"));
        // With --json the count is not printed, so standard output has one line for each record
        // that came before the reset.
        EXPECT_EQ(process.readAllStandardOutput().count('\n'), records);
    }
}

// --trace --json: standard error carries one JSON object per event, with the four keys, and
// what the trace says was sent is what the central took. The time is local with its offset,
// here three hours behind UTC.
TEST_F(CliOnlineTest, TheTraceOfTheRealProgram)
{
    sim.fillRecords(3);
    // Leaves only the program's own requests in the central's log, which is compared with the
    // trace at the end.
    sim.clearRequests();
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // In a POSIX time zone the number counts hours west of UTC, so BRT3 gives the offset -03:00.
    // It names no summer time, so the offset is the same all year.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("BRT3"));
    process.setProcessEnvironment(environment);
    // Together with the current time at each check, this bounds the times in the trace, with a
    // millisecond of slack at the lower end.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    process.start(QStringLiteral(BREVAST_CLI_PATH),
                  {QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(sim.port()),
                   QStringLiteral("--trace"), QStringLiteral("devices"), QStringLiteral("list"),
                   QStringLiteral("--json")});
    QSignalSpy finished(&process, &QProcess::finished);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(process.exitCode(), 0);
    QStringList sent, received, directions;
    for (const QByteArray& line : process.readAllStandardError().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // QJsonObject returns its keys sorted, so the comparison does not depend on the order in
        // which the program wrote them.
        ASSERT_EQ(object.keys(), (QStringList{QStringLiteral("bytes"), QStringLiteral("descricao"),
                                              QStringLiteral("direcao"), QStringLiteral("hora")}))
            << line.toStdString();
        const QString direction = object.value(QStringLiteral("direcao")).toString();
        directions << direction;
        // Sent events are collected by their bytes, to compare with the central's log, and
        // received ones by their description. Other directions, such as the connection, only enter
        // `directions`.
        if (direction == QStringLiteral("enviado"))
            sent << object.value(QStringLiteral("bytes")).toString();
        if (direction == QStringLiteral("recebido"))
            received << object.value(QStringLiteral("descricao")).toString();
        const QString time = object.value(QStringLiteral("hora")).toString();
        EXPECT_TRUE(time.endsWith(QStringLiteral("-03:00"))) << time.toStdString();
        const qint64 at = QDateTime::fromString(time, Qt::ISODateWithMs).toMSecsSinceEpoch();
        EXPECT_GE(at, before - 1) << time.toStdString();
        EXPECT_LE(at, QDateTime::currentMSecsSinceEpoch()) << time.toStdString();
    }
    QStringList logged;
    // Upper case hexadecimal, the form the trace uses for its bytes.
    for (const QByteArray& request : sim.requests())
        logged << QString::fromLatin1(request.toHex().toUpper());
    // Same requests, same order and same number: the trace neither leaves one out nor adds one.
    EXPECT_EQ(sent, logged);
    EXPECT_EQ(sent.first(), QStringLiteral("000707"));
    // One answer for the count and one for each of the three records.
    EXPECT_EQ(received,
              (QStringList{QStringLiteral("Quantidade de dispositivos"),
                           QStringLiteral("Ler dispositivos"), QStringLiteral("Ler dispositivos"),
                           QStringLiteral("Ler dispositivos")}));
    // The connection is traced before the first request.
    EXPECT_EQ(directions.first(), QStringLiteral("conexao"));
}

} // namespace
