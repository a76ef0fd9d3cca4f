#include "session.h"

#include "protocol/conversions.h"
#include "protocol/ip_address.h"

#include <array>
#include <exception>
#include <stdexcept>

namespace brevast::connection {

namespace p = protocol;
using std::chrono::milliseconds;

namespace {

// Receiver type bytes of the relay page's list. The passive tag receiver is type 6, as the
// event reports and the registration page name it.
constexpr std::array<std::string_view, kRelayReceiverCount> kRelayReceiverTypes = {"01", "02", "03",
                                                                                   "06"};

std::string twoDigits(int value)
{
    return p::toDecimal(value % 100, 2);
}

} // namespace

std::optional<std::uint16_t> parsePort(std::string_view text)
{
    std::uint64_t value = 0;
    if (!p::readDecimal(text, value) || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

Session::Session(Link& link, Timer& responseTimer, Timer& captureTimer, Timer& reassemblyTimer,
                 const Clock& clock, View& view)
    : m_link(link), m_responseTimer(responseTimer), m_captureTimer(captureTimer),
      m_reassemblyTimer(reassemblyTimer), m_clock(clock), m_view(view),
      m_dispatch([this](std::span<const std::uint8_t> frame) { TrataFrame(frame); })
{}

template <class Body> void Session::guarded(Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        m_view.showMessage(e.what());
    }
}

// --- Connection ----------------------------------------------------------------------------

void Session::connectTo(const std::string& ip, const std::string& portText)
{
    guarded([&] {
        m_link.close();
        m_state = State::Disconnected;
        if (p::IPInvalido(ip)) {
            m_view.showMessage(std::string(kInvalidAddress));
            ended(std::nullopt, false);
            return;
        }
        const std::optional<std::uint16_t> port = parsePort(portText);
        if (!port) {
            m_view.showMessage(std::string(kInvalidPort));
            ended(std::nullopt, false);
            return;
        }
        m_view.setBusy(true);
        m_reassembler.clear();
        m_reassemblyTimer.stop();
        m_state = State::Connecting;
        m_socketFailed = false;
        m_link.open(ip, *port);
    });
}

void Session::disconnect()
{
    guarded([&] {
        ArmaTimeout(false, 1);
        m_view.setBusy(false);
        m_link.close();
        showDisconnected();
    });
}

void Session::close()
{
    guarded([&] {
        ArmaTimeout(false, 1);
        m_view.setBusy(false);
        m_link.close();
        m_reassemblyTimer.stop();
        m_state = State::Disconnected;
    });
}

void Session::linkConnected()
{
    guarded([&] {
        m_state = State::Connected;
        m_view.setConnected(true);
        m_view.setBusy(false);
    });
}

void Session::linkError(int code)
{
    guarded([&] {
        ArmaTimeout(false, 1);
        m_view.setBusy(false);
        const bool wasConnected = m_state == State::Connected;
        if (m_state == State::Connecting)
            m_state = State::Disconnected;
        m_socketFailed = wasConnected;
        // After the error the link may be gone: the disconnected look follows, and the one
        // message below is all the operator needs to read.
        if (wasConnected && !m_link.isOpen())
            showDisconnected();
        m_view.showMessage(std::string(kSocketErrorPrefix) + std::to_string(code));
        ended(std::nullopt, false);
    });
}

void Session::linkClosedByPeer()
{
    guarded([&] {
        // What was read before the close is handled before it.
        dispatchPending(true);
        if (m_state != State::Connected)
            return;
        ArmaTimeout(false, 1);
        m_view.setBusy(false);
        m_link.close();
        showDisconnected();
        if (m_socketFailed)
            return;
        m_view.showMessage(std::string(kConnectionLost));
        ended(std::nullopt, false);
    });
}

void Session::showDisconnected()
{
    m_state = State::Disconnected;
    m_view.setConnected(false);
}

// --- Sending and the response timeout ----------------------------------------------------

void Session::ArmaTimeout(bool enabled, int seconds)
{
    m_responseTimer.stop();
    if (enabled)
        m_responseTimer.start(milliseconds(seconds * 1000));
}

bool Session::EnviaFrame(std::string_view frameText)
{
    const p::Bytes bytes = p::encodeFrame(frameText);
    // Nothing goes to a closed link; the caller's timeout tells the operator.
    if (!m_link.isOpen())
        return false;
    m_link.write(bytes);
    return true;
}

void Session::responseTimerExpired()
{
    guarded([&] {
        m_responseTimer.stop();
        m_view.setBusy(false);
        m_view.showMessage(std::string(kNoAnswer));
        ended(std::nullopt, false);
    });
}

void Session::captureTimerExpired() {}

// --- Receiving -----------------------------------------------------------------------------

void Session::linkRead(std::span<const std::uint8_t> bytes)
{
    guarded([&] {
        m_reassembler.push(bytes, m_clock.steadyNow(), m_dispatch);
        armReassembly();
    });
}

void Session::reassemblyTimerExpired()
{
    guarded([&] {
        dispatchPending(false);
        armReassembly();
    });
}

void Session::dispatchPending(bool flushAll)
{
    const std::optional<milliseconds> deadline = m_reassembler.deadline();
    if (!deadline)
        return;
    // At the close no more bytes can come, so whatever waits is judged at once.
    const milliseconds now =
        flushAll ? std::max(*deadline, m_clock.steadyNow()) : m_clock.steadyNow();
    m_reassembler.expire(now, m_dispatch);
}

void Session::armReassembly()
{
    const std::optional<milliseconds> deadline = m_reassembler.deadline();
    if (!deadline) {
        m_reassemblyTimer.stop();
        return;
    }
    m_reassemblyTimer.start(std::max(milliseconds(0), *deadline - m_clock.steadyNow()));
}

void Session::TrataFrame(std::span<const std::uint8_t> frame)
{
    // One frame's handler failing must not cost the frames behind it.
    guarded([&] {
        const std::optional<p::Answer> answer = p::matchAnswer(frame);
        const std::optional<p::ByteItems> items = p::ByteItems::from(frame);
        if (!answer || !items)
            return;
        switch (*answer) {
        case p::Answer::EventReport:
            m_view.showEvent(p::decodeEventReport(*items));
            break;
        case p::Answer::ClockSet:
            clockSetAnswer();
            break;
        case p::Answer::Clock:
            clockAnswer(*items);
            break;
        case p::Answer::ReceiverUpdate:
            receiverUpdateAnswer(*items);
            break;
        case p::Answer::Capture:
            // A capture answer counts only while a capture waits.
            if (!m_captureTimer.isActive())
                return;
            break;
        case p::Answer::DeviceCount:
        case p::Answer::PresentedDevice42:
        case p::Answer::PresentedDevice46:
        case p::Answer::FreeId:
        case p::Answer::Registration:
        case p::Answer::Deletion:
        case p::Answer::DeviceRecord:
        case p::Answer::LinkResult:
            break;
        }
    });
}

// --- Clock, outputs and receivers ----------------------------------------------------------

void Session::readClock()
{
    guarded([&] {
        m_view.setBusy(true);
        ArmaTimeout(true, 3);
        EnviaFrame("000C");
    });
}

void Session::sendClock()
{
    guarded([&] {
        m_view.setBusy(true);
        // One reading for all six fields, so they cannot straddle a second or a midnight.
        const LocalTime t = m_clock.localTime();
        const std::string fields = twoDigits(t.day) + twoDigits(t.month) + twoDigits(t.year) +
                                   twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second);
        ArmaTimeout(true, 3);
        EnviaFrame("000B" + fields);
    });
}

void Session::fireRelay(int receiverIndex, int canIndex, int relay, bool generateEvent)
{
    guarded([&] {
        if (receiverIndex < 0 || receiverIndex >= kRelayReceiverCount || canIndex < 0 ||
            canIndex > 7 || relay < 1 || relay > 4)
            throw std::invalid_argument("Receptor, endereço CAN ou relé inválido!");
        const std::string fields =
            std::string(kRelayReceiverTypes[static_cast<std::size_t>(receiverIndex)]) +
            p::toHex(static_cast<std::uint32_t>(canIndex), 2) + "0" + std::to_string(relay) +
            (generateEvent ? "01" : "00");
        if (EnviaFrame("000D" + fields))
            ended(std::nullopt, true);
        else
            ended(std::nullopt, false);
    });
}

void Session::remoteMode()
{
    guarded([&] {
        if (!EnviaFrame("0023FFFF")) {
            ended(std::nullopt, false);
            return;
        }
        m_view.showMessage(std::string(kRemoteModeSent));
        ended(std::nullopt, true);
    });
}

void Session::updateReceivers()
{
    guarded([&] {
        m_view.setBusy(true);
        ArmaTimeout(true, 180);
        EnviaFrame("001D");
    });
}

void Session::clockSetAnswer()
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    m_view.showMessage(std::string(p::kClockSetSuccess));
    ended(p::Answer::ClockSet, true);
}

void Session::clockAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    m_view.showMessage(p::clockText(items));
    ended(p::Answer::Clock, true);
}

void Session::receiverUpdateAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    const std::string message = p::receiverUpdateMessage(items);
    m_view.showMessage(message);
    ended(p::Answer::ReceiverUpdate, message == p::kReceiversUpdated);
}

// --- Helpers -------------------------------------------------------------------------------

void Session::ended(std::optional<p::Answer> answer, bool success)
{
    m_view.exchangeEnded(Outcome{answer, success});
}

} // namespace brevast::connection
