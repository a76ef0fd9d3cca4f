// The pcapng capture, read back with libpcap: every packet a sound IPv4 + TCP packet between
// the link's ends, sequence and acknowledgement numbers that follow each other, the payload as
// the link carried it, the times to the microsecond, and the file whole after each segment.
#include "capture/capture_sink.h"
#include "connection/session.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <pcap/pcap.h>
#include <string>
#include <vector>

namespace brevast::capture {
namespace {

using connection::Endpoints;
using connection::TraceEvent;
using Kind = TraceEvent::Kind;
using Bytes = std::vector<std::uint8_t>;

// 10.1.2.3:50001 to 10.9.8.7:9000: addresses only written down, never reached.
const Endpoints kEnds{0x0A010203, 50001, 0x0A090807, 9000};
// The last three digits are not zero, so a time rounded to milliseconds would show.
constexpr std::int64_t kStart = 1510749000123456; // 2017-11-15 12:30:00.123456 UTC

// The bits of the TCP flags byte. The enum is unscoped so that they combine with | and compare
// with the byte directly.
enum Flag : std::uint8_t { Fin = 0x01, Syn = 0x02, Rst = 0x04, Psh = 0x08, Ack = 0x10 };

// One packet taken apart for the tests. The checksums are kept as verdicts, worked out while the
// raw bytes are still at hand.
struct Packet {
    std::int64_t micros = 0;
    std::uint32_t from = 0, to = 0;
    std::uint16_t fromPort = 0, toPort = 0;
    std::uint32_t seq = 0, ack = 0;
    std::uint8_t flags = 0;
    Bytes payload;
    bool ipSumOk = false, tcpSumOk = false;
};

// Reads a big-endian number: 0A 01 02 03 gives 0x0A010203. The casts come before the shifts
// because a top byte of 0x80 or more would not fit a signed int.
std::uint32_t be32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p)
{
    return std::uint16_t(p[0] << 8 | p[1]);
}
// The ones'-complement sum of the words, folded; a sound header or segment sums to 0xFFFF.
std::uint16_t sumOf(const std::uint8_t* p, std::size_t n, std::uint32_t sum = 0)
{
    // Adds to the sum passed in, which lets the caller put the TCP pseudo-header in first.
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += be16(p + i);
    // An odd last byte counts as the high half of a word whose low half is zero.
    if (n % 2)
        sum += std::uint32_t(p[n - 1]) << 8;
    // Carries above 16 bits are added back at the bottom: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF. It
    // loops because an addition can carry again, as 0x1FFFF gives 0x10000 and then 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(sum);
}

// Every packet of the file, as libpcap reads it.
std::vector<Packet> readBack(const std::filesystem::path& file)
{
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* pcap = pcap_open_offline(file.c_str(), error);
    EXPECT_NE(pcap, nullptr) << error;
    // The function returns a value, so it cannot use ASSERT; it leaves by hand with no packets,
    // and the callers' checks on the count then fail.
    if (!pcap)
        return {};
    // Raw IP has no link-layer header, so the IPv4 header starts at byte 0 of the data.
    EXPECT_EQ(pcap_datalink(pcap), DLT_RAW);
    std::vector<Packet> packets;
    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    // Both the end of the file and a read error end the loop. A damaged file therefore shows as
    // missing packets, not as an error of its own.
    while (pcap_next_ex(pcap, &header, &data) == 1) {
        EXPECT_EQ(header->caplen, header->len);
        Packet p;
        // Widened before the multiplication, since the seconds in microseconds do not fit 32 bits.
        p.micros = std::int64_t(header->ts.tv_sec) * 1000000 + header->ts.tv_usec;
        // Version 4 and a header of five 32-bit words, that is 20 bytes without options; the fixed
        // offsets below rest on this.
        EXPECT_EQ(data[0], 0x45);
        // Protocol 6 is TCP.
        EXPECT_EQ(data[9], 6);
        const std::size_t total = be16(data + 2);
        EXPECT_EQ(total, header->caplen);
        // The stored checksum is part of the 20 bytes summed, which is why a sound header gives
        // 0xFFFF and not zero.
        p.ipSumOk = sumOf(data, 20) == 0xFFFF;
        p.from = be32(data + 12);
        p.to = be32(data + 16);
        const std::uint8_t* tcp = data + 20;
        const std::size_t tcpLength = total - 20;
        // TCP's checksum also covers a pseudo-header: both addresses as 16-bit halves, the
        // protocol number 6 and the length of the segment. These go in as the starting sum.
        p.tcpSumOk = sumOf(tcp, tcpLength,
                           (p.from >> 16) + (p.from & 0xFFFF) + (p.to >> 16) + (p.to & 0xFFFF) + 6 +
                               std::uint32_t(tcpLength)) == 0xFFFF;
        p.fromPort = be16(tcp);
        p.toPort = be16(tcp + 2);
        p.seq = be32(tcp + 4);
        p.ack = be32(tcp + 8);
        // A TCP header of five words, again 20 bytes without options, so the payload starts at tcp
        // + 20.
        EXPECT_EQ(tcp[12] >> 4, 5);
        p.flags = tcp[13];
        // Copied, because libpcap's buffer is good only until the next packet is read.
        p.payload.assign(tcp + 20, data + total);
        packets.push_back(std::move(p));
    }
    pcap_close(pcap);
    return packets;
}

// Gives each test a capture file and a sink that writes into it. The tests feed trace events to
// the sink and read the same file back while it is still open.
class CaptureTest : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the file is removed while `file` still exists.
    void TearDown() override { std::filesystem::remove(path); }

    static TraceEvent event(Kind kind, std::int64_t micros, const Bytes* bytes = nullptr,
                            std::string link = {})
    {
        TraceEvent e;
        e.kind = kind;
        e.utc = Micros(micros);
        if (bytes)
            e.bytes = *bytes;
        e.link = std::move(link);
        // Link events other than "connected" carry no endpoints, so at a close the sink has to
        // know them from an earlier event.
        if (kind != Kind::Link || e.link == connection::kLinkConnected)
            e.endpoints = kEnds;
        return e;
    }

    // The process number keeps test programs running at the same time from writing to one file.
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("brevast-capture-" + std::to_string(::getpid()) + ".pcapng");
    // The order of these members matters: the file needs the path, and the sink's callback writes
    // to the file.
    CaptureFile file{path};
    CaptureSink sink{[this](std::span<const std::uint8_t> blocks) {
        file.write(blocks);
    }};
};

// Every packet is sound and belongs to the one stream; each end's sequence numbers follow
// on from its previous packet, and each acknowledgement is the other end's next byte.
void expectOneCleanStream(const std::vector<Packet>& packets)
{
    ASSERT_GE(packets.size(), 3u);
    // The next sequence number expected from each end, local first. The starting values come from
    // the first two packets, so the opening SYN must be the local end's and the second packet the
    // remote's.
    std::uint32_t next[2] = {packets[0].seq, packets[1].seq};
    for (const Packet& p : packets) {
        SCOPED_TRACE(::testing::Message() << "seq " << p.seq << " flags " << int(p.flags));
        EXPECT_TRUE(p.ipSumOk);
        EXPECT_TRUE(p.tcpSumOk);
        const bool local = p.from == kEnds.localAddress && p.fromPort == kEnds.localPort;
        if (local) {
            EXPECT_EQ(p.to, kEnds.remoteAddress);
            EXPECT_EQ(p.toPort, kEnds.remotePort);
        } else {
            EXPECT_EQ(p.from, kEnds.remoteAddress);
            EXPECT_EQ(p.fromPort, kEnds.remotePort);
            EXPECT_EQ(p.to, kEnds.localAddress);
            EXPECT_EQ(p.toPort, kEnds.localPort);
        }
        // A reference, so that the advance at the end of the loop is kept for this end's next
        // packet.
        std::uint32_t& mine = next[local ? 0 : 1];
        const std::uint32_t theirs = next[local ? 1 : 0];
        EXPECT_EQ(p.seq, mine);
        // The opening SYN acknowledges nothing and lacks the flag, so its number is not looked at.
        if (p.flags & Ack) {
            EXPECT_EQ(p.ack, theirs);
        }
        // SYN and FIN each use up one sequence number without carrying a byte. After a SYN at s
        // the local end goes on at s + 1, and after a request of 3 bytes at s + 4.
        mine += std::uint32_t(p.payload.size()) + ((p.flags & (Syn | Fin)) ? 1 : 0);
    }
}

TEST_F(CaptureTest, ASessionIsOneCleanStreamFromHandshakeToClose)
{
    const Bytes request{0x00, 0x07, 0x07};
    const Bytes answer{0x00, 0x07, 0x00, 0x05, 0x0C};
    const Bytes prompt{0x00};
    sink.trace(event(Kind::Link, kStart, nullptr, std::string(connection::kLinkConnected)));
    sink.trace(
        event(Kind::Sent, kStart + 1, &request)); // frames are the trace's, not the capture's
    // Raw bytes are what becomes packets. The Received event below repeats the answer just read
    // and must add nothing.
    sink.trace(event(Kind::RawWritten, kStart + 10, &request));
    sink.trace(event(Kind::RawRead, kStart + 250, &answer));
    sink.trace(event(Kind::Received, kStart + 251, &answer));
    sink.trace(event(Kind::RawWritten, kStart + 300, &prompt));
    sink.trace(
        event(Kind::Link, kStart + 900, nullptr, std::string(connection::kLinkDisconnected)));
    ASSERT_FALSE(file.failure());

    const std::vector<Packet> packets = readBack(path);
    expectOneCleanStream(packets);
    struct Expected {
        std::int64_t micros;
        bool local;
        std::uint8_t flags;
        Bytes payload;
    };
    // Nine packets: three for the handshake, one for each of the three raw events and three for
    // the close. Those of the handshake share the time of the connection, and those of the close
    // share the time of the disconnection.
    const std::vector<Expected> expected = {
        {kStart, true, Syn, {}},
        {kStart, false, Syn | Ack, {}},
        {kStart, true, Ack, {}},
        {kStart + 10, true, Psh | Ack, request},
        {kStart + 250, false, Psh | Ack, answer},
        {kStart + 300, true, Psh | Ack, prompt},
        {kStart + 900, true, Fin | Ack, {}},
        {kStart + 900, false, Fin | Ack, {}},
        {kStart + 900, true, Ack, {}},
    };
    // Stops the test on a difference, as the loop uses one index for both lists.
    ASSERT_EQ(packets.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].micros, expected[i].micros);
        EXPECT_EQ(packets[i].from == kEnds.localAddress, expected[i].local);
        EXPECT_EQ(packets[i].flags, expected[i].flags);
        EXPECT_EQ(packets[i].payload, expected[i].payload);
    }
}

TEST_F(CaptureTest, EachEndOfTheLinkClosesAsItDid)
{
    struct Case {
        std::string change;
        std::vector<std::uint8_t> closing; // flags, and whether the local end sent them
        std::vector<bool> local;
    };
    // The end that closed sends the first FIN: the local one on a disconnection, the remote one
    // when the connection was lost. A socket error, known by its prefix whatever code follows,
    // gives a single reset from the local end.
    const std::vector<Case> cases = {
        {std::string(connection::kLinkDisconnected),
         {Fin | Ack, Fin | Ack, Ack},
         {true, false, true}},
        {std::string(connection::kConnectionLost),
         {Fin | Ack, Fin | Ack, Ack},
         {false, true, false}},
        {std::string(connection::kSocketErrorPrefix) + "104", {Rst | Ack}, {true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // A file of its own for each case, since the fixture already holds `path` open.
        std::filesystem::path one = path;
        one += ".close";
        {
            // Lives in an inner block so that the file is closed before it is read back and
            // removed.
            CaptureFile out(one);
            CaptureSink closing([&](std::span<const std::uint8_t> b) { out.write(b); });
            closing.trace(
                event(Kind::Link, kStart, nullptr, std::string(connection::kLinkConnected)));
            closing.trace(event(Kind::Link, kStart + 5, nullptr, c.change));
            // The close said it all: a later "desconectado" adds nothing.
            closing.trace(
                event(Kind::Link, kStart + 6, nullptr, std::string(connection::kLinkDisconnected)));
        }
        const std::vector<Packet> packets = readBack(one);
        std::filesystem::remove(one);
        expectOneCleanStream(packets);
        // The three packets of the handshake come first, so the close starts at index 3.
        ASSERT_EQ(packets.size(), 3 + c.closing.size());
        for (std::size_t i = 0; i < c.closing.size(); ++i) {
            EXPECT_EQ(packets[3 + i].flags, c.closing[i]);
            EXPECT_EQ(packets[3 + i].from == kEnds.localAddress, c.local[i]);
        }
    }
}

TEST_F(CaptureTest, ARecordingStartedWhileConnectedOpensAtItsFirstSegment)
{
    // Round brackets make twenty bytes of 0x04; braces would make a list of two.
    const Bytes report(20, 0x04);
    // No "connected" event comes first. The handshake is made up from the endpoints this event
    // carries, which gives three packets before the one with the data.
    sink.trace(event(Kind::RawRead, kStart, &report));
    const std::vector<Packet> packets = readBack(path);
    expectOneCleanStream(packets);
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets[0].flags, Syn);
    EXPECT_EQ(packets[3].payload, report);
}

TEST_F(CaptureTest, AFloodIsAcknowledgedBeforeItFillsTheWindowAndLongReadsAreCut)
{
    // A read longer than a packet carries, then many reads with no byte the other way.
    const Bytes longRead(TcpCapture::kMaxPayload * 2 + 100, 0xAB);
    const Bytes read(4000, 0x04);
    // Two full payloads and 100 bytes more, so it takes at least three packets.
    sink.trace(event(Kind::RawRead, kStart, &longRead));
    for (int i = 0; i < 100; ++i)
        sink.trace(event(Kind::RawRead, kStart + i, &read));
    const std::vector<Packet> packets = readBack(path);
    expectOneCleanStream(packets);
    std::size_t carried = 0;
    std::uint32_t unacknowledged = 0;
    std::size_t acks = 0;
    for (const Packet& p : packets) {
        EXPECT_LE(p.payload.size(), TcpCapture::kMaxPayload);
        carried += p.payload.size();
        // Counts the bytes from the remote end since the last bare acknowledgement, which must not
        // pass the limit at any packet.
        if (p.from == kEnds.remoteAddress) {
            unacknowledged += std::uint32_t(p.payload.size());
            EXPECT_LE(unacknowledged, TcpCapture::kAckEvery);
        } else if (p.payload.empty() && p.flags == Ack) {
            // A bare acknowledgement from the local end starts the count afresh. The last packet
            // of the handshake is one of these too.
            unacknowledged = 0;
            ++acks;
        }
    }
    // The cut and the added acknowledgements lose and repeat nothing: the 100 reads alone make
    // 400,000 bytes.
    EXPECT_EQ(carried, longRead.size() + 100 * read.size());
    EXPECT_GT(acks, 10u);
}

TEST_F(CaptureTest, TheFileIsWholeAfterEachSegment)
{
    const Bytes request{0x00, 0x0C, 0x0C};
    sink.trace(event(Kind::Link, kStart, nullptr, std::string(connection::kLinkConnected)));
    sink.trace(event(Kind::RawWritten, kStart + 1, &request));
    // Read while the writer still holds the file open: nothing waits in a buffer.
    const std::vector<Packet> packets = readBack(path);
    // Three packets of the handshake and the request.
    ASSERT_EQ(packets.size(), 4u);
    EXPECT_EQ(packets.back().payload, request);
}

TEST(CaptureFileTest, AFileThatCannotBeCreatedSaysWhy)
{
    // The folder does not exist, so the file cannot be created. The constructor does not throw;
    // the reason is kept in `failure`.
    CaptureFile file(std::filesystem::path("/nonexistent-folder/x.pcapng"));
    ASSERT_TRUE(file.failure());
    EXPECT_FALSE(file.failure()->empty());
}

TEST(KeptEventTest, TheEventsACaptureNeedsAreKeptWithTheirBytes)
{
    Bytes bytes{1, 2, 3};
    TraceEvent raw;
    raw.kind = Kind::RawRead;
    raw.bytes = bytes;
    raw.endpoints = kEnds;
    raw.utc = Micros(kStart);
    std::optional<KeptEvent> kept = keep(raw);
    ASSERT_TRUE(kept);
    bytes.assign({9, 9, 9}); // the kept bytes are a copy
    // Turned back into an event, the kept copy must match the first in kind, bytes, endpoints and
    // time.
    const TraceEvent again = eventOf(*kept);
    EXPECT_EQ(again.kind, Kind::RawRead);
    EXPECT_EQ(Bytes(again.bytes.begin(), again.bytes.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(again.endpoints, kEnds);
    EXPECT_EQ(again.utc, Micros(kStart));

    // Nothing is kept for these kinds. Sent and Received repeat bytes that the raw events carry,
    // and the sink writes no packet for them.
    for (const Kind kind : {Kind::Sent, Kind::Received, Kind::GivenUp}) {
        TraceEvent frame;
        frame.kind = kind;
        EXPECT_FALSE(keep(frame));
    }
}

} // namespace
} // namespace brevast::capture
