#pragma once

#include "matcher/matcher.h"
#include "ports.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The session with one central: the connection, the sending of frames, the dispatch of what
// comes back, the one response timeout shared by every command, and the command exchanges.
// Requests arrive as calls with values; results leave through the View. It never reads a
// widget and never waits: every outcome arrives later as a call from a port.
namespace brevast::connection {

inline constexpr std::string_view kNoAnswer = "SEM RESPOSTA do comando!";
inline constexpr std::string_view kConnectionLost = "Conexão perdida!";
inline constexpr std::string_view kInvalidAddress = "Endereço IP inválido!";
inline constexpr std::string_view kInvalidPort = "Porta TCP inválida!";
inline constexpr std::string_view kSocketErrorPrefix = "Erro de Socket. Código: ";
inline constexpr std::string_view kRemoteModeSent =
    "Comando enviado! Verifique o LED INDICADOR DE STATUS dos Receptores!";
inline constexpr std::string_view kReadingFinished = "Leitura finalizada!";
inline constexpr std::string_view kDeleteQuestion =
    "Deseja apagar do Tervane IP o dispositivo selecionado?";
inline constexpr std::string_view kDeleteCaption = "Apagar Dispositivo";
inline constexpr std::string_view kInvalidId = "Campo ID inválido!";
inline constexpr std::string_view kCaptureTimeout = "TIMEOUT captura!";
inline constexpr std::string_view kFingersIncompatible = "Erro! Digitais não compatíveis!";
inline constexpr std::string_view kLinking = "Vinculando Digitais...";

// The relay page's receiver list: "TX (RF)", "TAG Ativo (TA)", "Cartão (CT/CTW)",
// "TAG Passivo (TP/UHF)".
inline constexpr int kRelayReceiverCount = 4;

// A port text that is a whole number from 1 to 65535, or nothing.
std::optional<std::uint16_t> parsePort(std::string_view text);

class Session {
public:
    Session(Link& link, Timer& responseTimer, Timer& captureTimer, Timer& reassemblyTimer,
            const Clock& clock, View& view, matcher::Matcher& matcher);

    // --- The operator's requests ---------------------------------------------------------

    // "Conectar": checks the address and the port, then starts the attempt. Also while an
    // attempt is pending, which starts it over.
    void connectTo(const std::string& ip, const std::string& portText);
    // "Desconectar".
    void disconnect();
    bool isConnected() const { return m_state == State::Connected; }
    // The window closes: nothing more is shown or sent.
    void close();

    void readClock();
    void sendClock();
    // receiverIndex: the relay page's receiver list (0 to 3); canIndex: 0 to 7 for the CAN
    // addresses 1 to 8; relay: 1 to 4.
    void fireRelay(int receiverIndex, int canIndex, int relay, bool generateEvent);
    void remoteMode();
    void updateReceivers();

    // "Ler Dispositivos": the whole device list, one record per request.
    void readDevices();
    // "Apagar Dispositivo" with the selected line's record text, if a line is selected:
    // asks the operator, then asks the central to delete it and, on success, reads the
    // list again.
    void deleteDevice(const std::optional<std::string>& selectedRecord);
    // "Cadastrar" once the form's rules produced the record text.
    void registerDevice(const std::string& recordText);
    // "ID Vago".
    void requestFreeId();
    // "Vincular Digitais" with the text of the ID field.
    void linkFingerprints(const std::string& idText);

    // --- What the ports report ------------------------------------------------------------

    void linkConnected();
    void linkRead(std::span<const std::uint8_t> bytes);
    // A socket error, as the platform's socket error number.
    void linkError(int code);
    // The central ended the connection (after every byte it sent was read).
    void linkClosedByPeer();
    void responseTimerExpired();
    void captureTimerExpired();
    void reassemblyTimerExpired();

    // --- The protocol's named operations ------------------------------------------------

    // Arms (enabled, seconds) or stops (false, 1) the one response timeout.
    void ArmaTimeout(bool enabled, int seconds);
    // Encodes the frame text and hands it to the link in one write. Returns false when the
    // link is not open, so nothing was written. Throws ConversionError for a bad text
    // before anything is written.
    bool EnviaFrame(std::string_view frameText);
    // Dispatches one received frame by the answer table.
    void TrataFrame(std::span<const std::uint8_t> frame);

private:
    enum class State { Disconnected, Connecting, Connected };

    // Runs a request or an event: an error raised inside ends it, is shown with its text,
    // and the session goes on.
    template <class Body> void guarded(Body&& body);
    void ended(std::optional<protocol::Answer> answer, bool success);
    void showDisconnected();
    void dispatchPending(bool flushAll);
    void armReassembly();

    // Answer handlers.
    void clockSetAnswer();
    void clockAnswer(const protocol::ByteItems& items);
    void receiverUpdateAnswer(const protocol::ByteItems& items);
    void deviceCountAnswer(const protocol::ByteItems& items);
    void deviceRecordAnswer(const protocol::ByteItems& items);
    void deletionAnswer(const protocol::ByteItems& items);
    void registrationAnswer(const protocol::ByteItems& items);
    void freeIdAnswer(const protocol::ByteItems& items);
    void captureAnswer(const protocol::ByteItems& items);
    void linkAnswer(const protocol::ByteItems& items);

    void sendDeletion(const std::string& recordText);
    void requestCapture(const char* prompt);
    bool capturesMatch();
    void endCapture(const std::string& message);

    Link& m_link;
    Timer& m_responseTimer;
    Timer& m_captureTimer;
    Timer& m_reassemblyTimer;
    const Clock& m_clock;
    View& m_view;
    matcher::Matcher& m_matcher;

    State m_state = State::Disconnected;
    // A socket error was shown on this connection: its close needs no second message.
    bool m_socketFailed = false;
    protocol::Reassembler m_reassembler;
    protocol::Reassembler::Sink m_dispatch;
    // The texts of the last event report; each report is decoded into the same storage.
    protocol::EventTexts m_event;

    // The device list download.
    int QtdDisp = 0;  // records announced by the last count answer
    int ContDisp = 0; // record answers handled since a count announced any

    // The fingerprint link: the finger (1 or 2) and its capture (1, or 2 to confirm), the
    // target ID as four hex digits, per finger the text of its captures, and per capture of
    // the current finger its template as the comparison takes it.
    int DedoAtual = 1;
    int CapturaAtual = 1;
    std::string IdDigital;
    std::array<std::string, 2> DigitalHex;
    std::array<matcher::Capture, 2> DigitalBytes{};
};

} // namespace brevast::connection
