/*
 * Runs the operator's requests against the central over one link and reports how they end. A
 * request enters its completion in m_waiting, arms a timer and sends a frame; the bytes that come
 * back go through the reassembler to TrataFrame(), which picks a handler by the frame's command
 * row. The handler stops the timer, updates the views and ends the oldest waiting request of its
 * kind. m_awaited and m_reads tie an answer to the request sent before it. Link events, timers and
 * frames run under guarded(), so an exception becomes a message. Timers and views are settled
 * before a completion runs, because it may start the next request.
 */
#include "session.h"

#include "protocol/conversions.h"
#include "protocol/ip_address.h"
#include "protocol/records.h"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>

namespace brevast::connection {

namespace p = protocol;
using p::Command;
using std::chrono::milliseconds;

namespace {

// Receiver type bytes of the relay page's list. The passive tag receiver is type 6, as the
// event reports and the registration page name it.
constexpr std::array<std::uint32_t, kRelayReceiverCount> kRelayReceiverTypes = {0x01, 0x02, 0x03,
                                                                                0x06};

// The remainder keeps the last two digits, so the year 2025 goes out as 25.
std::string twoDigits(int value)
{
    return p::toDecimal(value % 100, 2);
}

// Where a session has no listener, what it reports goes here.
class Nobody final : public EveryView {
public:
    void setConnected(bool) override {}
    // The callbacks of these two are dropped uncalled: without a messages listener a deletion is
    // never confirmed, so it is never sent.
    void showMessage(const std::string&, std::function<void()>) override {}
    void confirm(const std::string&, const std::string&, std::function<void(bool)>) override {}
    void setBusy(bool) override {}
    void showEvent(const p::EventTexts&, std::span<const std::uint8_t>) override {}
    void clearDevices() override {}
    void showDeviceCount(int) override {}
    void appendDevice(const std::string&) override {}
    void presentDevice(const p::PresentedDevice&) override {}
    void setCounterText(const std::string&) override {}
    void setDigitalMessage(const std::string&) override {}
};

// Built on first use and shared by all sessions, which works because it keeps no state.
Nobody& nobody()
{
    static Nobody listener;
    return listener;
}

// Lets the session call its views without testing for null. The trace is the exception: it stays a
// pointer that is tested, so that an untraced session skips the work of building events.
template <class View> View& orNobody(View* view)
{
    return view ? *view : static_cast<View&>(nobody());
}

// A status answer as the end of its request.
Result statusResult(Request request, p::Answer answer, const p::StatusReply& reply)
{
    // A reply without a message becomes an empty string, which conclude() takes as nothing to
    // show.
    return {request, reply.success ? Status::Success : Status::Failed,
            answer,  reply.message.value_or(std::string()),
            {},      reply.status};
}

// The choice given to endWaiting() when the link itself has ended: no request is spared, Connect
// included.
bool everyRequest(Request)
{
    return true;
}

// The answer a request waits for. The record prompt has no command byte of its own: its
// answer is the next record of command 70.
std::optional<p::Answer> answerTo(Command command)
{
    return p::commandRow(command == Command::NextRecord ? Command::ReadRecords : command).answer;
}

// Frames the central sends unasked: no request waits for them.
bool isReport(p::Answer answer)
{
    return answer == p::Answer::EventReport || answer == p::Answer::PresentedDevice42 ||
           answer == p::Answer::PresentedDevice46;
}

// The request an answer ends or carries on; none for a report.
std::optional<Request> requestOf(p::Answer answer)
{
    // Two requests have more than one answer: a reading gets a count and then records, a linking
    // gets captures and then its result. Both answers lead to the same waiting entry.
    switch (answer) {
    case p::Answer::DeviceCount:
    case p::Answer::DeviceRecord:
        return Request::ReadDevices;
    case p::Answer::ClockSet:
        return Request::SetClock;
    case p::Answer::Clock:
        return Request::ReadClock;
    case p::Answer::ReceiverUpdate:
        return Request::UpdateReceivers;
    case p::Answer::Capture:
    case p::Answer::LinkResult:
        return Request::LinkFingerprints;
    case p::Answer::FreeId:
        return Request::FreeId;
    case p::Answer::Registration:
        return Request::RegisterDevice;
    case p::Answer::Deletion:
        return Request::DeleteDevice;
    case p::Answer::EventReport:
    case p::Answer::PresentedDevice42:
    case p::Answer::PresentedDevice46:
        break;
    }
    return std::nullopt;
}

} // namespace

// Gives no port for text that is not a number or lies outside 1 to 65535, so "0" and "65536" are
// refused. The range is checked on the 64-bit value, since after the cast 65537 would look like
// port 1.
std::optional<std::uint16_t> parsePort(std::string_view text)
{
    std::uint64_t value = 0;
    if (!p::readDecimal(text, value) || value < 1 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

Session::Session(Link& link, Timer& responseTimer, Timer& captureTimer, Timer& reassemblyTimer,
                 const Clock& clock, matcher::Matcher& matcher, const Views& views)
    : m_link(link), m_responseTimer(responseTimer), m_captureTimer(captureTimer),
      m_reassemblyTimer(reassemblyTimer), m_clock(clock), m_matcher(matcher),
      m_look(orNobody(views.connection)), m_messages(orNobody(views.messages)),
      m_events(orNobody(views.events)), m_devices(orNobody(views.devices)),
      m_form(orNobody(views.registration)), m_fingerprint(orNobody(views.fingerprint)),
      m_trace(views.trace), m_dispatch([this](std::span<const std::uint8_t> frame) {
          // Each frame is traced before it is handled, so the trace shows it ahead of whatever its
          // handler sends, and a frame without a known row is traced too.
          const p::CommandRow* row = p::dispatchRow(frame);
          traceFrame(TraceEvent::Kind::Received, frame, row);
          TrataFrame(frame, row);
      })
{
    // The callback is set only when there is a trace, which is why traceGivenUp() uses m_trace
    // without testing it.
    if (m_trace)
        m_reassembler.onGivenUp(
            [this](std::span<const std::uint8_t> bytes, p::Reassembler::GiveUp reason) {
                traceGivenUp(bytes, reason);
            });
}

// --- The trace -------------------------------------------------------------------------------

void Session::traceFrame(TraceEvent::Kind kind, std::span<const std::uint8_t> bytes,
                         const p::CommandRow* row)
{
    // Tested before the clock is read, so that without a trace a frame costs next to nothing here.
    if (!m_trace)
        return;
    TraceEvent event;
    event.kind = kind;
    event.time = m_clock.localTime();
    event.bytes = bytes;
    event.row = row;
    m_trace->trace(event);
}

void Session::traceGivenUp(std::span<const std::uint8_t> bytes, p::Reassembler::GiveUp reason)
{
    TraceEvent event;
    event.kind = TraceEvent::Kind::GivenUp;
    event.time = m_clock.localTime();
    event.bytes = bytes;
    event.reason = reason;
    m_trace->trace(event);
}

void Session::traceLink(std::string_view change)
{
    if (!m_trace)
        return;
    TraceEvent event;
    event.kind = TraceEvent::Kind::Link;
    event.time = m_clock.localTime();
    event.utc = m_clock.utcNow();
    event.link = change;
    // The endpoints go only with the connected event, which is recognised by its text.
    // linkConnected() must therefore fill m_endpoints before it traces.
    if (change == kLinkConnected)
        event.endpoints = m_endpoints;
    m_trace->trace(event);
}

// Records bytes as they crossed the link, one event for each read or write, whatever frames they
// hold. Unlike a frame event it carries UTC time and the endpoints.
void Session::traceRaw(TraceEvent::Kind kind, std::span<const std::uint8_t> bytes)
{
    if (!m_trace)
        return;
    TraceEvent event;
    event.kind = kind;
    event.time = m_clock.localTime();
    event.utc = m_clock.utcNow();
    event.bytes = bytes;
    event.endpoints = m_endpoints;
    m_trace->trace(event);
}

// --- Requests and their ends -----------------------------------------------------------------

template <class Body> void Session::guarded(Body&& body)
{
    // Stops an exception from reaching the event loop and shows its text. It ends no waiting
    // request; where one must be told, attempt() is used.
    try {
        body();
    } catch (const std::exception& e) {
        m_messages.showMessage(e.what());
    }
}

template <class Body>
void Session::request(Request kind, Completion done, Body&& body, Asker asker,
                      Downloading downloading)
{
    // Entered before the body runs, because the body may end the request at once, as a refused
    // port does. Without a completion nothing is entered, and the request still runs.
    if (done)
        m_waiting.push_back({kind, std::move(done), asker, std::move(downloading)});
    attempt(kind, body);
}

// Unlike guarded(), a failure here also ends the request with Status::Error, so that its
// completion is not left waiting for an answer to something that was not sent. It is separate from
// request() because a deletion resumes here after the operator's confirmation.
template <class Body> void Session::attempt(Request kind, Body&& body)
{
    try {
        body();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        m_messages.showMessage(text);
        complete({kind, Status::Error, std::nullopt, text, {}});
    }
}

// Entries are added at the back, so the first match is the oldest: with two clock readings
// waiting, the first answer ends the first one. Returns an empty completion when none waits.
Completion Session::takeWaiting(Request kind)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [kind](const Waiting& w) { return w.request == kind; });
    if (it == m_waiting.end())
        return {};
    Completion done = std::move(it->done);
    m_waiting.erase(it);
    return done;
}

void Session::complete(Result result)
{
    // Taken off the list before it runs: what it does may start another request.
    if (const Completion done = takeWaiting(result.request))
        done(result);
}

void Session::conclude(Result result)
{
    // Looked up before complete() takes the entry away. A job's message is not shown, but it still
    // reaches the job inside the result.
    const Waiting* waiting = oldestWaiting(result.request);
    const bool quiet = waiting && waiting->asker == Asker::Job;
    if (!result.message.empty() && !quiet)
        m_messages.showMessage(result.message);
    complete(std::move(result));
}

// The pointer leads into m_waiting, so it holds only until an entry is added or removed.
Session::Waiting* Session::oldestWaiting(Request kind)
{
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [kind](const Waiting& w) { return w.request == kind; });
    return it == m_waiting.end() ? nullptr : &*it;
}

// Ends all waiting requests that picks() chooses, oldest first, with the same status and message.
// The others keep their order.
template <class Picks>
void Session::endWaiting(Status status, const std::string& message, Picks picks)
{
    std::vector<Waiting> ended;
    std::vector<Waiting> still;
    for (Waiting& w : m_waiting)
        (picks(w.request) ? ended : still).push_back(std::move(w));
    // Off the list before any is told: what one does may start another request.
    m_waiting = std::move(still);
    for (const Waiting& w : ended) {
        Result result{w.request, status, std::nullopt, message, {}};
        // A reading cut short still hands over the records that arrived. They are copied, so
        // several waiting readings each get them.
        if (w.request == Request::ReadDevices)
            result.devices = m_download;
        w.done(result);
    }
}

// --- Connection ----------------------------------------------------------------------------

void Session::connectTo(const std::string& ip, const std::string& portText, Completion ended)
{
    // An attempt that starts over leaves the earlier one's listener behind.
    std::erase_if(m_waiting, [](const Waiting& w) { return w.request == Request::Connect; });
    request(Request::Connect, std::move(ended), [&] {
        // Closed before the address is checked, so a refused address or port also leaves the
        // session disconnected.
        m_link.close();
        m_state = State::Disconnected;
        if (p::IPInvalido(ip)) {
            conclude({Request::Connect,
                      Status::Refused,
                      std::nullopt,
                      std::string(kInvalidAddress),
                      {}});
            return;
        }
        const std::optional<std::uint16_t> port = parsePort(portText);
        if (!port) {
            conclude(
                {Request::Connect, Status::Refused, std::nullopt, std::string(kInvalidPort), {}});
            return;
        }
        m_messages.setBusy(true);
        // Drops the start of a frame left from the earlier connection, which must not be joined to
        // the first bytes of the new one.
        giveUpWaiting();
        // The awaited answer and the unanswered deletions belong to the closed connection. Kept,
        // they would let a frame on the new one pass for an answer to an old request.
        m_awaited.reset();
        m_deletionsUnanswered = 0;
        // State and flag are set before open(), so whatever the link reports about the attempt
        // finds them in place: linkError() tells a failed attempt from a broken connection by this
        // state.
        m_state = State::Connecting;
        m_socketFailed = false;
        m_link.open(ip, *port);
    });
}

void Session::disconnect()
{
    guarded([&] {
        // Comes first so that bytes given up are traced ahead of the link's end.
        giveUpWaiting();
        // Tested so that disconnecting twice does not trace a second end.
        if (m_state != State::Disconnected)
            traceLink(kLinkDisconnected);
        ArmaTimeout(false, 1);
        m_messages.setBusy(false);
        m_link.close();
        // Cleared without running the completions: those who wait hear nothing of a disconnect
        // asked for here, unlike after linkError() or linkLost().
        m_waiting.clear();
        showDisconnected();
    });
}

void Session::close()
{
    guarded([&] {
        giveUpWaiting();
        if (m_state != State::Disconnected)
            traceLink(kLinkDisconnected);
        ArmaTimeout(false, 1);
        m_messages.setBusy(false);
        m_link.close();
        m_waiting.clear();
        // Set directly instead of through showDisconnected(): this is the one difference from
        // disconnect(), and it means the connection view is not called.
        m_state = State::Disconnected;
    });
}

void Session::linkConnected()
{
    guarded([&] {
        m_endpoints = m_link.endpoints();
        traceLink(kLinkConnected);
        // The Connect request is not completed here. Its entry stays in m_waiting for as long as
        // the connection lasts, and its completion tells how the connection ended.
        m_state = State::Connected;
        m_look.setConnected(true);
        m_messages.setBusy(false);
    });
}

void Session::linkError(int code)
{
    guarded([&] {
        const std::string message = std::string(kSocketErrorPrefix) + std::to_string(code);
        traceLink(message);
        ArmaTimeout(false, 1);
        m_messages.setBusy(false);
        // Taken before the state changes below, since the rest of the method depends on what the
        // state was when the error came.
        const bool wasConnected = m_state == State::Connected;
        // The view needs no call in this case: it is told of a connection only in linkConnected(),
        // which this attempt did not reach.
        if (m_state == State::Connecting)
            m_state = State::Disconnected;
        // Remembered for linkLost(), which may follow: it then traces a plain end and shows no
        // second message. A failed attempt leaves the flag false.
        m_socketFailed = wasConnected;
        // After the error the link may be gone: the disconnected look follows, and the one
        // message below is all the operator needs to read.
        if (wasConnected && !m_link.isOpen())
            showDisconnected();
        m_messages.showMessage(message);
        endWaiting(Status::SocketError, message, everyRequest);
    });
}

void Session::linkLost()
{
    guarded([&] {
        // What was read before the close is handled before it.
        dispatchPending(true);
        // Tested after the pending frames, because a completion run by one of them may have
        // disconnected already. An attempt that never connected also stops here.
        if (m_state != State::Connected)
            return;
        // After a socket error said it, the close is the link's end, not news of a loss.
        traceLink(m_socketFailed ? kLinkDisconnected : kConnectionLost);
        ArmaTimeout(false, 1);
        m_messages.setBusy(false);
        m_link.close();
        showDisconnected();
        // A socket error said it already, and ended what waited.
        if (m_socketFailed)
            return;
        const std::string message(kConnectionLost);
        m_messages.showMessage(message);
        // Comes last because a completion may connect again at once. Were showDisconnected() to
        // run after it, the new attempt's Connecting state would be overwritten.
        endWaiting(Status::ConnectionLost, message, everyRequest);
    });
}

void Session::giveUpWaiting()
{
    // The start of a frame that waits when the connection ends can never be completed; it is
    // traced as given up, so that every byte received is in a frame or given up.
    m_reassembler.end();
    m_reassemblyTimer.stop();
}

void Session::showDisconnected()
{
    m_state = State::Disconnected;
    m_look.setConnected(false);
}

// --- Sending and the response timeout ----------------------------------------------------

void Session::ArmaTimeout(bool enabled, int seconds)
{
    // One timer serves all requests, so arming it replaces the limit set before. With enabled
    // false the seconds are not used, and callers pass 1.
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
    // Traced before the write, so the trace holds a request ahead of its answer. The same bytes go
    // in twice, as a frame with its command row and as raw output.
    traceFrame(TraceEvent::Kind::Sent, bytes, p::requestRow(bytes));
    traceRaw(TraceEvent::Kind::RawWritten, bytes);
    m_link.write(bytes);
    return true;
}

bool Session::send(Command command, std::string_view fields)
{
    // Notes which read the request followed. If it is sent while m_reads is 7, only a frame from
    // read 8 or later can be its answer. A command without an answer leaves the earlier awaited
    // one standing.
    if (const std::optional<p::Answer> answer = answerTo(command))
        m_awaited = Awaited{*answer, m_reads};
    return EnviaFrame(p::requestText(command, fields));
}

void Session::await(Command command)
{
    // The limit comes from the command's own row, in seconds: a row with 5 starts the timer with
    // 5000 ms.
    ArmaTimeout(true, static_cast<int>(p::commandRow(command).timeout.count()));
}

void Session::responseTimerExpired()
{
    guarded([&] {
        m_responseTimer.stop();
        m_messages.setBusy(false);
        const std::string message(kNoAnswer);
        // m_awaited stays set, so an answer that comes late is still handled and shown unless
        // another request has replaced it; by then no completion waits for it.
        m_messages.showMessage(message);
        // The connection and a capture in progress do not wait on this timer.
        endWaiting(Status::NoAnswer, message, [this](Request r) {
            return r != Request::Connect &&
                   !(r == Request::LinkFingerprints && m_captureTimer.isActive());
        });
    });
}

void Session::captureTimerExpired()
{
    guarded([&] {
        // An active capture timer is the mark that a capture is under way. Once it is stopped,
        // TrataFrame() drops a capture answer that comes too late.
        m_captureTimer.stop();
        endCapture(Status::NoAnswer, std::string(kCaptureTimeout));
    });
}

// --- Receiving -----------------------------------------------------------------------------

void Session::linkRead(std::span<const std::uint8_t> bytes)
{
    guarded([&] {
        // Counted before the bytes are pushed, because push() may dispatch frames at once and
        // isAwaited() must see them as part of this read.
        ++m_reads;
        traceRaw(TraceEvent::Kind::RawRead, bytes);
        m_reassembler.push(bytes, m_clock.steadyNow(), m_dispatch);
        armReassembly();
    });
}

void Session::reassemblyTimerExpired()
{
    guarded([&] {
        // The limit counts from the bytes' arrival: bytes that came in time but wait unread
        // (the program was busy, or stopped) are read first, and may complete what waits.
        if (m_link.hasUnreadBytes()) {
            // A zero interval goes back to the event loop, where the link can deliver the unread
            // bytes, and then asks again. Waiting in place would keep them from being read.
            m_reassemblyTimer.start(milliseconds(0));
            return;
        }
        dispatchPending(false);
        armReassembly();
    });
}

void Session::dispatchPending(bool flushAll)
{
    // No deadline means that no bytes are waiting to become a frame, so there is nothing to judge.
    const std::optional<milliseconds> deadline = m_reassembler.deadline();
    if (!deadline)
        return;
    // At the close no more bytes can come, so whatever waits is judged at once.
    const milliseconds now =
        flushAll ? std::max(*deadline, m_clock.steadyNow()) : m_clock.steadyNow();
    // With a deadline of 1500 ms and the clock at 1200, a flush passes 1500, so the limit counts
    // as reached; without one 1200 is passed and the bytes go on waiting.
    m_reassembler.expire(now, m_dispatch);
}

void Session::armReassembly()
{
    const std::optional<milliseconds> deadline = m_reassembler.deadline();
    if (!deadline) {
        m_reassemblyTimer.stop();
        return;
    }
    // The timer gets what is left of the limit: a deadline of 1500 at 1200 gives 300 ms. At 1520
    // the difference is -20 and is raised to 0, so the expiry comes on the next turn.
    m_reassemblyTimer.start(std::max(milliseconds(0), *deadline - m_clock.steadyNow()));
}

bool Session::isAwaited(p::Answer answer) const
{
    // A frame is cut from the bytes of the latest read: bytes that were read before the
    // request was sent, or are left over from such a read, are never its answer.
    return m_awaited && m_awaited->answer == answer && m_reads > m_awaited->afterRead;
}

bool Session::jobAwaits()
{
    if (!m_awaited)
        return false;
    // Goes from the awaited answer to its request and then to whoever asked first for it. When a
    // job did, TrataFrame() accepts no answer but the one awaited.
    const std::optional<Request> asked = requestOf(m_awaited->answer);
    const Waiting* waiting = asked ? oldestWaiting(*asked) : nullptr;
    return waiting && waiting->asker == Asker::Job;
}

void Session::TrataFrame(std::span<const std::uint8_t> frame, const p::CommandRow* row)
{
    // One frame's handler failing must not cost the frames behind it.
    guarded([&] {
        const std::optional<p::ByteItems> items = p::ByteItems::from(frame);
        // A frame with no known row or without readable items goes no further than the trace.
        if (!row || !items)
            return;
        // A capture answer counts only while a capture waits.
        if (row->answer == p::Answer::Capture && !m_captureTimer.isActive())
            return;
        if (!isReport(*row->answer)) {
            // Asked before m_awaited is reset below, since jobAwaits() reads it.
            const bool job = jobAwaits();
            if (isAwaited(*row->answer)) {
                // An answer is used up by the frame that matches it, so a repeat of that frame
                // counts as unasked.
                m_awaited.reset();
                // What follows in the same read came before whatever the job sends next.
                if (job)
                    m_jobRead = m_reads;
            } else if (m_ownAnswersOnly || job || m_reads == m_jobRead) {
                return;
            }
        }
        // Each case below takes out the type its row's decode must produce. A mismatch throws, and
        // guarded() turns that into a message without losing the frames behind.
        const p::Decoded decoded = row->decode(*items);
        switch (*row->answer) {
        case p::Answer::EventReport:
            m_events.showEvent(std::get<p::EventTexts>(decoded), frame);
            break;
        case p::Answer::ClockSet:
            clockSetAnswer(std::get<p::StatusReply>(decoded));
            break;
        case p::Answer::Clock:
            clockAnswer(std::get<p::ClockReply>(decoded));
            break;
        case p::Answer::ReceiverUpdate:
            receiverUpdateAnswer(std::get<p::StatusReply>(decoded));
            break;
        case p::Answer::DeviceCount:
            deviceCountAnswer(std::get<p::DeviceCountReply>(decoded));
            break;
        case p::Answer::PresentedDevice42:
        case p::Answer::PresentedDevice46:
            if (const auto& device = std::get<p::PresentedReply>(decoded).device)
                m_form.presentDevice(*device);
            break;
        case p::Answer::Capture:
            captureAnswer(std::get<p::CaptureAnswer>(decoded));
            break;
        case p::Answer::FreeId:
            freeIdAnswer(std::get<p::FreeIdReply>(decoded));
            break;
        case p::Answer::Registration:
            registrationAnswer(std::get<p::StatusReply>(decoded));
            break;
        case p::Answer::Deletion:
            deletionAnswer(std::get<p::StatusReply>(decoded));
            break;
        case p::Answer::DeviceRecord:
            deviceRecordAnswer(std::get<p::RecordReply>(decoded));
            break;
        case p::Answer::LinkResult:
            linkAnswer(std::get<p::StatusReply>(decoded));
            break;
        }
    });
}

// --- Clock, outputs and receivers ----------------------------------------------------------

void Session::readClock(Completion done)
{
    request(Request::ReadClock, std::move(done), [&] {
        m_messages.setBusy(true);
        // Armed before sending and whether or not the frame goes out: on a closed link send() does
        // nothing, and this timer is what ends the request. The other requests that await an
        // answer follow the same order.
        await(Command::ReadClock);
        send(Command::ReadClock);
    });
}

void Session::sendClock(Completion done)
{
    request(Request::SetClock, std::move(done), [&] {
        m_messages.setBusy(true);
        // One reading for all six fields, so they cannot straddle a second or a midnight.
        const LocalTime t = m_clock.localTime();
        // 7 March 2025, 14:05:09 is sent as 070325140509.
        const std::string fields = twoDigits(t.day) + twoDigits(t.month) + twoDigits(t.year) +
                                   twoDigits(t.hour) + twoDigits(t.minute) + twoDigits(t.second);
        await(Command::SetClock);
        send(Command::SetClock, fields);
    });
}

void Session::fireRelay(int receiverIndex, int canIndex, int relay, bool generateEvent,
                        Completion done)
{
    request(Request::FireRelay, std::move(done), [&] {
        // The throw is caught by attempt(), which shows the text and ends the request with
        // Status::Error before anything is sent.
        if (receiverIndex < 0 || receiverIndex >= kRelayReceiverCount || canIndex < 0 ||
            canIndex > 7 || relay < 1 || relay > 4)
            throw std::invalid_argument("Receptor, endereço CAN ou relé inválido!");
        // Each value takes two hex digits: receiver index 3 is type 06, so with CAN index 5, relay
        // 2 and an event the fields are 06050201.
        const std::string fields =
            p::toHex(kRelayReceiverTypes[static_cast<std::size_t>(receiverIndex)], 2) +
            p::toHex(static_cast<std::uint32_t>(canIndex), 2) +
            p::toHex(static_cast<std::uint32_t>(relay), 2) + p::toHex(generateEvent ? 1 : 0, 2);
        // The request ends as soon as the frame is handed over. Success therefore means that it
        // was sent, not that the relay has moved.
        const bool sent = send(Command::FireRelay, fields);
        complete(
            {Request::FireRelay, sent ? Status::Success : Status::NotSent, std::nullopt, {}, {}});
    });
}

void Session::remoteMode(Completion done)
{
    request(Request::RemoteMode, std::move(done), [&] {
        if (!send(Command::RemoteMode)) {
            // Ended through complete(), so no message appears; only the path that was sent goes
            // through conclude(), which shows one.
            complete({Request::RemoteMode, Status::NotSent, std::nullopt, {}, {}});
            return;
        }
        conclude(
            {Request::RemoteMode, Status::Success, std::nullopt, std::string(kRemoteModeSent), {}});
    });
}

void Session::updateReceivers(Completion done)
{
    request(Request::UpdateReceivers, std::move(done), [&] {
        m_messages.setBusy(true);
        await(Command::UpdateReceivers);
        send(Command::UpdateReceivers);
    });
}

void Session::clockSetAnswer(const p::StatusReply& reply)
{
    // Timer and busy sign are settled before conclude(), because the completion may start another
    // request that sets both again. The other answer handlers keep this order for the same reason.
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    conclude(statusResult(Request::SetClock, p::Answer::ClockSet, reply));
}

void Session::clockAnswer(const p::ClockReply& clock)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    // The text goes in twice, as the message conclude() shows and as the value the caller reads.
    conclude({Request::ReadClock, Status::Success, p::Answer::Clock, clock.text, clock.text});
}

void Session::receiverUpdateAnswer(const p::StatusReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    conclude(statusResult(Request::UpdateReceivers, p::Answer::ReceiverUpdate, reply));
}

// --- Device list and deletion -------------------------------------------------------------

void Session::readDevices(Completion done, Asker asker, Downloading downloading)
{
    request(
        Request::ReadDevices, std::move(done),
        [&] {
            m_messages.setBusy(true);
            // The shown list and the collected records are emptied together, so that a new reading
            // does not mix with what an earlier one left.
            m_devices.clearDevices();
            m_download = {};
            await(Command::DeviceCount);
            send(Command::DeviceCount);
        },
        asker, std::move(downloading));
}

// Reports progress to the oldest waiting reading, if it asked for it. Runs after a count or record
// is stored and before the completion, which takes the download away.
void Session::tellDownload()
{
    if (const Waiting* waiting = oldestWaiting(Request::ReadDevices);
        waiting && waiting->downloading)
        waiting->downloading(m_download);
}

void Session::deviceCountAnswer(const p::DeviceCountReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    QtdDisp = reply.count;
    m_download = {QtdDisp, {}};
    m_download.records.reserve(std::size_t(QtdDisp));
    m_devices.showDeviceCount(QtdDisp);
    tellDownload();
    // An empty list ends here, as there is no record to ask for. The result has no message, so
    // nothing is shown.
    if (QtdDisp == 0) {
        Result result{Request::ReadDevices, Status::Success, p::Answer::DeviceCount, {}, {}};
        result.devices = std::exchange(m_download, {});
        complete(std::move(result));
        return;
    }
    m_messages.setBusy(true);
    ContDisp = 0;
    await(Command::ReadRecords);
    send(Command::ReadRecords);
}

// Stores one record and asks for the next until the announced count is reached. With a count of 3
// the session sends ReadRecords, then NextRecord after records 1 and 2, and EndOfReading after
// record 3.
void Session::deviceRecordAnswer(const p::RecordReply& record)
{
    ArmaTimeout(false, 1);
    m_devices.appendDevice(record.recordText);
    m_download.records.push_back(record.recordText);
    ++ContDisp;
    tellDownload();
    if (ContDisp == QtdDisp) {
        send(Command::EndOfReading);
        m_messages.setBusy(false);
        Result result{Request::ReadDevices,
                      Status::Success,
                      p::Answer::DeviceRecord,
                      std::string(kReadingFinished),
                      {}};
        // Moves the records into the result and leaves m_download empty before the completion
        // runs, which may start a new reading.
        result.devices = std::exchange(m_download, {});
        conclude(std::move(result));
        return;
    }
    // Armed anew for each record, so the limit applies to the gap between two records and not to
    // the whole list.
    await(Command::NextRecord);
    send(Command::NextRecord);
}

void Session::deleteDevice(const std::optional<std::string>& selectedRecord, Completion done)
{
    request(Request::DeleteDevice, std::move(done), [&] {
        if (!selectedRecord) {
            complete({Request::DeleteDevice, Status::Refused, std::nullopt, {}, {}});
            return;
        }
        // Copied because the question may be answered after this call has returned, when the
        // caller's string may be gone.
        const std::string record = *selectedRecord;
        m_messages.confirm(
            std::string(kDeleteQuestion), std::string(kDeleteCaption), [this, record](bool yes) {
                // The answer may come when request() has long returned and its try block with it,
                // so a failure while sending needs an attempt() of its own to end the request.
                attempt(Request::DeleteDevice, [&] {
                    if (yes)
                        sendDeletion(record);
                    else
                        complete({Request::DeleteDevice, Status::Cancelled, std::nullopt, {}, {}});
                });
            });
    });
}

void Session::sendDeletion(const std::string& recordText)
{
    const std::string key = p::deleteKey(recordText);
    await(Command::Delete);
    // Only a deletion that was sent is counted. The count is how deletionAnswer() tells an answer
    // to this session from one that belongs to nobody here.
    if (send(Command::Delete, key))
        ++m_deletionsUnanswered;
}

void Session::deletionAnswer(const p::StatusReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    const Result result = statusResult(Request::DeleteDevice, p::Answer::Deletion, reply);
    if (m_deletionsUnanswered == 0) {
        // Nobody's deletion: news to show, not a request to end nor a list to read.
        if (!result.message.empty())
            m_messages.showMessage(result.message);
        return;
    }
    --m_deletionsUnanswered;
    // After a failed deletion the list has not changed, so it is not read again.
    if (!reply.success) {
        conclude(result);
        return;
    }
    // The list is read again once the operator has read the news, for whoever asked.
    Completion done = takeWaiting(Request::DeleteDevice);
    // The completion is taken out by hand because it is used twice: it hears of the deletion right
    // away, and again with the ReadDevices result once the operator has dismissed the message and
    // the list is read.
    m_messages.showMessage(result.message, [this, done] { readDevices(done); });
    if (done)
        done(result);
}

// --- Registration, free ID -----------------------------------------------------------------

void Session::registerDevice(const std::string& recordText, Completion done, Asker asker)
{
    request(
        Request::RegisterDevice, std::move(done),
        [&] {
            // Checked before the busy sign and the timer are set, so a bad record leaves nothing
            // to undo.
            if (!p::isRecordText(recordText))
                throw p::RecordError("Registro inválido: \"" + recordText + "\"");
            m_messages.setBusy(true);
            await(Command::Register);
            send(Command::Register, recordText);
        },
        asker);
}

void Session::registrationAnswer(const p::StatusReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    conclude(statusResult(Request::RegisterDevice, p::Answer::Registration, reply));
}

void Session::requestFreeId(Completion done)
{
    request(Request::FreeId, std::move(done), [&] {
        m_messages.setBusy(true);
        await(Command::FreeId);
        send(Command::FreeId);
    });
}

void Session::freeIdAnswer(const p::FreeIdReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    // No ID in the reply means there is none left to give, and the operator is told so. With an ID
    // the form shows it and no message is needed.
    if (!reply.id) {
        conclude({Request::FreeId,
                  Status::Failed,
                  p::Answer::FreeId,
                  std::string(p::kBiometryFull),
                  {}});
        return;
    }
    m_form.setCounterText(*reply.id);
    complete({Request::FreeId, Status::Success, p::Answer::FreeId, {}, *reply.id});
}

// --- Fingerprint linking -------------------------------------------------------------------

void Session::linkFingerprints(const std::string& idText, Completion done)
{
    request(Request::LinkFingerprints, std::move(done), [&] {
        m_fingerprint.setDigitalMessage(std::string(p::kNoValue));
        // Abandons a capture still under way from an earlier call; its answer is dropped unless a
        // new capture has started.
        m_captureTimer.stop();
        // Must be emptied, because captureAnswer() appends to these strings and templates of an
        // earlier run would be sent along.
        DigitalHex = {};
        const std::string padded = p::padLeft(idText, 4);
        m_form.setCounterText(padded);
        // The two ID bytes hold 1 to 65535; anything else, or no number, is no ID.
        std::uint64_t id = 0;
        if (!p::readDecimal(padded, id) || id == 0 || id > 0xFFFF) {
            conclude({Request::LinkFingerprints,
                      Status::Refused,
                      std::nullopt,
                      std::string(kInvalidId),
                      {}});
            return;
        }
        // Captures that could never be compared are not taken at all.
        if (!m_matcher.available()) {
            conclude({Request::LinkFingerprints,
                      Status::Refused,
                      std::nullopt,
                      std::string(matcher::kUnavailable),
                      {}});
            return;
        }
        m_messages.setBusy(true);
        // Kept as four hex digits for the final frame: ID 300 becomes 012C.
        IdDigital = p::toHex(static_cast<std::uint32_t>(id), 4);
        // Finger and capture count from 1 and together say which step comes next: finger 1 twice,
        // then finger 2 twice. captureAnswer() moves them on.
        DedoAtual = 1;
        CapturaAtual = 1;
        requestCapture("Coloque Dedo 1 na Bio. Mestre...");
    });
}

// Captures run on their own timer, as they wait for a person's finger. It has to be active before
// an answer arrives, or TrataFrame() would drop that answer.
void Session::requestCapture(const char* prompt)
{
    m_fingerprint.setDigitalMessage(prompt);
    m_captureTimer.start(p::commandRow(Command::Capture).timeout);
    send(Command::Capture);
}

void Session::captureAnswer(const p::CaptureAnswer& capture)
{
    m_captureTimer.stop();
    // The finger already belongs to an ID, so the whole linking ends and the captures taken so far
    // are not used.
    if (capture.registeredId) {
        endCapture(Status::Failed, p::alreadyRegisteredText(*capture.registeredId));
        return;
    }

    // Appends, so after two captures a finger's string holds both templates one after the other.
    // The counters start at 1 and the arrays at 0, hence the subtraction.
    DigitalHex[static_cast<std::size_t>(DedoAtual - 1)] += p::toFrameText(capture.templateBytes);
    // Indexed by capture, not by finger: finger 2 overwrites the bytes of finger 1, which have
    // been compared by then.
    matcher::Capture& bytes = DigitalBytes[static_cast<std::size_t>(CapturaAtual - 1)];
    std::copy(capture.templateBytes.begin(), capture.templateBytes.end(), bytes.begin());

    if (CapturaAtual == 1) {
        CapturaAtual = 2;
        requestCapture(DedoAtual == 1 ? "Confirme Dedo 1 na Bio. Mestre..."
                                      : "Confirme Dedo 2 na Bio. Mestre...");
        return;
    }
    // Reached only after the second capture of a finger, when both byte arrays hold the same
    // finger's attempts.
    const bool match = capturesMatch();
    // A comparison that failed while comparing (its helper program ended) gave no verdict.
    if (!m_matcher.available()) {
        endCapture(Status::Failed, std::string(matcher::kUnavailable));
        return;
    }
    if (!match) {
        endCapture(Status::Failed, std::string(kFingersIncompatible));
        return;
    }
    if (DedoAtual == 1) {
        // Finger 2 starts again with its first capture. Without resetting the capture number its
        // first template would be compared with one of finger 1.
        DedoAtual = 2;
        CapturaAtual = 1;
        requestCapture("Coloque Dedo 2 na Bio. Mestre...");
        return;
    }
    m_fingerprint.setDigitalMessage(std::string(kLinking));
    // With all four captures taken, the response timer takes over from the capture timer to wait
    // for the central's verdict.
    await(Command::LinkFingers);
    // The fields are the ID, the template byte count in four hex digits, both captures of finger 1
    // and then both of finger 2.
    send(Command::LinkFingers,
         IdDigital + p::toHex(p::kLinkTemplateBytes, 4) + DigitalHex[0] + DigitalHex[1]);
}

bool Session::capturesMatch()
{
    // The matcher returns 0 for a match. Another value may also mean that the comparison could not
    // be made, so the caller asks available() before it trusts a refusal.
    return m_matcher.AvzMatch(DigitalBytes[0], DigitalBytes[1], matcher::kSecurityLevel,
                              matcher::kThreshold) == 0;
}

// Ends a linking that did not get through its captures. The text appears in the fingerprint view
// and not as a message, so complete() is used and the result carries only the status.
void Session::endCapture(Status status, const std::string& message)
{
    m_messages.setBusy(false);
    m_fingerprint.setDigitalMessage(message);
    complete({Request::LinkFingerprints, status, p::Answer::Capture, {}, {}});
}

void Session::linkAnswer(const p::StatusReply& reply)
{
    ArmaTimeout(false, 1);
    m_messages.setBusy(false);
    // Takes away the linking notice before the result is shown, whether the linking worked or not.
    m_fingerprint.setDigitalMessage(std::string(p::kNoValue));
    conclude(statusResult(Request::LinkFingerprints, p::Answer::LinkResult, reply));
}

} // namespace brevast::connection
