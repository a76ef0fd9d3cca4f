#include "session.h"

#include "protocol/conversions.h"
#include "protocol/ip_address.h"
#include "protocol/records.h"

#include <algorithm>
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
                 const Clock& clock, View& view, matcher::Matcher& matcher)
    : m_link(link), m_responseTimer(responseTimer), m_captureTimer(captureTimer),
      m_reassemblyTimer(reassemblyTimer), m_clock(clock), m_view(view), m_matcher(matcher),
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

void Session::captureTimerExpired()
{
    guarded([&] {
        m_captureTimer.stop();
        endCapture(std::string(kCaptureTimeout));
    });
}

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
            p::decodeEventReport(*items, m_event);
            m_view.showEvent(m_event);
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
        case p::Answer::DeviceCount:
            deviceCountAnswer(*items);
            break;
        case p::Answer::PresentedDevice42:
            if (const auto device = p::presentedDevice42(*items))
                m_view.presentDevice(*device);
            break;
        case p::Answer::PresentedDevice46:
            if (const auto device = p::presentedDevice46(*items))
                m_view.presentDevice(*device);
            break;
        case p::Answer::Capture:
            // A capture answer counts only while a capture waits.
            if (m_captureTimer.isActive())
                captureAnswer(*items);
            break;
        case p::Answer::FreeId:
            freeIdAnswer(*items);
            break;
        case p::Answer::Registration:
            registrationAnswer(*items);
            break;
        case p::Answer::Deletion:
            deletionAnswer(*items);
            break;
        case p::Answer::DeviceRecord:
            deviceRecordAnswer(*items);
            break;
        case p::Answer::LinkResult:
            linkAnswer(*items);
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

// --- Device list and deletion -------------------------------------------------------------

void Session::readDevices()
{
    guarded([&] {
        m_view.setBusy(true);
        m_view.clearDevices();
        ArmaTimeout(true, 5);
        EnviaFrame("0007");
    });
}

void Session::deviceCountAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    QtdDisp = p::deviceCount(items);
    m_view.showDeviceCount(QtdDisp);
    if (QtdDisp == 0) {
        ended(p::Answer::DeviceCount, true);
        return;
    }
    m_view.setBusy(true);
    ContDisp = 0;
    ArmaTimeout(true, 5);
    EnviaFrame("0046");
}

void Session::deviceRecordAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.appendDevice(items.join(2, 40));
    ++ContDisp;
    if (ContDisp == QtdDisp) {
        EnviaFrame("002B");
        m_view.setBusy(false);
        m_view.showMessage(std::string(kReadingFinished));
        ended(p::Answer::DeviceRecord, true);
        return;
    }
    ArmaTimeout(true, 5);
    EnviaFrame("00");
}

void Session::deleteDevice(const std::optional<std::string>& selectedRecord)
{
    guarded([&] {
        if (!selectedRecord)
            return;
        const std::string record = *selectedRecord;
        m_view.confirm(std::string(kDeleteQuestion), std::string(kDeleteCaption),
                       [this, record](bool yes) {
                           if (yes)
                               guarded([&] { sendDeletion(record); });
                       });
    });
}

void Session::sendDeletion(const std::string& recordText)
{
    const std::string key = p::deleteKey(recordText);
    ArmaTimeout(true, 5);
    EnviaFrame("004304" + key);
}

void Session::deletionAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    const std::optional<std::string> message = p::deletionMessage(items);
    const bool deleted = message == p::kDeletionSuccess;
    if (deleted) {
        // The list is read again once the operator has read the news.
        m_view.showMessage(*message, [this] { readDevices(); });
    } else if (message) {
        m_view.showMessage(*message);
    }
    ended(p::Answer::Deletion, deleted);
}

// --- Registration, free ID -----------------------------------------------------------------

void Session::registerDevice(const std::string& recordText)
{
    guarded([&] {
        if (!p::isRecordText(recordText))
            throw p::RecordError("Registro inválido: \"" + recordText + "\"");
        m_view.setBusy(true);
        ArmaTimeout(true, 5);
        EnviaFrame("004300" + recordText);
    });
}

void Session::registrationAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    const std::optional<std::string> message = p::registrationMessage(items);
    if (message)
        m_view.showMessage(*message);
    ended(p::Answer::Registration, message == p::kRegistrationSuccess);
}

void Session::requestFreeId()
{
    guarded([&] {
        m_view.setBusy(true);
        ArmaTimeout(true, 5);
        EnviaFrame("003B0000");
    });
}

void Session::freeIdAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    const std::optional<std::string> id = p::freeIdText(items);
    if (!id) {
        m_view.showMessage(std::string(p::kBiometryFull));
        ended(p::Answer::FreeId, false);
        return;
    }
    m_view.setCounterText(*id);
    ended(p::Answer::FreeId, true);
}

// --- Fingerprint linking -------------------------------------------------------------------

void Session::linkFingerprints(const std::string& idText)
{
    guarded([&] {
        m_view.setDigitalMessage(std::string(p::kNoValue));
        m_captureTimer.stop();
        DigitalHex = {};
        const std::string padded = p::padLeft(idText, 4);
        m_view.setCounterText(padded);
        // The two ID bytes hold 1 to 65535; anything else, or no number, is no ID.
        std::uint64_t id = 0;
        if (!p::readDecimal(padded, id) || id == 0 || id > 0xFFFF) {
            m_view.showMessage(std::string(kInvalidId));
            ended(p::Answer::Capture, false);
            return;
        }
        // Captures that could never be compared are not taken at all.
        if (!m_matcher.available()) {
            m_view.showMessage(matcher::kUnavailable);
            ended(p::Answer::Capture, false);
            return;
        }
        m_view.setBusy(true);
        IdDigital = p::toHex(static_cast<std::uint32_t>(id), 4);
        DedoAtual = 1;
        CapturaAtual = 1;
        requestCapture("Coloque Dedo 1 na Bio. Mestre...");
    });
}

void Session::requestCapture(const char* prompt)
{
    m_view.setDigitalMessage(prompt);
    m_captureTimer.start(milliseconds(10000));
    EnviaFrame("0039");
}

void Session::captureAnswer(const p::ByteItems& items)
{
    m_captureTimer.stop();
    const p::CaptureAnswer capture = p::captureAnswer(items);
    if (capture.registeredId) {
        endCapture(p::alreadyRegisteredText(*capture.registeredId));
        return;
    }

    DigitalHex[static_cast<std::size_t>(DedoAtual - 1)] += p::toFrameText(capture.templateBytes);
    matcher::Capture& bytes = DigitalBytes[static_cast<std::size_t>(CapturaAtual - 1)];
    std::copy(capture.templateBytes.begin(), capture.templateBytes.end(), bytes.begin());

    if (CapturaAtual == 1) {
        CapturaAtual = 2;
        requestCapture(DedoAtual == 1 ? "Confirme Dedo 1 na Bio. Mestre..."
                                      : "Confirme Dedo 2 na Bio. Mestre...");
        return;
    }
    if (!capturesMatch()) {
        endCapture(std::string(kFingersIncompatible));
        return;
    }
    if (DedoAtual == 1) {
        DedoAtual = 2;
        CapturaAtual = 1;
        requestCapture("Coloque Dedo 2 na Bio. Mestre...");
        return;
    }
    m_view.setDigitalMessage(std::string(kLinking));
    ArmaTimeout(true, 10);
    EnviaFrame("004A" + IdDigital + "02A4" + DigitalHex[0] + DigitalHex[1]);
}

bool Session::capturesMatch()
{
    return m_matcher.AvzMatch(DigitalBytes[0], DigitalBytes[1], matcher::kSecurityLevel,
                              matcher::kThreshold) == 0;
}

void Session::endCapture(const std::string& message)
{
    m_view.setBusy(false);
    m_view.setDigitalMessage(message);
    ended(p::Answer::Capture, false);
}

void Session::linkAnswer(const p::ByteItems& items)
{
    ArmaTimeout(false, 1);
    m_view.setBusy(false);
    m_view.setDigitalMessage(std::string(p::kNoValue));
    const std::optional<std::string> message = p::linkMessage(items);
    if (message)
        m_view.showMessage(*message);
    ended(p::Answer::LinkResult, message == p::kLinkSuccess);
}

// --- Helpers -------------------------------------------------------------------------------

void Session::ended(std::optional<p::Answer> answer, bool success)
{
    m_view.exchangeEnded(Outcome{answer, success});
}

} // namespace brevast::connection
