#include "integration.h"
#include "sim_frames.h"

#include <QSignalSpy>

namespace brevast::connection::testing {
namespace {

using Strings = std::vector<std::string>;

// Shown by the view as "15/11/17 10:30:00". Tests that compare this text also freeze the central's
// clock, or a second passing before the read would change it.
const QDateTime kSimTime(QDate(2017, 11, 15), QTime(10, 30, 0));

// --- Connection ----------------------------------------------------------------------------

TEST_F(IntegrationTest, ARefusedPortGivesTheSocketErrorNumber)
{
    // Taken while sim still listens, so the session tries a port that was just released. The 111
    // expected below is Linux's ECONNREFUSED; another platform has another number.
    const std::uint16_t port = sim.port();
    sim.close();
    session.connectTo("127.0.0.1", std::to_string(port));
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages, Strings{"Erro de Socket. Código: 111"});
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.busy);
}

TEST_F(IntegrationTest, TheCentralClosingGivesOneMessageAndANewConnectionWorks)
{
    connectSession();
    sim.close();
    ASSERT_TRUE(waitMessages(1));
    // Time for a second message to turn up; the comparison of the whole list would then fail.
    pause(50);
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_FALSE(view.connected);

    // Port 0 lets the system choose, so the central may come back on a different port than before.
    ASSERT_TRUE(sim.listen(0));
    connectSession();
    sim.setClockFrozen(true);
    sim.setClock(kSimTime);
    session.readClock();
    // The list expected next holds the clock alone, so "Conexão perdida!" must be gone once the
    // session has reconnected; left there, it would satisfy this wait before the answer came.
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages, Strings{"15/11/17 10:30:00"});
}

// A request goes to the system within the call that sends it: in a download the central
// waits for each prompt, and a turn of the event loop per record would add up.
TEST_F(IntegrationTest, ARequestLeavesWithinTheCallThatSendsIt)
{
    connectSession();
    session.readClock();
    // Checked before the event loop gets a turn: a request merely queued in the socket would still
    // be counted here.
    EXPECT_EQ(link.bytesToWrite(), 0);
    ASSERT_TRUE(waitMessages(1));
    EXPECT_FALSE(view.busy);
}

// What sending runs into is reported from the event loop, never in the middle of the
// session's own sending, and only once.
TEST_F(IntegrationTest, AFailureMetWhileSendingIsReportedAfterTheSending)
{
    connectSession();
    // The central drops the connection with a byte of ours unread, which resets it; the
    // next byte sent fails at once.
    const std::uint8_t prompt = 0x00;
    // Written straight to the link, past the session, so no command is pending and the lost
    // connection is the only thing to report.
    link.write(std::span(&prompt, 1));
    sim.close();
    link.write(std::span(&prompt, 1));
    // The loop has not run since the failed write, so the view must still show the old state; the
    // report comes during the wait below.
    EXPECT_TRUE(view.messages.empty());
    EXPECT_TRUE(view.connected);
    ASSERT_TRUE(waitMessages(1));
    pause(50);
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_FALSE(view.connected);
}

// --- Clock, relays, remote mode, receivers -------------------------------------------------

TEST_F(IntegrationTest, EveryExchangeOfTheCentralItself)
{
    connectSession();
    sim.setClockFrozen(true);
    sim.setClock(kSimTime);

    session.readClock();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages.back(), "15/11/17 10:30:00");

    // The central takes the PC's clock.
    session.sendClock();
    ASSERT_TRUE(waitMessages(2));
    EXPECT_EQ(view.messages.back(), "Data e Hora enviadas com sucesso!");
    // The clock was set to 2017 above, so only a time really taken from the PC comes this close.
    // The minute allows for the time the exchange takes.
    EXPECT_LT(std::abs(sim.clock().secsTo(QDateTime::currentDateTime())), 60);

    // The first argument, 3, reaches the central as 6, while the other three arrive unchanged.
    // Success shows as an event and adds no message, which is why the update below waits for
    // message 4 after five commands.
    session.fireRelay(3, 2, 4, true);
    ASSERT_TRUE(waitUntil([&] { return !view.events.empty(); }, kWaitMs));
    ASSERT_EQ(sim.relayLog().size(), 1);
    EXPECT_EQ(sim.relayLog()[0], (sim::RelayCommand{6, 2, 4, true}));
    EXPECT_EQ(view.events[0].tipo, "Acionamento PC");
    EXPECT_EQ(view.events[0].disp, "Receptor TP/UHF 3");
    EXPECT_EQ(view.events[0].saida, "Saída 4");

    session.remoteMode();
    ASSERT_TRUE(waitRequests(4));
    // The last byte is the low byte of the sum of those before it: 0x23 + 0xFF + 0xFF = 0x221,
    // giving 21.
    EXPECT_EQ(sim.requests().back().toHex().toUpper(), "0023FFFF21");
    EXPECT_EQ(view.messages.back(),
              "Comando enviado! Verifique o LED INDICADOR DE STATUS dos Receptores!");

    session.updateReceivers();
    ASSERT_TRUE(waitMessages(4));
    EXPECT_EQ(view.messages.back(), "Receptores Atualizados com sucesso!");
    sim.setUpdateStatus(0x03);
    session.updateReceivers();
    ASSERT_TRUE(waitMessages(5));
    EXPECT_EQ(view.messages.back(), "Falha na Atualização dos Receptores!");
    EXPECT_FALSE(view.busy);
}

// --- Faults --------------------------------------------------------------------------------

TEST_F(IntegrationTest, AnswersInPiecesOrJoinedAreNotLost)
{
    connectSession();
    sim.setClockFrozen(true);
    sim.setClock(kSimTime);
    sim.setFaults(faultsWith([](sim::Faults& f) { f.pieceSize = 2; }));
    session.readClock();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages.back(), "15/11/17 10:30:00");

    // The relay's event report and the clock answer leave in one write.
    sim.setFaults(faultsWith([](sim::Faults& f) { f.joinFrames = true; }));
    // Both requests go out with no wait between them, so that the two answers can be joined.
    session.fireRelay(0, 0, 1, true);
    session.readClock();
    ASSERT_TRUE(waitMessages(2));
    // The event has to survive sharing a write with the clock answer; a reader that took one frame
    // per read would lose one of them.
    ASSERT_TRUE(waitUntil([&] { return view.events.size() == 1; }, kWaitMs));
    EXPECT_EQ(view.messages.back(), "15/11/17 10:30:00");
}

TEST_F(IntegrationTest, GarbageBetweenFramesCostsOnlyItself)
{
    connectSession();
    // 00 04 opens a 20-byte report, so these five bytes lay claim to 15 bytes of the real report
    // after them. Only the false start may be dropped, not the whole 20.
    QByteArray burst = QByteArray::fromHex("0004FF1234"); // a fake start
    burst += sim::sampleEventReport(0, kSimTime);         // a report
    burst += QByteArray::fromHex("00460102030405");       // another
    burst += sim::sampleEventReport(1, kSimTime);
    QByteArray damaged = sim::sampleEventReport(2, kSimTime);
    damaged[19] = char(damaged[19] + 1); // wrong sum
    burst += damaged;
    burst += sim::sampleEventReport(3, kSimTime);
    sim.sendFrame(burst);
    // Reports 0, 1 and 3 are due. Waiting for "at least" and comparing exactly after the pause
    // also catches a surplus event.
    ASSERT_TRUE(waitUntil([&] { return view.events.size() >= 3; }, kWaitMs));
    pause(1500); // past the reassembly limit: nothing else comes out of the garbage
    EXPECT_EQ(view.events.size(), 3u);
}

TEST_F(IntegrationTest, SilenceEndsInTheTimeoutAndTheNextCommandWorks)
{
    connectSession();
    sim.setClockFrozen(true);
    sim.setClock(kSimTime);
    // The code byte the central is to leave unanswered, and the session call that sends it; the
    // two must match or the command gets its answer.
    struct Case {
        std::uint8_t command;
        std::function<void()> request;
    };
    const Case cases[] = {
        {0x0C,
         [&] {
             session.readClock();
         }},
        {0x0B,
         [&] {
             session.sendClock();
         }},
        {0x1D,
         [&] {
             session.updateReceivers();
         }},
        {0x07,
         [&] {
             session.readDevices();
         }},
        {0x3B,
         [&] {
             session.requestFreeId();
         }},
    };
    for (const Case& c : cases) {
        view.messages.clear();
        sim.setClock(kSimTime);
        sim.setFaults(sim::Faults{.silentCommands = {c.command}});
        // The central's list of requests keeps growing through the loop, so the wait is relative
        // to its size here.
        const int before = int(sim.requests().size());
        c.request();
        ASSERT_TRUE(waitRequests(before + 1));
        // An answer sent in spite of the fault would arrive now, before the timer fires, and spoil
        // the exact list below.
        pause(50);
        fireResponseTimer();
        EXPECT_EQ(view.messages, Strings{"SEM RESPOSTA do comando!"}) << int(c.command);
        sim.setFaults({});
        sim.setClock(kSimTime); // the silent set-clock still set it
        session.readClock();
        // The timeout message is the first, the clock answer the second.
        ASSERT_TRUE(waitMessages(2));
        EXPECT_EQ(view.messages.back(), "15/11/17 10:30:00");
    }
}

TEST_F(IntegrationTest, TenThousandEventReportsInOneBurst)
{
    connectSession();
    QByteArray burst;
    for (int i = 0; i < 10000; ++i)
        burst += sim::sampleEventReport(i, kSimTime);
    // 10000 reports of 20 bytes make 200,000 bytes, which the stream may cut anywhere, also inside
    // a frame.
    sim.sendFrame(burst);
    ASSERT_TRUE(waitUntil([&] { return view.events.size() == 10000; }, 30000));
    for (int i : {0, 1, 15, 9999}) {
        const QByteArray report = sim::sampleEventReport(i, kSimTime);
        // The view's text leaves out the two opening bytes and the sum: byte 2, a space, then
        // bytes 3 to 18 in hex.
        EXPECT_EQ(view.events[std::size_t(i)].frame,
                  (report.mid(2, 1).toHex().toUpper() + " " + report.mid(3, 16).toHex().toUpper())
                      .toStdString());
    }
}

// --- Credentials ---------------------------------------------------------------------------

TEST_F(IntegrationTest, DownloadOfAThousandRecords)
{
    sim.fillRecords(1000);
    connectSession();
    session.readDevices();
    ASSERT_TRUE(waitMessages(1)) << view.devices.size() << " " << sim.requests().size();
    EXPECT_EQ(view.messages, Strings{"Leitura finalizada!"});
    EXPECT_EQ(view.deviceCount, 1000);
    ASSERT_EQ(view.devices.size(), 1000u);
    EXPECT_EQ(QString::fromStdString(view.devices.back()), sim.records().back());
    // The end of the reading leaves after the last record; the central takes it a moment later.
    EXPECT_TRUE(waitUntil([&] { return sim.requests().back().toHex().toUpper() == "002B2B"; }));
    EXPECT_FALSE(view.busy);
}

TEST_F(IntegrationTest, TheCentralClosingInADownloadKeepsTheRecordsReceived)
{
    sim.fillRecords(50);
    connectSession();
    sim.setFaults(
        faultsWith([](sim::Faults& f) { f.closeAfterFrames = 11; })); // the count and ten records
    session.readDevices();
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_EQ(view.devices.size(), 10u);
    EXPECT_FALSE(view.connected);
    // A response timer still running would later report a missing answer on a connection already
    // gone.
    EXPECT_FALSE(responseTimer.active);

    sim.setFaults({});
    connectSession();
    session.readDevices();
    ASSERT_TRUE(waitMessages(1));
    // 50 and not 60: the ten records of the broken download must not stay in the list.
    EXPECT_EQ(view.devices.size(), 50u);
}

TEST_F(IntegrationTest, RegisterThenDeleteThenReadAgain)
{
    sim.fillRecords(3);
    connectSession();
    const std::string remote =
        "11ABCDEF0A1B010101020343415341202020202020202020202020202000060341424331323334";
    session.registerDevice(remote);
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages.back(), "Dispositivo cadastrado com sucesso!");
    // The same record again must be refused and leave the memory alone: the reading below finds 3
    // + 1 = 4.
    session.registerDevice(remote);
    ASSERT_TRUE(waitMessages(2));
    EXPECT_EQ(view.messages.back(), "Dispositivo já existe na memória!");

    session.readDevices();
    ASSERT_TRUE(waitMessages(3));
    ASSERT_EQ(view.devices.size(), 4u);
    EXPECT_EQ(view.devices.back(), remote);

    session.deleteDevice(remote);
    // Deleting asks for confirmation first; the wait below depends on this answer.
    view.answer(true);
    ASSERT_TRUE(waitMessages(4));
    EXPECT_EQ(view.messages.back(), "Dispositivo apagado com sucesso!");
    // The messages so far have left their boxes open. Only the newest, the deletion's, is kept, so
    // that closeBox acts on that one. At least one box must be open for end() - 1 to be valid.
    view.openBoxes.erase(view.openBoxes.begin(), view.openBoxes.end() - 1);
    view.closeBox(); // the re-read follows the box
    ASSERT_TRUE(waitMessages(5));
    EXPECT_EQ(view.messages.back(), "Leitura finalizada!");
    EXPECT_EQ(view.devices.size(), 3u);

    session.deleteDevice(remote);
    view.answer(true);
    ASSERT_TRUE(waitMessages(6));
    EXPECT_EQ(view.messages.back(), "Dispositivo não encontrado!");
}

TEST_F(IntegrationTest, FreeIdThenAFullFingerprintLink)
{
    connectSession();
    session.requestFreeId();
    ASSERT_TRUE(waitUntil([&] { return !view.counterText.empty(); }, kWaitMs));
    EXPECT_EQ(view.counterText, "1");
    // The ID must be registered before the central takes a link to it.
    const std::string fingerprint = "530000000001000000000020202020202020202020202020202020202000"
                                    "1F0020202020202020";
    session.registerDevice(fingerprint);
    ASSERT_TRUE(waitMessages(1));

    session.linkFingerprints("1");
    ASSERT_TRUE(waitUntil([&] { return view.messages.size() == 2; }, kWaitMs))
        << view.digitalMessages.back();
    EXPECT_EQ(view.messages.back(), "Digitais vinculadas com sucesso!");
    EXPECT_EQ(view.digitalMessages,
              (Strings{"- - - -", "Coloque Dedo 1 na Bio. Mestre...",
                       "Confirme Dedo 1 na Bio. Mestre...", "Coloque Dedo 2 na Bio. Mestre...",
                       "Confirme Dedo 2 na Bio. Mestre...", "Vinculando Digitais...", "- - - -"}));
    // Hides the fixture's link for the rest of the test. It is the last request because the
    // linking ends with it.
    const QByteArray link = sim.requests().back();
    // 6 bytes of header, four templates of 169 and one closing byte: 6 + 676 + 1 = 683. The
    // templates therefore start at 6, 175, 344 and 513.
    ASSERT_EQ(link.size(), 683);
    EXPECT_EQ(link.mid(6, 169), sim::fingerTemplate(1000, 0));
    EXPECT_EQ(link.mid(175, 169), sim::fingerTemplate(1000, 1));
    EXPECT_EQ(link.mid(344, 169), sim::fingerTemplate(1001, 0));
    EXPECT_FALSE(view.busy);
}

TEST_F(IntegrationTest, DifferentFingersAreNotLinked)
{
    connectSession();
    // The capture and its confirmation come from different fingers, 7 and 8, so the comparison
    // fails at the first pair.
    sim.scriptCaptures({sim::CaptureTemplate{7, 0}, sim::CaptureTemplate{8, 0}});
    session.linkFingerprints("5");
    ASSERT_TRUE(waitUntil(
        [&] { return view.digitalMessages.back() == "Erro! Digitais não compatíveis!"; }, kWaitMs));
    EXPECT_FALSE(view.busy);
    // The two captures only: no link request may follow the mismatch.
    EXPECT_EQ(sim.requests().size(), 2);
}

TEST_F(IntegrationTest, TheCentralClosingInALinkEndsInTheCaptureTimeout)
{
    connectSession();
    sim.setFaults(faultsWith([](sim::Faults& f) { f.closeAfterFrames = 1; }));
    session.linkFingerprints("5");
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    // The lost connection alone does not finish the linking; the capture timeout does, and a new
    // one can start after it.
    fireCaptureTimer();
    EXPECT_EQ(view.digitalMessages.back(), "TIMEOUT captura!");
    sim.setFaults({});
    connectSession();
    // The first attempt may have used up a capture; starting the sequence again makes the finger
    // pairs match.
    sim.resetCaptures();
    view.digitalMessages.clear();
    session.linkFingerprints("5");
    // The link goes out; this central knows no fingerprint 5.
    ASSERT_TRUE(waitMessages(1));
    EXPECT_EQ(view.messages, Strings{"ERRO: ID não encontrado!"});
    // The same seven texts as a successful link: the opening dashes, four finger prompts, the
    // linking notice and the closing dashes. The refusal comes only as a message.
    EXPECT_EQ(view.digitalMessages.size(), 7u);
}

} // namespace
} // namespace brevast::connection::testing
