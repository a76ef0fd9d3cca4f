#include "tcp_capture.h"

#include <algorithm>
#include <string_view>

namespace brevast::capture {

namespace {

// Block types and the values of the section header and the interface.
constexpr std::uint32_t kSectionHeader = 0x0A0D0D0A;
constexpr std::uint32_t kInterfaceDescription = 0x00000001;
constexpr std::uint32_t kEnhancedPacket = 0x00000006;
constexpr std::uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr std::uint16_t kLinkTypeRaw = 101; // IPv4 or IPv6 packets, no link header
constexpr std::uint32_t kSnapLength = 262144;
constexpr std::uint16_t kOptionEnd = 0;
constexpr std::uint16_t kOptionApplication = 4;    // shb_userappl
constexpr std::uint16_t kOptionTimeResolution = 9; // if_tsresol
constexpr std::uint8_t kMicroseconds = 6;
constexpr std::string_view kApplication = "Brevast";

// TCP flags.
constexpr std::uint8_t kFin = 0x01;
constexpr std::uint8_t kSyn = 0x02;
constexpr std::uint8_t kRst = 0x04;
constexpr std::uint8_t kPsh = 0x08;
constexpr std::uint8_t kAck = 0x10;

constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kTcpHeader = 20;

using Bytes = std::vector<std::uint8_t>;

// pcapng in little-endian order (its byte-order magic says so); the packets in network order.
void le16(Bytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
void le32(Bytes& out, std::uint32_t v)
{
    le16(out, std::uint16_t(v));
    le16(out, std::uint16_t(v >> 16));
}
void be16(Bytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v >> 8));
    out.push_back(std::uint8_t(v));
}
void be32(Bytes& out, std::uint32_t v)
{
    be16(out, std::uint16_t(v >> 16));
    be16(out, std::uint16_t(v));
}
void pad4(Bytes& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// The ones'-complement sum of 16-bit words that IPv4 and TCP checksums use, not yet folded
// nor complemented. A capture sums every byte it carries, so four at a time: the sum of
// big-endian words is the sum of the pairs' values, whichever way a wider load groups them,
// once the carries are folded back in.
std::uint64_t wordSum(std::span<const std::uint8_t> bytes, std::uint64_t sum = 0)
{
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]) +
               std::uint32_t(bytes[i + 2] << 8 | bytes[i + 3]);
    for (; i + 1 < bytes.size(); i += 2)
        sum += std::uint32_t(bytes[i] << 8 | bytes[i + 1]);
    if (bytes.size() % 2 != 0)
        sum += std::uint32_t(bytes.back() << 8);
    return sum;
}
std::uint16_t folded(std::uint64_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

// A block: its type and length, the body, the length again. `body` writes what comes
// between and is padded to 32 bits.
template <class Body> void block(Bytes& out, std::uint32_t type, Body body)
{
    const std::size_t start = out.size();
    le32(out, type);
    le32(out, 0); // the length, once known
    body(out);
    pad4(out);
    const auto length = std::uint32_t(out.size() - start + 4);
    le32(out, length);
    for (int i = 0; i < 4; ++i)
        out[start + 4 + std::size_t(i)] = std::uint8_t(length >> (8 * i));
}

} // namespace

TcpCapture::TcpCapture(Out out) : m_out(std::move(out))
{
    block(m_blocks, kSectionHeader, [](Bytes& b) {
        le32(b, kByteOrderMagic);
        le16(b, 1); // version 1.0
        le16(b, 0);
        le32(b, 0xFFFFFFFF); // section length not given
        le32(b, 0xFFFFFFFF);
        le16(b, kOptionApplication);
        le16(b, std::uint16_t(kApplication.size()));
        b.insert(b.end(), kApplication.begin(), kApplication.end());
        pad4(b);
        le16(b, kOptionEnd);
        le16(b, 0);
    });
    block(m_blocks, kInterfaceDescription, [](Bytes& b) {
        le16(b, kLinkTypeRaw);
        le16(b, 0);
        le32(b, kSnapLength);
        le16(b, kOptionTimeResolution);
        le16(b, 1);
        b.push_back(kMicroseconds);
        pad4(b);
        le16(b, kOptionEnd);
        le16(b, 0);
    });
    flush();
}

void TcpCapture::open(const connection::Endpoints& ends, Micros when)
{
    if (m_open)
        close(Ending::LocalClose, when);
    m_open = true;
    m_ends = ends;
    // Initial sequence numbers from the time, so that connections between the same ends
    // (a port used again) do not look like one.
    const auto isn = std::uint32_t(when.count());
    m_local = {ends.localAddress, ends.localPort, isn, isn, 0};
    m_remote = {ends.remoteAddress, ends.remotePort, isn ^ 0x5A5A0000u, isn ^ 0x5A5A0000u, 0};
    packet(Side::Local, kSyn, {}, when);
    packet(Side::Remote, kSyn | kAck, {}, when);
    packet(Side::Local, kAck, {}, when);
    flush();
}

void TcpCapture::carry(Side from, std::span<const std::uint8_t> bytes,
                       const connection::Endpoints& ends, Micros when)
{
    if (!m_open || !(ends == m_ends))
        open(ends, when);
    const Side to = from == Side::Local ? Side::Remote : Side::Local;
    while (!bytes.empty()) {
        const std::span<const std::uint8_t> piece =
            bytes.first(std::min(bytes.size(), kMaxPayload));
        const End& sender = end(from);
        if (std::uint32_t(sender.next - sender.acked) + piece.size() > kAckEvery &&
            sender.next != sender.acked)
            packet(to, kAck, {}, when);
        packet(from, kPsh | kAck, piece, when);
        bytes = bytes.subspan(piece.size());
    }
    flush();
}

void TcpCapture::close(Ending ending, Micros when)
{
    if (!m_open)
        return;
    if (ending == Ending::Reset) {
        packet(Side::Local, kRst | kAck, {}, when);
    } else {
        const Side first = ending == Ending::LocalClose ? Side::Local : Side::Remote;
        const Side second = first == Side::Local ? Side::Remote : Side::Local;
        packet(first, kFin | kAck, {}, when);
        packet(second, kFin | kAck, {}, when);
        packet(first, kAck, {}, when);
    }
    m_open = false;
    flush();
}

void TcpCapture::packet(Side side, std::uint8_t flags, std::span<const std::uint8_t> payload,
                        Micros when)
{
    End& from = end(side);
    End& to = end(side == Side::Local ? Side::Remote : Side::Local);
    const bool acks = (flags & kAck) != 0;
    const auto total = std::uint16_t(kIpHeader + kTcpHeader + payload.size());
    const auto stamp = std::uint64_t(when.count());

    // Made in place in the block, the header first, so nothing is copied twice.
    block(m_blocks, kEnhancedPacket, [&](Bytes& b) {
        le32(b, 0); // the one interface
        le32(b, std::uint32_t(stamp >> 32));
        le32(b, std::uint32_t(stamp));
        le32(b, total);
        le32(b, total);
        const std::size_t ip = b.size();
        // IPv4: no options, don't fragment, TTL 64, TCP.
        b.push_back(0x45);
        b.push_back(0);
        be16(b, total);
        be16(b, from.ipId++);
        be16(b, 0x4000);
        b.push_back(64);
        b.push_back(6);
        be16(b, 0); // the checksum, below
        be32(b, from.address);
        be32(b, to.address);
        const std::uint16_t ipSum = folded(wordSum(std::span(b).subspan(ip, kIpHeader)));
        b[ip + 10] = std::uint8_t(ipSum >> 8);
        b[ip + 11] = std::uint8_t(ipSum);

        // TCP: no options.
        const std::size_t tcp = b.size();
        be16(b, from.port);
        be16(b, to.port);
        be32(b, from.next);
        be32(b, acks ? to.next : 0);
        b.push_back(std::uint8_t(kTcpHeader / 4) << 4);
        b.push_back(flags);
        be16(b, kWindow);
        be16(b, 0); // the checksum, below
        be16(b, 0);
        b.insert(b.end(), payload.begin(), payload.end());
        // Over the pseudo-header (addresses, protocol, TCP length), the header and the payload.
        const std::uint64_t pseudo = (from.address >> 16) + (from.address & 0xFFFF) +
                                     (to.address >> 16) + (to.address & 0xFFFF) + 6 +
                                     std::uint32_t(kTcpHeader + payload.size());
        const std::uint16_t tcpSum = folded(wordSum(std::span(b).subspan(tcp), pseudo));
        b[tcp + 16] = std::uint8_t(tcpSum >> 8);
        b[tcp + 17] = std::uint8_t(tcpSum);
    });

    from.next += std::uint32_t(payload.size()) + ((flags & (kSyn | kFin)) != 0 ? 1 : 0);
    if (acks)
        to.acked = to.next;
}

void TcpCapture::flush()
{
    if (m_blocks.empty())
        return;
    m_out(m_blocks);
    m_blocks.clear();
}

} // namespace brevast::capture
