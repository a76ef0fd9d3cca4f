/*
 * Plays the central's side of a session: a test calls a session method, hands answers to receive()
 * and checks what was written to the link, what the view was told and which timer runs. Time moves
 * only through calls such as fireResponseTimer(), so the order of the steps is the order of
 * events. A request starts a timer that its answer or a timeout ends, and except for deletion it
 * also turns the busy indicator on. Fingerprint linking waits for captures on a timer of its own
 * and changes to the response timer once the link request is sent.
 */
#include "fakes.h"
#include "protocol/records.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace brevast::connection::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A record text per type: remote control, card, fingerprint with ID 20.
const std::string kRemote =
    "11ABCDEF0A1B010101020343415341202020202020202020202020202000060341424331323334";
// The ID takes digits 9 to 12 in hexadecimal, 0014 for 20, after the eight digits 53000000. Label
// and plate are blanks, byte 20.
const std::string kFingerprint = "530000000014000000000020202020202020202020202020202020202000"
                                 "1F0020202020202020";

// Two leading bytes, the 39 of the record and the closing one that frame() adds make 42 bytes, the
// length on which the wrong-length test builds.
protocol::Bytes recordAnswer(const std::string& record)
{
    return frame("0046" + record);
}

class CredentialsTest : public SessionTest {
protected:
    // Each test starts connected and with nothing written to the link, so the lists from sent()
    // hold only what the test itself causes.
    void SetUp() override { connect(); }

    // One 174-byte capture answer whose template bytes are all `fill`.
    static protocol::Bytes templateAnswer(std::uint8_t fill)
    {
        // These 4 bytes and the 169 of the template make 173, and frame() adds the last one.
        // Distinct fill values let a test tell from a single byte which capture ended up where.
        std::string text = "00390000";
        for (std::size_t i = 0; i < protocol::kTemplateSize; ++i)
            text += protocol::toHex(fill, 2);
        return frame(text);
    }
};

// --- Device list ---------------------------------------------------------------------------

TEST_F(CredentialsTest, ACountOfZeroEndsTheDownloadQuietly)
{
    // The view's list is cleared when the reading starts, not when the count arrives.
    session.readDevices();
    EXPECT_EQ(view.clears, 1);
    EXPECT_TRUE(view.busy);
    EXPECT_EQ(responseTimer.interval, 5s);
    receive(frame("00070000"));
    EXPECT_EQ(view.deviceCount, 0);
    // With nothing announced, neither the first record request 004646 nor the closing 002B2B is
    // sent, and no box appears.
    EXPECT_EQ(sent(), Strings{"000707"});
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
}

TEST_F(CredentialsTest, EachAnnouncedRecordIsPromptedAndTheLastEndsTheReading)
{
    struct Case {
        int count;
        Strings requests;
    };
    // 000707 asks for the count and 004646 for the first record. A record that is not the last is
    // answered with a lone 00, the last with 002B2B. With three records that gives 00, 00, 002B2B;
    // with one, 002B2B follows directly.
    const Case cases[] = {{1, {"000707", "004646", "002B2B"}},
                          {3, {"000707", "004646", "00", "00", "002B2B"}}};
    for (const Case& c : cases) {
        link.writes.clear();
        view.messages.clear();
        session.readDevices();
        receive(frame("0007" + protocol::toHex(std::uint32_t(c.count), 4)));
        EXPECT_TRUE(view.busy);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_TRUE(responseTimer.active);
            EXPECT_EQ(responseTimer.interval, 5s);
            // Even turns bring the remote control and odd ones the fingerprint, so the first
            // device in the view is the remote control in both cases.
            receive(recordAnswer(i % 2 ? kFingerprint : kRemote));
        }
        EXPECT_EQ(sent(), c.requests) << c.count;
        // The test does not empty view.devices between the cases, so the size also shows that the
        // second reading began with an empty list.
        EXPECT_EQ(view.devices.size(), std::size_t(c.count));
        EXPECT_EQ(view.devices.front(), kRemote);
        EXPECT_EQ(view.messages, Strings{"Leitura finalizada!"});
        EXPECT_FALSE(view.busy);
        EXPECT_FALSE(responseTimer.active);
    }
}

TEST_F(CredentialsTest, CountBytesAreHighFirstAndATimeoutKeepsWhatCame)
{
    session.readDevices();
    // 01 00 is 256, high byte first. The closing byte is 00 where the sum would be 08, and the
    // count is taken all the same.
    receive(bytes("0007010000"));
    EXPECT_EQ(view.deviceCount, 256);
    receive(recordAnswer(kRemote));
    fireResponseTimer();
    // One record of 256 came. The timeout ends the reading with a message, but that record stays
    // in the list.
    EXPECT_EQ(view.messages, Strings{"SEM RESPOSTA do comando!"});
    EXPECT_EQ(view.devices, Strings{kRemote});
    EXPECT_FALSE(view.busy);
}

TEST_F(CredentialsTest, ARecordBeyondTheAnnouncedCountIsKeptAndPromptedFor)
{
    session.readDevices();
    receive(frame("00070001"));
    receive(recordAnswer(kRemote));
    // Forgets the requests of the finished reading, so that what is left below is the reply to the
    // extra record alone.
    link.writes.clear();
    receive(recordAnswer(kFingerprint));
    EXPECT_EQ(view.devices, (Strings{kRemote, kFingerprint}));
    // The extra record does not end the reading a second time: it gets the 00 that asks for
    // another, and the 5-second wait starts again.
    EXPECT_EQ(sent(), Strings{"00"});
    EXPECT_TRUE(responseTimer.active);
    EXPECT_EQ(responseTimer.interval, 5s);
}

TEST_F(CredentialsTest, RecordAnswersOfTheWrongLengthAreNotTaken)
{
    session.readDevices();
    receive(frame("00070002"));
    const protocol::Bytes answer = recordAnswer(kRemote);
    // 41 bytes that never complete.
    receive(protocol::Bytes(answer.begin(), answer.end() - 1));
    passReassemblyLimit();
    // 43 bytes whose first 42 do not sum up: no frame ends anywhere in them.
    protocol::Bytes longer(answer.begin(), answer.end() - 1);
    // One more than the right checksum, which differs from it even when the addition wraps from FF
    // to 00.
    longer.push_back(static_cast<std::uint8_t>(answer.back() + 1));
    longer.push_back(0x00);
    receive(longer);
    passReassemblyLimit();
    EXPECT_TRUE(view.devices.empty());
    // The timer was still running: neither wrong answer counted as a reply, so the reading ends by
    // timeout.
    fireResponseTimer();
    EXPECT_EQ(view.messages, Strings{"SEM RESPOSTA do comando!"});
}

// --- Deletion ------------------------------------------------------------------------------

TEST_F(CredentialsTest, DeletionAsksFirstAndSendsTheKey)
{
    // With no device selected there is nothing to ask and nothing to send.
    session.deleteDevice(std::nullopt);
    EXPECT_TRUE(view.questions.empty());

    session.deleteDevice(kFingerprint);
    EXPECT_EQ(
        view.questions,
        Strings{"Apagar Dispositivo: Deseja apagar do Tervane IP o dispositivo selecionado?"});
    view.answer(false);
    EXPECT_TRUE(link.writes.empty());

    session.deleteDevice(kFingerprint);
    view.answer(true);
    ASSERT_EQ(link.writes.size(), 1u);
    const protocol::Bytes& request = link.writes[0];
    // Two command bytes, sub-command 04, the 39-byte key and the checksum make 43. The nine bytes
    // compared below reach as far as the ID 0014, which belongs to the key of a fingerprint.
    ASSERT_EQ(request.size(), 43u);
    EXPECT_EQ(protocol::toFrameText(std::span(request).first(9)), "004304530000000014");
    // The rest of the key is zeros, so the sum is 43 + 04 + 53 + 14 = AE.
    EXPECT_EQ(request.back(), 0xAE);
    EXPECT_EQ(responseTimer.interval, 5s);
    EXPECT_FALSE(view.busy); // a deletion never turns the busy indicator on
}

TEST_F(CredentialsTest, ASuccessfulDeletionReadsTheListAgainOnceItsBoxIsClosed)
{
    session.deleteDevice(kRemote);
    view.answer(true);
    link.writes.clear();
    receive(bytes("0043040000"));
    EXPECT_EQ(view.messages, Strings{"Dispositivo apagado com sucesso!"});
    // The new reading waits for the box to be closed; the success answer alone sends nothing.
    EXPECT_TRUE(link.writes.empty());
    view.closeBox();
    EXPECT_EQ(sent(), Strings{"000707"});
    EXPECT_EQ(view.clears, 1);
}

// A hostile central's flood of deletion news once queued a box per answer, each reading the
// list again on its close. Only the answer to a deletion sent is followed; the rest are
// plain boxes (which the window merges and bounds) and start nothing.
TEST_F(CredentialsTest, OnlyTheAnswerToADeletionSentIsFollowedByAReading)
{
    struct Case {
        const char* name;
        int deletionsSent;
    };
    const Case cases[] = {{"nobody asked", 0}, {"one asked", 1}, {"two asked", 2}};
    // All thousand answers arrive in one receive(), so they are handled before any box is closed
    // and before a new reading can start.
    protocol::Bytes flood;
    for (int i = 0; i < 1000; ++i) {
        const protocol::Bytes news = frame("00430400");
        flood.insert(flood.end(), news.begin(), news.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        view.messages.clear();
        // Drops boxes left from the previous case without running what they would do on closing.
        view.openBoxes.clear();
        for (int i = 0; i < c.deletionsSent; ++i) {
            session.deleteDevice(kRemote);
            view.answer(true);
        }
        link.writes.clear();
        receive(flood);
        ASSERT_EQ(view.messages.size(), 1000u);
        // A box's entry is the function to run when it is closed, and is empty for a plain box.
        // Counting those that are set gives the number of boxes followed by a reading.
        const auto followed = std::count_if(view.openBoxes.begin(), view.openBoxes.end(),
                                            [](const auto& closed) { return bool(closed); });
        EXPECT_EQ(followed, c.deletionsSent);
        while (!view.openBoxes.empty())
            view.closeBox();
        // The vector holds the same request once for each deletion sent. With none sent it is
        // empty, so a thousand closed boxes cause no traffic.
        EXPECT_EQ(sent(), Strings(std::size_t(c.deletionsSent), "000707"));
    }
}

TEST_F(CredentialsTest, DeletionStatuses)
{
    // Statuses 01 and 02 show no message, yet like the others they end the wait, as the stopped
    // timer shows.
    const std::pair<const char*, Strings> cases[] = {
        {"0043040300", {"Dispositivo não encontrado!"}},
        {"004304FE00", {"Frame inválido!"}},
        {"0043040100", {}},
        {"0043040200", {}}};
    for (const auto& [answer, messages] : cases) {
        view.messages.clear();
        session.deleteDevice(kRemote);
        view.answer(true);
        receive(bytes(answer));
        EXPECT_EQ(view.messages, messages) << answer;
        EXPECT_FALSE(responseTimer.active);
    }
}

// --- Registration, free ID, presented devices ----------------------------------------------

TEST_F(CredentialsTest, RegistrationSendsTheRecordAndShowsTheStatus)
{
    session.registerDevice(kRemote);
    ASSERT_EQ(link.writes.size(), 1u);
    EXPECT_EQ(link.writes[0].size(), 43u);
    // The sum of 43, the sub-command 00 and the record's 39 bytes is 759 in hexadecimal, so the
    // closing byte is 59.
    EXPECT_EQ(link.writes[0].back(), 0x59);
    EXPECT_TRUE(view.busy);
    EXPECT_EQ(responseTimer.interval, 5s);

    // The status is the fourth byte. Status 03 has no text here, but the indicator and the timer
    // must stop as they do for the known ones.
    const std::pair<const char*, Strings> cases[] = {
        {"0043000000", {"Dispositivo cadastrado com sucesso!"}},
        {"0043000100", {"Memória do Tervane cheia!"}},
        {"0043000200", {"Dispositivo já existe na memória!"}},
        {"004300FE00", {"Frame de cadastro inválido!"}},
        {"0043000300", {}}};
    for (const auto& [answer, messages] : cases) {
        view.messages.clear();
        session.registerDevice(kRemote);
        receive(bytes(answer));
        EXPECT_EQ(view.messages, messages) << answer;
        EXPECT_FALSE(view.busy);
        EXPECT_FALSE(responseTimer.active);
    }
    // A sub-command that is neither registration nor deletion is nobody's answer.
    session.registerDevice(kRemote);
    view.messages.clear();
    receive(bytes("0043010000"));
    EXPECT_TRUE(view.messages.empty());
    // The registration is still waiting for its own answer, so a stray sub-command must not stop
    // its timer.
    EXPECT_TRUE(responseTimer.active);
}

TEST_F(CredentialsTest, FreeIdFillsTheCounterOrSaysTheBiometryIsFull)
{
    // The ID stands in the fourth and fifth bytes, high byte first: 00 FF is 255 and FF 00 is
    // 65280. It is shown in decimal and without padding.
    const std::pair<const char*, const char*> ids[] = {
        {"003B00000000", "0"}, {"003B0000FF00", "255"}, {"003B00FF0000", "65280"}};
    for (const auto& [answer, id] : ids) {
        session.requestFreeId();
        EXPECT_EQ(sent().back(), "003B00003B");
        EXPECT_TRUE(view.busy);
        receive(bytes(answer));
        EXPECT_EQ(view.counterText, id);
        EXPECT_FALSE(view.busy);
    }
    session.requestFreeId();
    receive(bytes("003B00FFFF00"));
    // FFFF means that no ID is free. The text keeps the value of the last good answer, so 65535 is
    // not offered as an ID.
    EXPECT_EQ(view.counterText, "65280");
    EXPECT_EQ(view.messages, Strings{"Biometria cheia!"});
}

TEST_F(CredentialsTest, PresentedDevicesFillTheFormAndNothingElse)
{
    // A clock reading is left waiting on purpose: presented devices arrive unasked and must
    // neither end its wait nor send anything.
    session.readClock();
    receive(bytes("002A010A12345600070000"));
    receive(bytes("002E060000ABCDEF0000"));
    receive(bytes("002A060A12345600070000")); // type 6 is not reported by command 42
    receive(bytes("002E010000ABCDEF0000"));   // nor type 1 by command 46
    ASSERT_EQ(view.presented.size(), 2u);
    EXPECT_EQ(view.presented[0].typeIndex, 0);
    EXPECT_EQ(view.presented[0].serial, "A123456");
    EXPECT_EQ(view.presented[0].counter, "0007");
    EXPECT_EQ(view.presented[1].typeIndex, 4);
    EXPECT_EQ(view.presented[1].serial, "ABCDEF");
    // Command 46 brings no counter, which is kept apart from a counter of zero by leaving the
    // optional empty.
    EXPECT_FALSE(view.presented[1].counter);
    EXPECT_TRUE(view.busy);
    EXPECT_TRUE(responseTimer.active);
    EXPECT_EQ(sent(), Strings{"000C0C"});
}

// --- Fingerprint linking -------------------------------------------------------------------

TEST_F(CredentialsTest, LinkStartsWithThePaddedIdAndTheFirstCapture)
{
    session.linkFingerprints("12");
    // The typed ID is padded to four digits, while the request below only asks for a capture: the
    // ID goes out later, with the link request.
    EXPECT_EQ(view.counterText, "0012");
    EXPECT_EQ(sent(), Strings{"003939"});
    EXPECT_EQ(view.digitalMessages, (Strings{"- - - -", "Coloque Dedo 1 na Bio. Mestre..."}));
    EXPECT_TRUE(captureTimer.active);
    EXPECT_EQ(captureTimer.interval, 10000ms);
    EXPECT_FALSE(responseTimer.active);
    EXPECT_TRUE(view.busy);
}

TEST_F(CredentialsTest, IdsOutsideOneTo65535AreRefused)
{
    // The text is padded to four characters before it is judged, so a refused ID is shown padded
    // too: "1a" becomes "001a", while "-123" and "65536" are long enough already.
    const std::pair<const char*, const char*> cases[] = {
        {"", "0000"}, {"0", "0000"}, {"65536", "65536"}, {"-123", "-123"}, {"1a", "001a"}};
    for (const auto& [typed, shown] : cases) {
        view.messages.clear();
        session.linkFingerprints(typed);
        EXPECT_EQ(view.counterText, shown);
        EXPECT_EQ(view.messages, Strings{"Campo ID inválido!"}) << typed;
    }
    EXPECT_TRUE(link.writes.empty());
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(captureTimer.active);
}

TEST_F(CredentialsTest, WithoutAComparisonNothingIsCaptured)
{
    matcher.loadable = false;
    session.linkFingerprints("20");
    // The comparison is tried before the first request, so a missing one does not leave the user
    // waiting at the reader.
    EXPECT_EQ(view.messages, Strings{"Biblioteca de comparação de digitais indisponível!"});
    EXPECT_TRUE(link.writes.empty());
    EXPECT_FALSE(captureTimer.active);
}

TEST_F(CredentialsTest, FourMatchingCapturesMakeTheLinkRequest)
{
    session.linkFingerprints("65280");
    EXPECT_EQ(view.counterText, "65280");
    for (std::uint8_t fill : {0x11, 0x12, 0x21, 0x22})
        receive(templateAnswer(fill));

    EXPECT_EQ(view.digitalMessages,
              (Strings{"- - - -", "Coloque Dedo 1 na Bio. Mestre...",
                       "Confirme Dedo 1 na Bio. Mestre...", "Coloque Dedo 2 na Bio. Mestre...",
                       "Confirme Dedo 2 na Bio. Mestre...", "Vinculando Digitais..."}));
    // Compared only after each confirmation, with the two captures of that finger.
    ASSERT_EQ(matcher.calls.size(), 2u);
    EXPECT_EQ(matcher.calls[0].first[0], 0x11);
    EXPECT_EQ(matcher.calls[0].second[168], 0x12);
    // The template has 169 bytes, indexes 0 to 168. The buffer handed to the matcher goes on after
    // them with a zero.
    EXPECT_EQ(matcher.calls[0].second[169], 0x00);
    EXPECT_EQ(matcher.calls[1].first[0], 0x21);
    EXPECT_EQ(matcher.calls[1].securityLevel, 9);
    EXPECT_EQ(matcher.calls[1].threshold, 60);

    // One capture request for each of the four templates, then the link request.
    ASSERT_EQ(link.writes.size(), 5u);
    const protocol::Bytes& request = link.writes.back();
    ASSERT_EQ(request.size(), 683u);
    // FF00 is the ID 65280, and 02A4 is 676, the length of four templates of 169 bytes. With 6
    // bytes in front and the checksum behind, that makes 683.
    EXPECT_EQ(protocol::toFrameText(std::span(request).first(6)), "004AFF0002A4");
    const std::uint8_t blocks[] = {0x11, 0x12, 0x21, 0x22};
    for (std::size_t b = 0; b < 4; ++b) {
        // Block b starts at 6 + b * 169, so at 6, 175, 344 and 513. Checking the first and last
        // byte of each shows that the templates keep the order of capture and do not overlap.
        EXPECT_EQ(request[6 + b * 169], blocks[b]);
        EXPECT_EQ(request[6 + b * 169 + 168], blocks[b]);
    }
    EXPECT_EQ(request.back(), protocol::checksum(std::span(request).first(682)));
    EXPECT_FALSE(captureTimer.active);
    EXPECT_EQ(responseTimer.interval, 10s);

    receive(bytes("004A0000"));
    EXPECT_EQ(view.messages, Strings{"Digitais vinculadas com sucesso!"});
    EXPECT_EQ(view.digitalMessages.back(), "- - - -");
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
}

TEST_F(CredentialsTest, LinkAnswerStatuses)
{
    const std::pair<const char*, Strings> cases[] = {
        {"004A0300", {"ERRO: ID não encontrado!"}},
        {"004A0400", {"ERRO: Sem resposta da Bio. Mestre!"}},
        {"004A0500", {"ERRO: ID inválido!"}},
        {"004AFE00", {"ERRO: Frame de digital inválido!"}},
        {"004AFF00", {"ERRO: Tamanho do Frame Digital inválido!"}},
        {"004A0100", {}},
        {"004A0200", {}}};
    for (const auto& [answer, messages] : cases) {
        view.messages.clear();
        // No link is started here; the indicator is set by hand to show that any of these answers
        // clears it, the silent statuses 01 and 02 included.
        view.busy = true;
        receive(bytes(answer));
        EXPECT_EQ(view.messages, messages) << answer;
        EXPECT_FALSE(view.busy);
        EXPECT_EQ(view.digitalMessages.back(), "- - - -");
    }
}

TEST_F(CredentialsTest, CapturesThatEndTheLink)
{
    // A mismatch on the first finger.
    matcher.compatible = false;
    session.linkFingerprints("20");
    receive(templateAnswer(0x11));
    receive(templateAnswer(0x99));
    EXPECT_EQ(view.digitalMessages.back(), "Erro! Digitais não compatíveis!");
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(captureTimer.active);
    // The two requests are those for the first finger and its confirmation. After the mismatch no
    // capture of the second finger is asked for.
    EXPECT_EQ(sent().size(), 2u);

    // A comparison that fails without a verdict (its helper program ended) is no mismatch.
    matcher.failsWhileComparing = true;
    session.linkFingerprints("20");
    receive(templateAnswer(0x11));
    receive(templateAnswer(0x11));
    // compatible is still false from the part above, so this text shows that a failed comparison
    // is reported before any verdict is looked at.
    EXPECT_EQ(view.digitalMessages.back(), "Biblioteca de comparação de digitais indisponível!");
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(captureTimer.active);
    EXPECT_EQ(sent().size(), 4u);
    matcher.failsWhileComparing = false;
    matcher.loadable = true;

    // A finger that is already registered.
    session.linkFingerprints("20");
    receive(frame("003900001234"));
    // The ID is sent in two bytes and shown in decimal with at least four digits: 1234 in
    // hexadecimal is 4660, and 000C below is 0012.
    EXPECT_EQ(view.digitalMessages.back(), "Digital já cadastrada no ID 4660");
    session.linkFingerprints("20");
    receive(frame("00390000000C"));
    EXPECT_EQ(view.digitalMessages.back(), "Digital já cadastrada no ID 0012");
    EXPECT_FALSE(view.busy);

    // No capture within the limit; a late answer changes nothing.
    session.linkFingerprints("20");
    fireCaptureTimer();
    EXPECT_EQ(view.digitalMessages.back(), "TIMEOUT captura!");
    EXPECT_FALSE(view.busy);
    // Taken after the timeout, so that any request caused by the late template would show as a
    // difference.
    const std::size_t writes = link.writes.size();
    receive(templateAnswer(0x11));
    EXPECT_EQ(view.digitalMessages.back(), "TIMEOUT captura!");
    EXPECT_EQ(link.writes.size(), writes);
}

TEST_F(CredentialsTest, StartingAgainDuringCapturesBeginsWithTheFirstFinger)
{
    session.linkFingerprints("20");
    receive(templateAnswer(0x11));
    receive(templateAnswer(0x12));
    // The first finger was already confirmed at this point. The new start must throw both of its
    // templates away and take the new ID.
    session.linkFingerprints("21");
    for (std::uint8_t fill : {0x31, 0x32, 0x41, 0x42})
        receive(templateAnswer(fill));
    const protocol::Bytes& request = link.writes.back();
    ASSERT_EQ(request.size(), 683u);
    // The low byte of the ID. The first block must be 0x31 and the fourth, at 6 + 3 * 169 = 513,
    // must be 0x42, so none of the earlier captures is left.
    EXPECT_EQ(request[3], 21);
    EXPECT_EQ(request[6], 0x31);
    EXPECT_EQ(request[6 + 3 * 169], 0x42);
}

TEST_F(CredentialsTest, TheCentralClosingDuringALinkLeavesTheCaptureTimerRunning)
{
    session.linkFingerprints("20");
    receive(templateAnswer(0x11));
    link.connected = false;
    session.linkLost();
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    // Losing the connection shows its box but does not stop this timer, so the capture text
    // changes to the timeout only when the timer fires.
    EXPECT_TRUE(captureTimer.active);
    fireCaptureTimer();
    EXPECT_EQ(view.digitalMessages.back(), "TIMEOUT captura!");
}

} // namespace
} // namespace brevast::connection::testing
