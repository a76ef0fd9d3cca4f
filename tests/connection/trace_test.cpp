// What crosses the wire, as the trace is told of it: in order, before the session acts on
// each, with the time of each event.
#include "fakes.h"

#include <functional>
#include <gtest/gtest.h>

namespace brevast::connection::testing {
namespace {

using Kind = TraceEvent::Kind;
using Strings = std::vector<std::string>;

class RecordingTrace : public TraceView {
public:
    void trace(const TraceEvent& e) override
    {
        std::string line = protocol::toDecimal(e.time.second, 2) + "." +
                           protocol::toDecimal(e.time.millisecond, 3) + " ";
        switch (e.kind) {
        case Kind::Sent:
            line += "> " + protocol::toFrameText(e.bytes) + " " + std::string(e.row->name);
            break;
        case Kind::Received:
            line += "< " + protocol::toFrameText(e.bytes) + " " + std::string(e.row->name);
            tracedBytes += e.bytes.size();
            break;
        case Kind::GivenUp:
            line += "x " + protocol::toFrameText(e.bytes) + " " + std::to_string(int(e.reason));
            tracedBytes += e.bytes.size();
            break;
        case Kind::Link:
            line += "* " + e.link;
            break;
        case Kind::RawWritten:
        case Kind::RawRead:
            // What the link carried whole: a capture's, not a line.
            raw.push_back((e.kind == Kind::RawWritten ? "w " : "r ") +
                          protocol::toFrameText(e.bytes));
            withEnds.push_back({e.endpoints, e.utc});
            order.push_back(raw.back());
            return;
        }
        if (e.kind == Kind::Link && e.link == kLinkConnected)
            withEnds.push_back({e.endpoints, e.utc});
        order.push_back(line.substr(7));
        lines.push_back(line);
        // Told before the session acts: the view has not seen what this event brings yet.
        messagesBefore.push_back(view->messages.size());
    }

    const RecordingView* view = nullptr;
    Strings lines;
    // The raw writes and reads; every event, raw or not, without its time; the ends and the
    // time of the raw events and of "conectado".
    Strings raw;
    Strings order;
    std::vector<std::pair<Endpoints, std::chrono::microseconds>> withEnds;
    std::vector<std::size_t> messagesBefore;
    // Bytes of the frames received and of the runs given up.
    std::size_t tracedBytes = 0;
};

class TraceTest : public SessionTest {
protected:
    TraceTest() { recorder.view = &view; }

    // A millisecond later.
    void tick(int ms = 1) { clock.time.millisecond += ms; }

    RecordingTrace recorder;
    Session traced{link, responseTimer, captureTimer, reassemblyTimer, clock, matcher, [this] {
                       Views v = view.views();
                       v.trace = &recorder;
                       return v;
                   }()};
};

TEST_F(TraceTest, EachFrameAndEachLinkChangeInOrder)
{
    traced.connectTo("127.0.0.1", "9000");
    link.connected = true;
    tick();
    traced.linkConnected();
    tick();
    traced.readClock();
    tick();
    traced.linkRead(bytes("000C151117103000BB"));
    // An event report in two pieces is one line, once whole.
    tick();
    traced.linkRead(bytes("0004010A1234561030"));
    tick();
    traced.linkRead(bytes("0015111711010101A000DC"));
    // Garbage before a frame: one run given up, then the frame.
    tick();
    traced.linkRead(bytes("FFFE0007000007"));
    tick();
    traced.linkLost();

    EXPECT_EQ(
        recorder.lines,
        (Strings{"00.001 * conectado", "00.002 > 000C0C Ler data e hora",
                 "00.003 < 000C151117103000BB Ler data e hora",
                 "00.005 < 0004010A12345610300015111711010101A000DC Evento", "00.006 x FFFE 0",
                 "00.006 < 0007000007 Quantidade de dispositivos", "00.007 * Conexão perdida!"}));
    // The clock's box came after its line, "Conexão perdida!" after its own.
    EXPECT_EQ(recorder.messagesBefore[2], 0u);
    EXPECT_EQ(recorder.messagesBefore.back(), 1u);
    EXPECT_EQ(view.messages.back(), "Conexão perdida!");
}

TEST_F(TraceTest, TheLinksOwnWritesAndReadsAreToldWholeWithItsEnds)
{
    traced.connectTo("127.0.0.1", "9000");
    link.connected = true;
    traced.linkConnected();
    traced.readClock();
    // The answer in two reads: two raw reads, one frame.
    traced.linkRead(bytes("000C1511"));
    traced.linkRead(bytes("1710300089"));
    traced.disconnect();

    EXPECT_EQ(recorder.order,
              (Strings{"* conectado", "> 000C0C Ler data e hora", "w 000C0C", "r 000C1511",
                       "r 1710300089", "< 000C15111710300089 Ler data e hora", "* desconectado"}));
    ASSERT_EQ(recorder.withEnds.size(), 4u);
    for (const auto& [ends, utc] : recorder.withEnds) {
        EXPECT_EQ(ends, link.ends);
        EXPECT_EQ(utc, clock.utc);
    }
}

TEST_F(TraceTest, FailuresAndTheOperatorsEnd)
{
    traced.connectTo("127.0.0.1", "9000");
    traced.linkError(111);
    traced.connectTo("127.0.0.1", "9000");
    link.connected = true;
    traced.linkConnected();
    traced.linkRead(bytes("0004010A123456103000151117"));
    clock.steady += std::chrono::milliseconds(1000);
    reassemblyTimer.fire([this] { traced.reassemblyTimerExpired(); });
    traced.disconnect();
    EXPECT_EQ(recorder.lines,
              (Strings{"00.000 * Erro de Socket. Código: 111", "00.000 * conectado",
                       "00.000 x 0004010A123456103000151117 2", "00.000 * desconectado"}));
}

// Bytes received are bytes traced in frames plus bytes given up, however the connection ends:
// the start of a frame that waits at the end is given up ("fim da conexão") before the link's
// last line.
TEST_F(TraceTest, EveryByteReceivedIsInAFrameOrGivenUp)
{
    const protocol::Bytes reads[] = {bytes("FF0004010A1234"),
                                     bytes("5610300015111711010101A000DC000C1511")};
    const struct {
        const char* name;
        std::function<void(Session&)> end;
        Strings last;
    } cases[] = {
        {"Desconectar", [](Session& s) { s.disconnect(); }, {"x 000C1511 4", "* desconectado"}},
        {"the program's end", [](Session& s) { s.close(); }, {"x 000C1511 4", "* desconectado"}},
        {"a new connection",
         [](Session& s) { s.connectTo("127.0.0.1", "9000"); },
         {"< 0004010A12345610300015111711010101A000DC Evento", "x 000C1511 4"}},
        // At the central's close the limit is judged at once.
        {"the central's close",
         [](Session& s) { s.linkLost(); },
         {"x 000C1511 2", "* Conexão perdida!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        traced.connectTo("127.0.0.1", "9000");
        link.connected = true;
        traced.linkConnected();
        recorder.lines.clear();
        recorder.tracedBytes = 0;
        std::size_t received = 0;
        for (const protocol::Bytes& read : reads) {
            traced.linkRead(read);
            received += read.size();
        }
        c.end(traced);
        EXPECT_EQ(recorder.tracedBytes, received);
        ASSERT_GE(recorder.lines.size(), 2u);
        Strings last(recorder.lines.end() - 2, recorder.lines.end());
        for (std::string& line : last)
            line.erase(0, 7); // the time
        EXPECT_EQ(last, c.last);
        traced.close();
    }
}

// Nobody listening: the clock is not read for the trace.
TEST_F(TraceTest, NobodyListeningReadsNoClock)
{
    connect();
    const int before = clock.readings;
    session.readClock();
    receive(bytes("000C151117103000BB"));
    receive(bytes("FFFE0004010A12345610300015111711010101A000DC"));
    EXPECT_EQ(clock.readings, before);
}

} // namespace
} // namespace brevast::connection::testing
