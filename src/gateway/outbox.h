#pragma once

#include "journal/journal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The journal as the outbox: what the broker is sent comes from the journal, never from
// memory alone, so a report is published only once it is stored, and whatever the broker
// has not acknowledged (a lost connection, a killed gateway) is still there to be sent
// again. Per central and kind a cursor says up to which report the broker acknowledged
// every one; it moves only on the broker's acknowledgement and is kept in the journal, so a
// restart goes on from there. Reports go out in the journal's order per central and kind, so
// after a loss a consumer may see a report again (the same "id"), never miss one.
namespace brevast::gateway {

// A stored report as the broker is sent it.
class Formatter {
public:
    virtual ~Formatter() = default;
    virtual std::string event(const journal::Entry& entry) const = 0;
    virtual std::string presented(const journal::Presented& entry) const = 0;
};

class Outbox {
public:
    // Messages handed to the broker and not yet acknowledged, at most.
    static constexpr std::size_t kWindow = 500;
    // Reports read from the journal at a time, per central and kind.
    static constexpr std::size_t kPage = 250;

    // Publishes with QoS 1, not retained: the message's id, or nothing when the connection
    // could not take it (it is then about to be reported lost).
    using Send =
        std::function<std::optional<int>(const std::string& topic, const std::string& payload)>;

    // The centrals by their names; `siteTopic` is "P/S". The cursors kept in the journal are
    // read here.
    Outbox(journal::Journal& journal, const std::vector<std::string>& centrals,
           std::string siteTopic, const Formatter& formatter, Send send);

    // The broker took the connection: everything not acknowledged goes out again, in order.
    void connected();
    // The connection is gone: nothing handed over counts until acknowledged on another.
    void disconnected();
    bool isConnected() const { return m_connected; }
    // Nothing more is handed over on this connection; what is in flight still counts when
    // acknowledged (the clean stop).
    void hold() { m_held = true; }
    // The journal took new reports of the central and kind.
    void stored(const std::string& central, journal::Kind kind);
    // The broker acknowledged the message.
    void acknowledged(int messageId);

    // Handed over and not yet acknowledged.
    std::size_t inFlight() const { return m_inFlight.size(); }
    // Reports in the journal the broker has not acknowledged, per the cursors.
    std::int64_t waiting() const;
    // The cursors, where they moved since the last time, go to the journal.
    std::optional<std::string> saveCursors();
    // The cursor of a central and kind (tests).
    std::int64_t acknowledgedUpTo(const std::string& central, journal::Kind kind) const;

private:
    struct Ready {
        std::int64_t id = 0;
        std::string payload;
    };
    struct Stream {
        std::string central;
        journal::Kind kind = journal::Kind::Event;
        std::string topic;
        std::int64_t acknowledged = 0; // every report up to this id is at the broker
        std::int64_t sent = 0;         // handed over up to this id
        bool saved = true;             // `acknowledged` is what the journal keeps
        bool maybeMore = true;         // the journal may hold reports after `sent`
        std::deque<Ready> page;        // read, not yet handed over
        std::set<std::int64_t> unacknowledged;
    };

    // Hands over reports while the window has room.
    void pump();
    // Reads the stream's next page; false when there is nothing more.
    bool fill(Stream& stream);
    Stream* find(const std::string& central, journal::Kind kind);
    const Stream* find(const std::string& central, journal::Kind kind) const;

    journal::Journal& m_journal;
    const Formatter& m_formatter;
    Send m_send;
    std::vector<Stream> m_streams;
    std::map<int, std::pair<std::size_t, std::int64_t>> m_inFlight; // id -> stream, report
    std::size_t m_next = 0;                                         // the stream whose turn it is
    bool m_connected = false;
    bool m_pumping = false;
    bool m_held = false;
};

} // namespace brevast::gateway
