#pragma once

#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/reassembler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The session's ports: all it knows of sockets, timers, clocks and windows. The Qt adapters
// implement them for the window and the CLI; tests implement them with fakes.
namespace brevast::connection {

// The two ends of a TCP connection: IPv4 addresses in host byte order, and ports.
struct Endpoints {
    std::uint32_t localAddress = 0;
    std::uint16_t localPort = 0;
    std::uint32_t remoteAddress = 0;
    std::uint16_t remotePort = 0;
    bool operator==(const Endpoints&) const = default;
};

// The TCP client. Outcomes of open() arrive later, as Session::linkConnected() or
// Session::linkError(); received bytes as Session::linkRead(); the end of the connection
// (the central's close, or a link found dead) as Session::linkLost().
class Link {
public:
    virtual ~Link() = default;
    // Starts a connection attempt and returns at once.
    virtual void open(const std::string& host, std::uint16_t port) = 0;
    // Ends the connection or the attempt, if any; no event follows from it.
    virtual void close() = 0;
    // True while connected.
    virtual bool isOpen() const = 0;
    // Hands the whole frame to the connection; whatever the system does not take at once
    // is sent later, in order.
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Bytes have arrived that Session::linkRead() has not been given yet: what the system
    // holds for the connection, and what the link itself holds back.
    virtual bool hasUnreadBytes() const = 0;
    // The connection's own address and port and the central's, as the system has them; read
    // once connected (a capture of the link names them).
    virtual Endpoints endpoints() const = 0;
};

// A one-shot timer: start() (re)starts the count, the expiry calls back once.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// The local date and time, one reading at a time.
struct LocalTime {
    int day = 1;
    int month = 1;
    int year = 2000; // four digits; the frame carries the last two
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int utcOffsetSeconds = 0; // local time minus UTC then: -10800 three hours behind
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime localTime() const = 0;
    // A steady reading for the reassembly limit.
    virtual std::chrono::milliseconds steadyNow() const = 0;
    // Microseconds since 1970-01-01 00:00 UTC, for the times of a capture.
    virtual std::chrono::microseconds utcNow() const = 0;
};

// What the operator sees, one small interface per concern, so that an adapter implements
// only what it shows. A session is given those it has listeners for (Views); the others
// go nowhere.

// The connected look ("Desconectar", address locked, pages shown) or the disconnected one.
class ConnectionView {
public:
    virtual ~ConnectionView() = default;
    virtual void setConnected(bool connected) = 0;
};

// Message boxes, questions and the busy cursor. Boxes must not block: the view queues them
// (or opens them without a nested loop), so the socket is never held back while one is
// open; what must follow a box is passed as `closed` and runs when the operator has closed
// it. A question works the same way: `answered` runs with the answer once it is given.
class MessageView {
public:
    virtual ~MessageView() = default;
    virtual void showMessage(const std::string& text, std::function<void()> closed = {}) = 0;
    // A yes/no question with its own caption.
    virtual void confirm(const std::string& question, const std::string& caption,
                         std::function<void(bool yes)> answered) = 0;
    // The busy indicator: on while the tool waits for an answer; the last switch wins.
    virtual void setBusy(bool busy) = 0;
};

// The "Eventos" page: an event report's nine texts, and the report as it came (for the event
// journal).
class EventView {
public:
    virtual ~EventView() = default;
    virtual void showEvent(const protocol::EventTexts& texts,
                           std::span<const std::uint8_t> report) = 0;
};

// The device list: emptied when a download starts, the announced count, one record text
// (78 hex digits) per line in arrival order.
class DeviceListView {
public:
    virtual ~DeviceListView() = default;
    virtual void clearDevices() = 0;
    virtual void showDeviceCount(int count) = 0;
    virtual void appendDevice(const std::string& recordText) = 0;
};

// The registration form.
class RegistrationView {
public:
    virtual ~RegistrationView() = default;
    // A device presented to the central: select its type, run the type's change rules,
    // then fill the serial and, when there is one, the counter.
    virtual void presentDevice(const protocol::PresentedDevice& device) = 0;
    // The counter (or fingerprint ID) field.
    virtual void setCounterText(const std::string& text) = 0;
};

// The fingerprint link's prompt and result line.
class FingerprintView {
public:
    virtual ~FingerprintView() = default;
    virtual void setDigitalMessage(const std::string& text) = 0;
};

// What crosses the wire, as the session handles it: for the protocol monitor and --trace.
struct TraceEvent {
    enum class Kind {
        Sent,     // a frame handed to the link
        Received, // a frame cut from the received stream
        GivenUp,  // a run of received bytes the reassembler gave up
        Link,     // the link changed
        // What the link carried, as it carried it, for a capture: each write and each read
        // of the link whole, whatever frames it holds. --trace and the monitor's lines
        // leave these out.
        RawWritten,
        RawRead,
    };
    Kind kind = Kind::Link;
    LocalTime time;
    // The frame, the run or the raw bytes; none for a link change. Valid only during the
    // call.
    std::span<const std::uint8_t> bytes;
    // The command of a frame sent or received; none for a request the table does not know.
    const protocol::CommandRow* row = nullptr;
    // Why a run was given up.
    protocol::Reassembler::GiveUp reason = protocol::Reassembler::GiveUp::UnknownStart;
    // A link change: "conectado", "desconectado", "Conexão perdida!" or the socket error's
    // message.
    std::string link;
    // The connection's ends: with raw bytes, and with the link change "conectado".
    Endpoints endpoints;
    // Raw bytes and link changes: when, from Clock::utcNow(), to the microsecond.
    std::chrono::microseconds utc{0};
};

// Told of each event before the session acts on it. Nobody listening costs nothing: the
// clock is not even read.
class TraceView {
public:
    virtual ~TraceView() = default;
    virtual void trace(const TraceEvent& event) = 0;
};

// Several listeners of one trace (--trace and --capture), told in the order they were added.
class TraceListeners : public TraceView {
public:
    void add(TraceView& listener) { m_listeners.push_back(&listener); }
    bool empty() const { return m_listeners.empty(); }
    void trace(const TraceEvent& event) override
    {
        for (TraceView* listener : m_listeners)
            listener->trace(event);
    }

private:
    std::vector<TraceView*> m_listeners;
};

// The listeners of one session; where one is left out, nobody listens.
struct Views {
    ConnectionView* connection = nullptr;
    MessageView* messages = nullptr;
    EventView* events = nullptr;
    DeviceListView* devices = nullptr;
    RegistrationView* registration = nullptr;
    FingerprintView* fingerprint = nullptr;
    TraceView* trace = nullptr;
};

// Every view in one, for an adapter that shows it all (the window, the console, a test's
// recorder).
class EveryView : public ConnectionView,
                  public MessageView,
                  public EventView,
                  public DeviceListView,
                  public RegistrationView,
                  public FingerprintView {
public:
    Views views() { return {this, this, this, this, this, this}; }
};

} // namespace brevast::connection
