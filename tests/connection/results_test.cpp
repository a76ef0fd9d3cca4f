// How each request ends, as whoever asked is told: the typed result, not the text on screen,
// says whether it succeeded.
#include "fakes.h"

#include <gtest/gtest.h>

namespace brevast::connection::testing {
namespace {

using Answer = protocol::Answer;

// A device record as hex text, without command bytes or checksum. Requests take it as it stands,
// and tests put 0046 in front of it to make the frame in which the central sends a record.
const std::string kRemote =
    "11ABCDEF0A1B010101020343415341202020202020202020202020202000060341424331323334";

class ResultsTest : public SessionTest {
protected:
    void SetUp() override { connect(); }

    // Makes a completion that appends to results, so one test can hand it to several requests and
    // read the outcomes in the order they ended. It captures the fixture by pointer and is valid
    // as long as the test runs.
    Completion recorder()
    {
        return [this](const Result& r) {
            results.push_back(r);
        };
    }

    // Leaving out value still checks it: the result must then carry an empty one.
    void expectResult(std::size_t index, Request request, Status status,
                      std::optional<Answer> answer, const std::string& message,
                      const std::string& value = {})
    {
        // Guards the index below. A failed ASSERT leaves just this helper, and the calling test
        // goes on.
        ASSERT_GT(results.size(), index);
        const Result& r = results[index];
        EXPECT_EQ(r.request, request);
        EXPECT_EQ(r.status, status);
        EXPECT_EQ(r.answer, answer);
        EXPECT_EQ(r.message, message);
        EXPECT_EQ(r.value, value);
    }

    std::vector<Result> results;
};

TEST_F(ResultsTest, EachAnswerEndsItsRequest)
{
    using Ask = std::function<void(Session&, Completion)>;
    // The rows run one after another on the same connected session, so each must leave nothing
    // waiting for the next. In the free ID answer the two bytes before the last are the number:
    // 0x0014 gives "20", while 0xFFFF means that the biometry is full. In a registration answer
    // the byte before the checksum decides: 00 is success, 02 is a device that already exists, and
    // 03 fails with no text at all.
    const struct {
        const char* name;
        // A function rather than a member pointer, because some requests take a device as well as
        // the completion.
        Ask ask;
        const char* answer; // hex, as one read; checksums as the central sent them
        Request request;
        Status status;
        Answer kind;
        std::string message;
        // Filled just where the answer carries something to hand on, here the clock and the free
        // ID. For the clock it equals the message, for the free ID the message stays empty.
        std::string value;
    } cases[] = {
        {"clock", [](Session& s, Completion d) { s.readClock(d); }, "000C151117103000BB",
         Request::ReadClock, Status::Success, Answer::Clock, "15/11/17 10:30:00",
         "15/11/17 10:30:00"},
        {"set clock", [](Session& s, Completion d) { s.sendClock(d); }, "000B0B", Request::SetClock,
         Status::Success, Answer::ClockSet, "Data e Hora enviadas com sucesso!", ""},
        {"receivers fail", [](Session& s, Completion d) { s.updateReceivers(d); }, "001D0320",
         Request::UpdateReceivers, Status::Failed, Answer::ReceiverUpdate,
         "Falha na Atualização dos Receptores!", ""},
        {"registered", [](Session& s, Completion d) { s.registerDevice(kRemote, d); }, "0043000043",
         Request::RegisterDevice, Status::Success, Answer::Registration,
         "Dispositivo cadastrado com sucesso!", ""},
        {"exists", [](Session& s, Completion d) { s.registerDevice(kRemote, d); }, "0043000245",
         Request::RegisterDevice, Status::Failed, Answer::Registration,
         "Dispositivo já existe na memória!", ""},
        {"status without a message", [](Session& s, Completion d) { s.registerDevice(kRemote, d); },
         "0043000346", Request::RegisterDevice, Status::Failed, Answer::Registration, "", ""},
        {"free ID", [](Session& s, Completion d) { s.requestFreeId(d); }, "003B00001400",
         Request::FreeId, Status::Success, Answer::FreeId, "", "20"},
        {"biometry full", [](Session& s, Completion d) { s.requestFreeId(d); }, "003B00FFFF00",
         Request::FreeId, Status::Failed, Answer::FreeId, "Biometria cheia!", ""},
        {"empty memory", [](Session& s, Completion d) { s.readDevices(d); }, "0007000007",
         Request::ReadDevices, Status::Success, Answer::DeviceCount, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        view.messages.clear();
        c.ask(session, recorder());
        // Asking alone must not end a request that waits for an answer.
        EXPECT_TRUE(results.empty());
        receive(bytes(c.answer));
        // Exactly one result: a completion called twice would fail here. The ASSERT also ends the
        // test before a missing result is read.
        ASSERT_EQ(results.size(), 1u);
        expectResult(0, c.request, c.status, c.kind, c.message, c.value);
        // The window shows the same message the result carries.
        EXPECT_EQ(view.messages, c.message.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{c.message});
    }
}

// A completion is tied to the kind of answer its request expects. The free ID takes its normal
// effect on the view, but the clock request stays open until a clock answer comes.
TEST_F(ResultsTest, AnAnswerNobodyAskedForEndsNothing)
{
    session.readClock(recorder());
    receive(bytes("003B00001400")); // a free ID, handled as ever: the field gets it
    EXPECT_EQ(view.counterText, "20");
    EXPECT_TRUE(results.empty());
    receive(bytes("000C151117103000BB"));
    expectResult(0, Request::ReadClock, Status::Success, Answer::Clock, "15/11/17 10:30:00",
                 "15/11/17 10:30:00");
}

// Covers the two ways a request ends without the central's answer: the response timer runs out, or
// the connection goes away. In both, the result's answer is empty.
TEST_F(ResultsTest, FailuresOfTheLinkEndWhatWaits)
{
    session.readClock(recorder());
    fireResponseTimer();
    expectResult(0, Request::ReadClock, Status::NoAnswer, std::nullopt, "SEM RESPOSTA do comando!");

    // A lost connection ends the request in progress and the connection, with one message.
    results.clear();
    // The timeout above left its message here, and the comparison at the end wants the one message
    // of the lost connection.
    view.messages.clear();
    link.connected = false;
    session.connectTo("127.0.0.1", "9000", recorder());
    link.connected = true;
    session.linkConnected();
    // Success is not reported to the completion of a connection. It stays with the session to tell
    // of a later failure.
    EXPECT_TRUE(results.empty());
    session.updateReceivers(recorder());
    session.linkLost();
    ASSERT_EQ(results.size(), 2u);
    // Both results must read the same, so the order in which the request and the connection end is
    // left open here.
    for (const Result& r : results) {
        EXPECT_EQ(r.status, Status::ConnectionLost);
        EXPECT_EQ(r.message, "Conexão perdida!");
    }
    EXPECT_EQ(view.messages, std::vector<std::string>{"Conexão perdida!"});
}

TEST_F(ResultsTest, TheConnectionTellsOnlyOfItsFailure)
{
    const struct {
        const char* address;
        const char* port;
        // Empty where connectTo itself refuses the address or port and ends at once. A number
        // means that the link is opened and the error arrives later through linkError.
        std::optional<int> socketError;
        Status status;
        std::string message;
    } cases[] = {
        {"256.1.1.1", "9000", {}, Status::Refused, "Endereço IP inválido!"},
        {"127.0.0.1", "0", {}, Status::Refused, "Porta TCP inválida!"},
        {"127.0.0.1", "9000", 111, Status::SocketError, "Erro de Socket. Código: 111"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(":") + c.port);
        results.clear();
        session.connectTo(c.address, c.port, recorder());
        if (c.socketError)
            session.linkError(*c.socketError);
        expectResult(0, Request::Connect, c.status, std::nullopt, c.message);
    }
    // "Desconectar" ends it quietly.
    results.clear();
    // The completion is still held while connected, so this shows that a wanted disconnection does
    // not count as a failure.
    session.connectTo("127.0.0.1", "9000", recorder());
    link.connected = true;
    session.linkConnected();
    session.disconnect();
    EXPECT_TRUE(results.empty());
}

// One completion is told twice: first of the deletion, then of the list that is read again because
// of it. The second request starts from the callback of the message box, so nothing more happens
// until that box is closed.
TEST_F(ResultsTest, ADeletionIsFollowedByTheListForWhoeverAsked)
{
    session.deleteDevice(kRemote, recorder());
    view.answer(true);
    // The 04 marks the answer as a deletion, where a registration has 00, and the 00 after it is
    // success. The last byte is the sum: 0x43 + 0x04 + 0x00 = 0x47.
    receive(bytes("0043040047"));
    expectResult(0, Request::DeleteDevice, Status::Success, Answer::Deletion,
                 "Dispositivo apagado com sucesso!");
    view.closeBox(); // the list is read again
    // A count of 0 ends the reading at once, since there are no records to wait for.
    receive(bytes("0007000007"));
    expectResult(1, Request::ReadDevices, Status::Success, Answer::DeviceCount, "");

    results.clear();
    session.deleteDevice(kRemote, recorder());
    view.answer(false);
    expectResult(0, Request::DeleteDevice, Status::Cancelled, std::nullopt, "");
    // With no device given the request is refused without a message, and its result follows the
    // cancelled one at index 1.
    session.deleteDevice(std::nullopt, recorder());
    expectResult(1, Request::DeleteDevice, Status::Refused, std::nullopt, "");
}

// The results pile up through the whole test, so the index given to expectResult is also the order
// of the requests.
TEST_F(ResultsTest, RequestsThatEndWithoutAnAnswer)
{
    // Nothing is awaited after a relay command, so writing the frame is already the success.
    session.fireRelay(0, 0, 1, true, recorder());
    expectResult(0, Request::FireRelay, Status::Success, std::nullopt, "");
    session.fireRelay(9, 0, 1, true, recorder());
    expectResult(1, Request::FireRelay, Status::Error, std::nullopt,
                 "Receptor, endereço CAN ou relé inválido!");
    session.linkFingerprints("0", recorder());
    expectResult(2, Request::LinkFingerprints, Status::Refused, std::nullopt, "Campo ID inválido!");
    // A capture's end is on the fingerprint line, not in a box.
    session.linkFingerprints("20", recorder());
    captureTimer.fire([this] { session.captureTimerExpired(); });
    // The status says that no answer came, yet the answer kind is Capture and not empty as in a
    // response timeout.
    expectResult(3, Request::LinkFingerprints, Status::NoAnswer, Answer::Capture, "");
    EXPECT_EQ(view.digitalMessages.back(), "TIMEOUT captura!");

    // Remote mode waits for no answer, so a closed link is reported straight away as NotSent
    // instead of through a timeout.
    link.connected = false;
    session.remoteMode(recorder());
    expectResult(4, Request::RemoteMode, Status::NotSent, std::nullopt, "");
}

// A stray answer that the central sends between the request and its answer: in the window it
// ends the shared wait, as the design has it; a session that keeps to its own answers (the
// CLI's) drops it, keeps the deadline of its own exchange, and ends in its own timeout.
TEST_F(ResultsTest, WithOwnAnswersOnlyAStrayAnswerEndsNoWait)
{
    const std::string strayFreeId = "003B00001400";
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own answers only" : "window");
        results.clear();
        // The window pass leaves "20" here, which would make the second pass fail although its
        // stray answer was dropped.
        view.counterText.clear();
        session.setOwnAnswersOnly(own);
        session.readClock(recorder());
        receive(bytes(strayFreeId));
        // In the window the stray answer stops the one shared response timer, while the completion
        // remains unanswered. With own answers only, the timer must still run, or the request
        // would have no deadline left.
        EXPECT_EQ(responseTimer.active, own);
        EXPECT_EQ(view.counterText, own ? "" : "20");
        if (own) {
            fireResponseTimer();
            expectResult(0, Request::ReadClock, Status::NoAnswer, std::nullopt,
                         "SEM RESPOSTA do comando!");
        } else {
            EXPECT_TRUE(results.empty());
        }
    }
}

// Three strays fall into a download of two records: one before the count, two between the records.
// If the second count were taken, the session would expect five records and would not finish after
// the second.
TEST_F(ResultsTest, WithOwnAnswersOnlyADownloadGoesOnPastStrayAnswers)
{
    session.setOwnAnswersOnly(true);
    session.readDevices(recorder());
    receive(bytes("000C151117103000BB")); // a clock answer nobody asked for
    receive(frame("00070002"));
    receive(frame("0046" + kRemote));
    receive(frame("00070005")); // a second count in the middle is not this download's
    receive(bytes("003B00001400"));
    // The strays must not have stopped the timer that guards the record still to come.
    EXPECT_TRUE(responseTimer.active);
    receive(frame("0046" + kRemote));
    // Four writes for the whole download show that no stray caused a frame of its own or repeated
    // a step.
    EXPECT_EQ(sent(), (std::vector<std::string>{"000707", "004646", "00", "002B2B"}));
    EXPECT_EQ(view.devices.size(), 2u);
    // The result names the answer that ended the download, the last record. An empty memory ends
    // with DeviceCount instead.
    expectResult(0, Request::ReadDevices, Status::Success, Answer::DeviceRecord,
                 "Leitura finalizada!");
}

// A session that only listens sends nothing, whatever answers come; reports still show.
TEST_F(ResultsTest, WithOwnAnswersOnlyAListenerSendsNothing)
{
    // A device count of 1, a record, a successful deletion and a clock confirmation. Each is a
    // valid frame once frame() has added its checksum.
    const std::vector<std::string> strays = {"00070001", "0046" + kRemote, "0043040047", "000B"};
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "own answers only" : "window");
        link.writes.clear();
        view.events.clear();
        session.setOwnAnswersOnly(own);
        for (const std::string& stray : strays)
            receive(frame(stray));
        receive(bytes("0004010A12345610300015111711010101A000DC"));
        // In the window at least one of these answers makes the session write. With own answers
        // only, none may.
        EXPECT_EQ(link.writes.empty(), own);
        if (own) {
            EXPECT_FALSE(responseTimer.active);
        }
        // The report comes after all the strays and is shown in both modes, so the filter holds
        // back answers and not events.
        EXPECT_EQ(view.events.size(), 1u);
    }
}

} // namespace
} // namespace brevast::connection::testing
