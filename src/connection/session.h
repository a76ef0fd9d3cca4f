#pragma once

#include "matcher/matcher.h"
#include "ports.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The session with one central: the connection, the sending of frames, the dispatch of what
// comes back, the one response timeout shared by every command, and the command exchanges.
// Requests arrive as calls with values; what the operator sees leaves through the views,
// and how each request ended through its Completion. It never reads a widget and never
// waits: every outcome arrives later as a call from a port.
namespace brevast::connection {

inline constexpr std::string_view kNoAnswer = "SEM RESPOSTA do comando!";
inline constexpr std::string_view kConnectionLost = "Conexão perdida!";
// The link's changes as the trace names them; the failures by their messages.
inline constexpr std::string_view kLinkConnected = "conectado";
inline constexpr std::string_view kLinkDisconnected = "desconectado";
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

// What the operator can ask of the session, one per request method.
enum class Request {
    Connect,
    ReadClock,
    SetClock,
    FireRelay,
    RemoteMode,
    UpdateReceivers,
    ReadDevices,
    DeleteDevice,
    RegisterDevice,
    FreeId,
    LinkFingerprints,
};

// How a request ended.
enum class Status {
    Success,        // done as asked
    Failed,         // the central said no (a failure status, or one without a message), the
                    // finger is registered already, the fingers do not match, no free ID
    NoAnswer,       // no answer in time: "SEM RESPOSTA do comando!", or a capture's timer
    SocketError,    // "Erro de Socket. Código: N"
    ConnectionLost, // "Conexão perdida!"
    Refused,        // turned down before anything was sent: the address, the port, the ID, no
                    // comparison library, no line selected
    Cancelled,      // the operator said no to the question
    NotSent,        // the link was not open, so nothing was written
    Error,          // an error raised while handling it; the message is its text
};

// The device list as a download read it: the count the central announced and the records
// that came (record texts, 78 hex digits), in the central's order.
struct DeviceList {
    int announced = 0;
    std::vector<std::string> records;
};

struct Result {
    Result(Request request = Request::Connect, Status status = Status::Success,
           std::optional<protocol::Answer> answer = std::nullopt, std::string message = {},
           std::string value = {}, std::optional<std::uint8_t> centralStatus = std::nullopt)
        : request(request), status(status), answer(answer), message(std::move(message)),
          value(std::move(value)), centralStatus(centralStatus)
    {}

    Request request = Request::Connect;
    Status status = Status::Success;
    // The answer that ended it, if one did.
    std::optional<protocol::Answer> answer;
    // The text of the message box the window shows for this end; empty where it shows none.
    std::string message;
    // What the request read, where it reads something: the clock's text, the free ID.
    std::string value;
    // The status byte of a status answer ("Dispositivo já existe na memória!" is 0x02).
    std::optional<std::uint8_t> centralStatus;
    // A device-list read: what it read, however it ended.
    DeviceList devices;
};

// Who asks. The operator's requests open the box of their end and, in the window, share the
// wait with every answer. A job's (a backup, a restore and its check: thousands of records)
// tell their end only to the job, which tells the operator once, at its end; and they keep
// to the answers of what they sent, so that a repeated or stray answer cannot pass for one
// of theirs. The link's own news ("Conexão perdida!", socket errors, "SEM RESPOSTA do
// comando!") is shown whoever asked.
enum class Asker { Operator, Job };

// Told how a request ended, once. A request the operator abandons ("Desconectar", closing
// the window) tells nothing.
using Completion = std::function<void(const Result&)>;
// Told of a download as it goes: after the count, and after each record.
using Downloading = std::function<void(const DeviceList& sofar)>;

class Session {
public:
    Session(Link& link, Timer& responseTimer, Timer& captureTimer, Timer& reassemblyTimer,
            const Clock& clock, matcher::Matcher& matcher, const Views& views);

    // Handles only the answer the last request sent waits for: any other answer is dropped,
    // so it neither ends that request's wait nor sends anything, and a session that sent
    // nothing acts on no answer at all. Reports the central sends unasked (events, presented
    // devices) are handled as ever. Off (the window's way, where every answer is handled and
    // the first one ends the shared wait) until turned on (the CLI's). A job's requests
    // keep to their own answers either way, and so does the rest of the read that ended
    // one of their exchanges.
    //
    // The protocol names no request in its answers, but order does: an answer cut from
    // bytes read before its request was handed to the link (a copy of an earlier answer, in
    // the same read as its original or held back with it) cannot be that request's answer.
    void setOwnAnswersOnly(bool on) { m_ownAnswersOnly = on; }

    // --- The operator's requests ---------------------------------------------------------
    //
    // Each takes an optional Completion, told how it ended. The window passes none and shows
    // what the views show; the CLI decides its outcome from the Result. An answer that no
    // request waits for is handled as every answer is, and completes nothing.

    // "Conectar": checks the address and the port, then starts the attempt. Also while an
    // attempt is pending, which starts it over. `ended` hears of the connection once, when
    // it ends in a failure: the attempt refused or failed, or, once connected, "Conexão
    // perdida!" or a socket error. That the connection is made, the ConnectionView shows.
    void connectTo(const std::string& ip, const std::string& portText, Completion ended = {});
    // "Desconectar".
    void disconnect();
    bool isConnected() const { return m_state == State::Connected; }
    // The window closes: nothing more is shown or sent.
    void close();

    void readClock(Completion done = {});
    void sendClock(Completion done = {});
    // receiverIndex: the relay page's receiver list (0 to 3); canIndex: 0 to 7 for the CAN
    // addresses 1 to 8; relay: 1 to 4. Done once handed to the link.
    void fireRelay(int receiverIndex, int canIndex, int relay, bool generateEvent,
                   Completion done = {});
    void remoteMode(Completion done = {});
    void updateReceivers(Completion done = {});

    // "Ler Dispositivos": the whole device list, one record per request. The result holds
    // what was read; `downloading` hears of the count and of each record as they come.
    void readDevices(Completion done = {}, Asker asker = Asker::Operator,
                     Downloading downloading = {});
    // "Apagar Dispositivo" with the selected line's record text, if a line is selected:
    // asks the operator, then asks the central to delete it and, on success, reads the list
    // again once the operator has closed the box. `done` hears of the deletion, then of
    // that reading.
    void deleteDevice(const std::optional<std::string>& selectedRecord, Completion done = {});
    // "Cadastrar" once the form's rules produced the record text.
    void registerDevice(const std::string& recordText, Completion done = {},
                        Asker asker = Asker::Operator);
    // "ID Vago".
    void requestFreeId(Completion done = {});
    // "Vincular Digitais" with the text of the ID field.
    void linkFingerprints(const std::string& idText, Completion done = {});

    // --- What the ports report ------------------------------------------------------------

    void linkConnected();
    void linkRead(std::span<const std::uint8_t> bytes);
    // A socket error, as the platform's socket error number.
    void linkError(int code);
    // The connection is gone: the central closed it, or the link found it dead. Every byte
    // read before was handed over first.
    void linkLost();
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
    // Dispatches one received frame by the command table: `row` is its dispatch row
    // (protocol::dispatchRow), found once per frame for the trace and the dispatch.
    void TrataFrame(std::span<const std::uint8_t> frame, const protocol::CommandRow* row);

private:
    enum class State { Disconnected, Connecting, Connected };

    struct Waiting {
        Request request;
        Completion done;
        Asker asker = Asker::Operator;
        Downloading downloading;
    };

    // The answer the last request sent waits for, and how many reads came before it was
    // handed to the link.
    struct Awaited {
        protocol::Answer answer;
        std::uint64_t afterRead = 0;
    };

    // Runs a request: it waits for its end from here on; an error raised inside ends it, is
    // shown with its text, and the session goes on.
    template <class Body>
    void request(Request request, Completion done, Body&& body, Asker asker = Asker::Operator,
                 Downloading downloading = {});
    // Runs a later step of a request that already waits, with the same care.
    template <class Body> void attempt(Request request, Body&& body);
    // Runs what a port reports: an error raised inside is shown, and the session goes on.
    template <class Body> void guarded(Body&& body);
    // The request (the oldest of its kind) has ended; nothing when none waits.
    void complete(Result result);
    Completion takeWaiting(Request request);
    // Ends every waiting request that `picks` chooses, the oldest first.
    template <class Picks> void endWaiting(Status status, const std::string& message, Picks picks);
    // Shows the box, if there is a text and the request wants it, and ends the request.
    void conclude(Result result);
    // The oldest waiting request of this kind, if any.
    Waiting* oldestWaiting(Request request);
    // The frame's answer is the one the last request sent waits for: of its kind, and cut
    // from bytes read after that request was handed to the link.
    bool isAwaited(protocol::Answer answer) const;
    // The answer awaited is a job's: answers that are not it are dropped, not handled.
    bool jobAwaits();

    // Sends the command's request, its fields after the table's part.
    bool send(protocol::Command command, std::string_view fields = {});
    // Arms the response timeout for the command's exchange.
    void await(protocol::Command command);

    void showDisconnected();
    // Tells whoever waits for the download how far it came.
    void tellDownload();
    // At the connection's end: what waits in the reassembler is given up.
    void giveUpWaiting();
    // Tells the trace, if anybody listens.
    void traceFrame(TraceEvent::Kind kind, std::span<const std::uint8_t> bytes,
                    const protocol::CommandRow* row);
    void traceGivenUp(std::span<const std::uint8_t> bytes, protocol::Reassembler::GiveUp reason);
    void traceLink(std::string_view change);
    // The link's own write or read, whole, for a capture.
    void traceRaw(TraceEvent::Kind kind, std::span<const std::uint8_t> bytes);
    void dispatchPending(bool flushAll);
    void armReassembly();

    // Answer handlers.
    void clockSetAnswer(const protocol::StatusReply& reply);
    void clockAnswer(const protocol::ClockReply& clock);
    void receiverUpdateAnswer(const protocol::StatusReply& reply);
    void deviceCountAnswer(const protocol::DeviceCountReply& reply);
    void deviceRecordAnswer(const protocol::RecordReply& record);
    void deletionAnswer(const protocol::StatusReply& reply);
    void registrationAnswer(const protocol::StatusReply& reply);
    void freeIdAnswer(const protocol::FreeIdReply& reply);
    void captureAnswer(const protocol::CaptureAnswer& capture);
    void linkAnswer(const protocol::StatusReply& reply);

    void sendDeletion(const std::string& recordText);
    void requestCapture(const char* prompt);
    bool capturesMatch();
    void endCapture(Status status, const std::string& message);

    Link& m_link;
    Timer& m_responseTimer;
    Timer& m_captureTimer;
    Timer& m_reassemblyTimer;
    const Clock& m_clock;
    matcher::Matcher& m_matcher;
    ConnectionView& m_look;
    MessageView& m_messages;
    EventView& m_events;
    DeviceListView& m_devices;
    RegistrationView& m_form;
    FingerprintView& m_fingerprint;
    TraceView* m_trace;

    // The requests that wait for their end, oldest first, and the connection's listener.
    std::vector<Waiting> m_waiting;
    Completion m_connectionEnded;

    State m_state = State::Disconnected;
    // A socket error was shown on this connection: its close needs no second message.
    bool m_socketFailed = false;
    bool m_ownAnswersOnly = false;
    // Reads handed over by the link since the session began, and the last read that held an
    // answer to a job's request: the rest of that read is the job's exchange too.
    std::uint64_t m_reads = 0;
    std::uint64_t m_jobRead = 0;
    std::optional<Awaited> m_awaited;
    // The connection's ends, read from the link once it connected (for the trace).
    Endpoints m_endpoints;
    protocol::Reassembler m_reassembler;
    protocol::Reassembler::Sink m_dispatch;

    // Deletions sent on this connection whose answer has not come. Only such an answer is
    // followed by a box that reads the list again: a success nobody asked for, or a copy of
    // one, is a plain box, merged and bounded with the rest, and starts nothing.
    int m_deletionsUnanswered = 0;

    // The device list download.
    int QtdDisp = 0;  // records announced by the last count answer
    int ContDisp = 0; // record answers handled since a count announced any
    DeviceList m_download;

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
