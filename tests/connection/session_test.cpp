/*
 * Drives a session through its public calls and checks three things: the frames written to the
 * link, what the views were told, and the state of the timers. Requests are made here without a
 * completion, so an outcome is judged by its message, the busy indicator and the response timer.
 * The tests follow the life of a connection, from opening and losing it, through requests and
 * their timeouts, to cutting incoming bytes into frames. Each test gets a new fixture, and those
 * that need an open connection call connect first, which also empties the recorded writes and
 * messages.
 */
#include "fakes.h"

#include <gtest/gtest.h>

namespace brevast::connection::testing {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// A complete report of 20 bytes, checksum included. The bytes before the last add up to 0x1DC, of
// which the low byte DC is sent.
protocol::Bytes eventReport()
{
    return bytes("0004010A12345610300015111711010101A000DC");
}

// --- Connecting ------------------------------------------------------------------------

TEST_F(SessionTest, RefusedAddressesAndPortsNeverReachTheLink)
{
    struct Case {
        const char* ip;
        const char* port;
        const char* message;
    };
    // The ports cover both ends and the form: 0 and 65536 lie just outside the range, and a sign
    // or a leading space is refused even when the number after it would fit.
    const Case cases[] = {
        {"1.2.3", "9000", "Endereço IP inválido!"},    {"", "9000", "Endereço IP inválido!"},
        {"127.0.0.1", "", "Porta TCP inválida!"},      {"127.0.0.1", "0", "Porta TCP inválida!"},
        {"127.0.0.1", "65536", "Porta TCP inválida!"}, {"127.0.0.1", "abc", "Porta TCP inválida!"},
        {"127.0.0.1", "-1", "Porta TCP inválida!"},    {"127.0.0.1", "+80", "Porta TCP inválida!"},
        {"127.0.0.1", " 80", "Porta TCP inválida!"}};
    for (const Case& c : cases) {
        view.messages.clear();
        session.connectTo(c.ip, c.port);
        EXPECT_EQ(view.messages, Strings{c.message}) << c.ip << ":" << c.port;
        // A refused attempt must not leave the window waiting for a connection that was never
        // started.
        EXPECT_FALSE(view.busy);
    }
    EXPECT_TRUE(link.opens.empty());
    // Leading zeros in the address are accepted and passed on unchanged, and 65535 is the highest
    // port.
    session.connectTo("127.000.000.1", "65535");
    ASSERT_EQ(link.opens.size(), 1u);
    EXPECT_EQ(link.opens[0].host, "127.000.000.1");
    EXPECT_EQ(link.opens[0].port, 65535);
    EXPECT_TRUE(view.busy);
}

// Busy covers just the time between asking for the connection and the link reporting it.
TEST_F(SessionTest, ConnectingShowsTheConnectedLookAndClearsTheBusyIndicator)
{
    session.connectTo("127.0.0.1", "9000");
    EXPECT_TRUE(view.busy);
    EXPECT_FALSE(view.connected);
    link.connected = true;
    session.linkConnected();
    EXPECT_TRUE(view.connected);
    EXPECT_FALSE(view.busy);
    EXPECT_TRUE(session.isConnected());
}

TEST_F(SessionTest, RefusedConnectionShowsTheSocketErrorNumber)
{
    session.connectTo("127.0.0.1", "9000");
    // The error arrives while the link is still closed, so the attempt is over: busy ends and the
    // connected look never appears.
    session.linkError(111);
    EXPECT_EQ(view.messages, Strings{"Erro de Socket. Código: 111"});
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(session.isConnected());
}

TEST_F(SessionTest, CentralClosingGivesOneMessageAndTheDisconnectedLook)
{
    connect();
    // A request is in progress so that the checks on busy and the response timer have something to
    // clear.
    session.readClock();
    // The link is marked closed before the session is told, the state a real link is in when it
    // reports its loss.
    link.connected = false;
    session.linkLost();
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
    // A second report of the same close says nothing more.
    session.linkLost();
    EXPECT_EQ(view.messages.size(), 1u);
}

// The link is already closed when the error comes, so the error ends the connection. The loss
// reported after it must not add "Conexão perdida!" to a message the operator has already seen.
TEST_F(SessionTest, SocketErrorThatEndsTheConnectionShowsOnlyItsOwnMessage)
{
    connect();
    link.connected = false;
    session.linkError(104);
    session.linkLost();
    EXPECT_EQ(view.messages, Strings{"Erro de Socket. Código: 104"});
    EXPECT_FALSE(view.connected);
}

// Here link.connected stays true, which is the whole difference from the test above: the request
// in progress is given up, but the connection goes on.
TEST_F(SessionTest, SocketErrorOnAnOpenConnectionKeepsTheConnectedLook)
{
    connect();
    session.readClock();
    session.linkError(110);
    EXPECT_EQ(view.messages, Strings{"Erro de Socket. Código: 110"});
    EXPECT_TRUE(view.connected);
    EXPECT_FALSE(responseTimer.active);
    EXPECT_FALSE(view.busy);
}

TEST_F(SessionTest, DisconnectingAndClosingShowNothing)
{
    connect();
    session.readClock();
    session.disconnect();
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(view.connected);
    EXPECT_FALSE(responseTimer.active);
    EXPECT_FALSE(view.busy);

    // Disconnecting ended the first connection, so a new one with its own request is needed to try
    // close().
    connect();
    session.readClock();
    session.close();
    EXPECT_FALSE(responseTimer.active);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SessionTest, WhatWasReadBeforeTheCloseIsHandledFirst)
{
    connect();
    const protocol::Bytes report = eventReport();
    // Cut into 5 and 15 bytes, so the report counts as read only when both parts have been put
    // together.
    receive(protocol::Bytes(report.begin(), report.begin() + 5));
    receive(protocol::Bytes(report.begin() + 5, report.end()));
    session.readClock();
    const protocol::Bytes clock = frame("000C151117103000");
    // Four of the nine bytes of a clock answer. The close leaves them incomplete, so no clock
    // message appears beside the one for the lost connection.
    receive(protocol::Bytes(clock.begin(), clock.begin() + 4));
    link.connected = false;
    session.linkLost();
    EXPECT_EQ(view.events.size(), 1u);
    EXPECT_EQ(view.messages, Strings{"Conexão perdida!"});
}

// --- Sending and the response timeout ------------------------------------------------------

TEST_F(SessionTest, NothingIsWrittenToAClosedLink)
{
    connect();
    link.connected = false;
    session.readClock();
    session.remoteMode();
    EXPECT_TRUE(link.writes.empty());
    // No success is reported for a frame that never left.
    EXPECT_TRUE(view.messages.empty());
    // The clock request armed its timer although nothing was written, so on a closed link it ends
    // as an ordinary timeout.
    fireResponseTimer();
    EXPECT_EQ(view.messages, Strings{"SEM RESPOSTA do comando!"});
}

// One response timer serves all requests, and the latest request sets its interval: the 180 s of
// the receiver update give way to the 3 s of the clock. The starts prove that it was armed twice,
// yet a single message comes out.
TEST_F(SessionTest, RearmingGivesOneTimeoutMessageForTheLastArming)
{
    connect();
    session.updateReceivers();
    EXPECT_EQ(responseTimer.interval, 180s);
    session.readClock();
    EXPECT_EQ(responseTimer.interval, 3s);
    EXPECT_EQ(responseTimer.starts, 2);
    fireResponseTimer();
    EXPECT_EQ(view.messages, Strings{"SEM RESPOSTA do comando!"});
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
}

// The timeout ends the wait but does not make the session deaf to the answer, so both messages
// appear, in that order.
TEST_F(SessionTest, AnAnswerAfterItsTimeoutIsStillShown)
{
    connect();
    session.readClock();
    fireResponseTimer();
    receive(frame("000C151117103000"));
    EXPECT_EQ(view.messages, (Strings{"SEM RESPOSTA do comando!", "15/11/17 10:30:00"}));
}

// Reports come unasked at any moment. If one stopped the timer, a clock answer that never came
// would go unnoticed.
TEST_F(SessionTest, EventReportsLeaveTheWaitAlone)
{
    connect();
    session.readClock();
    receive(eventReport());
    ASSERT_EQ(view.events.size(), 1u);
    EXPECT_EQ(view.events[0].tipo, "Dispositivo acionado");
    EXPECT_TRUE(view.busy);
    EXPECT_TRUE(responseTimer.active);
    EXPECT_TRUE(view.messages.empty());
}

// Showing a message returns at once and leaves its callback for later, so reading must not depend
// on the box being closed.
TEST_F(SessionTest, AnOpenMessageBoxDoesNotHoldBackTheNextRead)
{
    connect();
    session.readClock();
    receive(frame("000C151117103000"));
    ASSERT_EQ(view.openBoxes.size(), 1u); // the clock's box, not closed yet
    receive(eventReport());
    EXPECT_EQ(view.events.size(), 1u);
}

// --- Clock, relays, remote mode, receivers ----------------------------------------------

TEST_F(SessionTest, ReadClock)
{
    connect();
    session.readClock();
    EXPECT_EQ(sent(), Strings{"000C0C"});
    EXPECT_TRUE(view.busy);
    // The digits of each byte are shown as they stand, with no check that they form a decimal
    // number: 1A becomes the day "1A".
    receive(bytes("000C1A1117103000FF")); // checksum not examined in a lone read
    EXPECT_EQ(view.messages, Strings{"1A/11/17 10:30:00"});
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
}

TEST_F(SessionTest, SetClockFromOneReading)
{
    connect();
    clock.time = LocalTime{1, 3, 2018, 9, 5, 7};
    session.sendClock();
    // Two readings could fall on either side of a second or of midnight and give a date and time
    // that never belonged together.
    EXPECT_EQ(clock.readings, 1);
    // Decimal digits are written as hex digits, so the year 2018 goes out as 0x18 and not as 0x12.
    // The sum of the command and the six values is 0x3C, which makes the frame 000B0103180905073C.
    EXPECT_EQ(sent(), Strings{"000B010318090507" +
                              protocol::toHex(0x0B + 0x01 + 0x03 + 0x18 + 0x09 + 0x05 + 0x07, 2)});
    EXPECT_EQ(responseTimer.interval, 3s);
    receive(bytes("000B0B"));
    EXPECT_EQ(view.messages, Strings{"Data e Hora enviadas com sucesso!"});
    EXPECT_FALSE(view.busy);
}

TEST_F(SessionTest, RelayFrames)
{
    connect();
    struct Case {
        int receiver, can, relay;
        bool event;
        const char* bytes;
    };
    // The receiver is not sent as its index: 0, 1, 2 and 3 become 01, 02, 03 and 06. The CAN
    // address and the relay follow unchanged, then 01 or 00 for the event. In the second row 0x0D
    // + 0x03 + 0x07 + 0x04 + 0x00 gives the checksum 1B.
    const Case cases[] = {{0, 0, 1, true, "000D0100010110"},
                          {2, 7, 4, false, "000D030704001B"},
                          {3, 0, 2, true, "000D0600020116"},
                          {1, 3, 3, false, "000D0203030015"}};
    for (const Case& c : cases) {
        link.writes.clear();
        session.fireRelay(c.receiver, c.can, c.relay, c.event);
        EXPECT_EQ(sent(), Strings{c.bytes});
    }
    // No answer is awaited after a relay command, so neither busy nor the timer may be left on.
    EXPECT_FALSE(view.busy);
    EXPECT_FALSE(responseTimer.active);
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(SessionTest, RemoteModeIsReportedOnceSent)
{
    connect();
    session.remoteMode();
    // The checksum keeps the low byte of the sum: 0x23 + 0xFF + 0xFF is 0x221, sent as 21.
    EXPECT_EQ(sent(), Strings{"0023FFFF21"});
    EXPECT_EQ(view.messages,
              Strings{"Comando enviado! Verifique o LED INDICADOR DE STATUS dos Receptores!"});
    EXPECT_FALSE(responseTimer.active);
}

// The byte after 1D tells the outcome: 00 is success and 03 is failure.
TEST_F(SessionTest, UpdateReceiversAndItsTwoAnswers)
{
    connect();
    session.updateReceivers();
    EXPECT_EQ(sent(), Strings{"001D1D"});
    receive(bytes("001D0000"));
    session.updateReceivers();
    receive(bytes("001D0300"));
    EXPECT_EQ(view.messages, (Strings{"Receptores Atualizados com sucesso!",
                                      "Falha na Atualização dos Receptores!"}));
}

// The clock request took over the shared timer and its answer stopped it, so the receiver update
// has no deadline any more. Its answer is known by its own command byte and still shown.
TEST_F(SessionTest, ALaterReceiverUpdateAnswerStillShowsAfterTheClockStoppedTheTimer)
{
    connect();
    session.updateReceivers();
    session.readClock();
    receive(frame("000C151117103000"));
    EXPECT_FALSE(responseTimer.active);
    receive(bytes("001D0000"));
    EXPECT_EQ(view.messages.back(), "Receptores Atualizados com sucesso!");
}

// --- Receiving -----------------------------------------------------------------------------

TEST_F(SessionTest, UnmatchedReadsAreDroppedQuietly)
{
    connect();
    session.readClock();
    // A single byte, a clock confirmation with other contents, a clock answer of seven bytes
    // instead of nine, a relay command that is no answer, and a long run of one byte.
    const protocol::Bytes drops[] = {bytes("00"), bytes("000B0C00"), bytes("000C1511171030"),
                                     bytes("000D0100010110"), protocol::Bytes(2001, 0x41)};
    for (const auto& chunk : drops) {
        receive(chunk);
        // Lets go of whatever is held as a possible start of a frame, so that one chunk cannot
        // join with the next.
        passReassemblyLimit();
    }
    EXPECT_TRUE(view.messages.empty());
    // Dropped bytes are not an answer: the clock request keeps waiting and can still time out.
    EXPECT_TRUE(view.busy);
    EXPECT_TRUE(responseTimer.active);
}

TEST_F(SessionTest, FramesSplitOrJoinedAreAllHandledInOrder)
{
    connect();
    protocol::Bytes joined;
    for (int i = 0; i < 1000; ++i) {
        const protocol::Bytes report = eventReport();
        joined.insert(joined.end(), report.begin(), report.end());
    }
    const protocol::Bytes clock = frame("000C151117103000");
    // Just the first three bytes of the clock answer go into the big read. They must be held back,
    // with the reassembly timer running, until the other six arrive.
    joined.insert(joined.end(), clock.begin(), clock.begin() + 3);
    receive(joined); // 20,003 bytes: far more than the byte items' room, cut into frames
    EXPECT_EQ(view.events.size(), 1000u);
    EXPECT_TRUE(reassemblyTimer.active);
    receive(protocol::Bytes(clock.begin() + 3, clock.end()));
    EXPECT_EQ(view.messages, Strings{"15/11/17 10:30:00"});
    // Once the frame is complete nothing is held any more, and a timer left running could give up
    // bytes of a later frame.
    EXPECT_FALSE(reassemblyTimer.active);
}

TEST_F(SessionTest, AnIncompleteReportIsGivenUpAfterTheLimit)
{
    connect();
    const protocol::Bytes report = eventReport();
    // One byte short of the 20 that make a report.
    receive(protocol::Bytes(report.begin(), report.begin() + 19));
    EXPECT_TRUE(reassemblyTimer.active);
    EXPECT_EQ(reassemblyTimer.interval, 1000ms);
    passReassemblyLimit();
    // The 19 old bytes must be gone by now. If they were kept, the first byte of this report would
    // be taken as the end of the old one.
    receive(eventReport());
    EXPECT_EQ(view.events.size(), 1u);
}

// The first half of a report is read, the program stops for 1.5 s while the second half and
// a second report arrive, then it goes on: the limit's timer fires first, but what waits
// unread on the link came in time, so it is read before anything is given up.
TEST_F(SessionTest, TheLimitGivesUpNothingWhileBytesWaitUnread)
{
    connect();
    const protocol::Bytes first = eventReport();
    const protocol::Bytes second = frame("0004010A12345610300015111711010101A001");
    receive(protocol::Bytes(first.begin(), first.begin() + 10));
    // Past the limit of 1000 ms, so age alone would be reason enough to give up the first ten
    // bytes.
    clock.steady += 1500ms;
    link.unread = true;
    reassemblyTimer.fire([this] { session.reassemblyTimerExpired(); });
    // fire has already switched the timer off, so an active timer means that the session armed it
    // again. The interval of 0 asks for another look as soon as the waiting bytes have had their
    // turn.
    EXPECT_TRUE(reassemblyTimer.active);
    EXPECT_EQ(reassemblyTimer.interval, 0ms);
    link.unread = false;
    // The missing ten bytes and the whole second report come in one read, and both must be handled
    // although the limit has passed.
    protocol::Bytes rest(first.begin() + 10, first.end());
    rest.insert(rest.end(), second.begin(), second.end());
    receive(rest);
    ASSERT_EQ(view.events.size(), 2u);
    // The text leaves out the leading 0004 and the checksum DC, and sets the first byte after them
    // apart with a space.
    EXPECT_EQ(view.events[0].frame, "01 0A12345610300015111711010101A000");
    // The report goes on as it came, for the journal: whole, its bytes as received.
    EXPECT_EQ(view.reports[0], first);
    EXPECT_FALSE(reassemblyTimer.active);
}

// Receiver 4 lies just past the four that have a frame. The error becomes one message, no frame is
// written, and the next request works as usual.
TEST_F(SessionTest, ErrorsInsideAHandlerAreShownAndTheSessionGoesOn)
{
    connect();
    session.fireRelay(4, 0, 1, true);
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_TRUE(link.writes.empty());
    session.readClock();
    EXPECT_EQ(sent(), Strings{"000C0C"});
}

} // namespace
} // namespace brevast::connection::testing
