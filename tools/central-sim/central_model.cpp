/*
 * Turns one request frame into the frames to send because of it. handle() logs the request, finds
 * its command row, drops a frame whose length does not match, and picks the branch, which reads
 * fields by byte offset and returns sealed answers; an empty list means silence. Only a record
 * download spans several requests, and its position lives in the ConnectionState passed in.
 * Memory, clock, logs and capture script are shared by all connections.
 */
#include "central_model.h"

#include "protocol/commands.h"
#include "sim_frames.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace brevast::sim {

namespace p = brevast::protocol;
using p::Command;

namespace {

// The unsigned cast matters to the callers' shifts and comparisons: where char is signed, 0xA4
// would widen to a negative number.
std::uint8_t at(const QByteArray& bytes, qsizetype index)
{
    return static_cast<std::uint8_t>(bytes.at(index));
}

// A view, not a copy: it holds only while `bytes` lives unchanged.
std::span<const std::uint8_t> span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()),
            static_cast<std::size_t>(bytes.size())};
}

// 00, the command byte of the row, the fields and the checksum.
QByteArray answer(Command command, std::initializer_list<int> fields = {})
{
    QByteArray out;
    out.append('\0');
    out.append(static_cast<char>(p::codeOf(command)));
    // Masking to the low byte lets callers pass a 16-bit value as two fields, `v >> 8` and `v`.
    for (int v : fields)
        out.append(static_cast<char>(v & 0xFF));
    return sealed(out);
}

QList<Output> toAsker(const QByteArray& frame)
{
    return {Output{frame}};
}

// Does no length check of its own; it relies on handle() having matched the request to its row's
// length first.
DeviceMemory::Record recordAt(const QByteArray& request, qsizetype offset)
{
    DeviceMemory::Record record{};
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = at(request, offset + static_cast<qsizetype>(i));
    return record;
}

} // namespace

CentralModel::CentralModel() : CentralModel([] { return QDateTime::currentDateTime(); }) {}

CentralModel::CentralModel(Now now) : m_now(std::move(now)) {}

QList<Output> CentralModel::handle(ConnectionState& connection, const QByteArray& request)
{
    m_requests.push_back(request);
    // One removal is enough, as each call adds one request: 1001 entries go back to 1000.
    if (m_requests.size() > kRequestLog)
        m_requests.pop_front();
    const p::CommandRow* row = p::requestRow(span(request));
    // Command 67 with neither sub-command, or a frame cut short: no request of the central.
    if (!row || static_cast<std::size_t>(request.size()) != row->requestLength)
        return {};
    switch (row->command) {
    case Command::NextRecord:
        return nextRecord(connection);
    case Command::ReadClock:
        return toAsker(clockAnswer(clock()));
    case Command::SetClock:
        return setClockFrom(request);
    case Command::FireRelay:
        return fireRelay(request);
    case Command::RemoteMode:
        return {}; // receivers obey the PC for a while; nothing is answered
    // A negative delay counts as none. The waiting itself is left to whoever sends the frame.
    case Command::UpdateReceivers:
        return {Output{answer(Command::UpdateReceivers, {m_updateStatus}), Output::To::Asker,
                       std::max(m_updateDelayMs, 0)}};
    case Command::DeviceCount: {
        // High byte first: 300 records are answered as 0x01 0x2C.
        const auto count = static_cast<int>(m_memory.size());
        return toAsker(answer(Command::DeviceCount, {count >> 8, count}));
    }
    case Command::ReadRecords:
        // Rewinds even in the middle of a download. The first record answers this same request;
        // the others each wait for a prompt.
        connection.cursor = 0;
        return nextRecord(connection);
    case Command::EndOfReading:
        // Without a cursor, later prompts get no answer.
        connection.cursor.reset();
        return {};
    case Command::Register:
    case Command::Delete: {
        // Both commands carry the record from byte 3 on, and the answer repeats the row's sub-code
        // before the status.
        const DeviceMemory::Record body = recordAt(request, 3);
        const std::uint8_t status = row->command == Command::Register
                                        ? m_memory.registerRecord(body)
                                        : m_memory.remove(body);
        return toAsker(answer(row->command, {*row->subCode, status}));
    }
    case Command::FreeId: {
        const std::uint16_t id =
            m_biometryFull ? DeviceMemory::kNoFreeId : m_memory.freeFingerprintId();
        return toAsker(answer(Command::FreeId, {0x00, id >> 8, id}));
    }
    case Command::Capture:
        return capture();
    case Command::LinkFingers:
        return link(request);
    case Command::EventReport:
    case Command::PresentedDevice42:
    case Command::PresentedDevice46:
        break; // only the central sends these
    }
    return {};
}

QList<Output> CentralModel::setClockFrom(const QByteArray& request)
{
    // Day, month, year, hour, minute and second, one BCD byte each from byte 2 on: 31 12 24 23 59
    // 00 (hex) means 31 December 2024, 23:59:00. The clock stays as it was unless all six decode
    // and form a real date and time, so 31 April changes nothing.
    std::array<int, 6> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto value = fromBcd(at(request, 2 + static_cast<qsizetype>(i)));
        if (!value)
            return {};
        fields[i] = *value;
    }
    const QDate date(2000 + fields[2], fields[1], fields[0]);
    const QTime time(fields[3], fields[4], fields[5]);
    if (!date.isValid() || !time.isValid())
        return {}; // not a date: the request makes no sense
    setClock(QDateTime(date, time));
    return toAsker(answer(Command::SetClock));
}

QList<Output> CentralModel::fireRelay(const QByteArray& request)
{
    // `event` is true for 1 alone, so the raw byte is tested again below: a 2 would otherwise pass
    // as "no event".
    const RelayCommand relay{at(request, 2), at(request, 3), at(request, 4), at(request, 5) == 1};
    if (relay.receiverType > 0x0F || relay.can > 7 || relay.relay < 1 || relay.relay > 4 ||
        at(request, 5) > 1)
        return {};
    // Logged whether or not an event was asked for; refused commands do not get this far.
    m_relayLog.append(relay);
    if (!relay.event)
        return {};
    return {Output{relayEventReport(relay.receiverType, relay.can, relay.relay, clock()),
                   Output::To::Everyone}};
}

QList<Output> CentralModel::nextRecord(ConnectionState& connection) const
{
    // The cursor is compared with the present size each time, so a memory made smaller during a
    // download ends the records instead of being read past its end. The cursor stays set after the
    // last record, until the end of reading is requested.
    if (!connection.cursor || *connection.cursor >= m_memory.size())
        return {};
    const DeviceMemory::Record& record = m_memory.at((*connection.cursor)++);
    QByteArray frame;
    frame.append('\0');
    // A record sent for a prompt carries the read command's code too, not that of the prompt.
    frame.append(static_cast<char>(p::codeOf(Command::ReadRecords)));
    frame.append(reinterpret_cast<const char*>(record.data()),
                 static_cast<qsizetype>(record.size()));
    return toAsker(sealed(frame));
}

QList<Output> CentralModel::capture()
{
    CaptureStep step;
    if (!m_captureScript.isEmpty()) {
        step = m_captureScript.takeFirst();
    } else {
        const int k = m_defaultCaptures++;
        // Integer division makes the pairs: k = 4 and k = 5 both give finger 1002, as variants 0
        // and 1.
        step = CaptureTemplate{static_cast<std::uint16_t>(1000 + k / 2),
                               static_cast<std::uint8_t>(k % 2)};
    }
    if (const auto* tpl = std::get_if<CaptureTemplate>(&step))
        return toAsker(captureTemplateAnswer(tpl->finger, tpl->variant));
    if (const auto* registered = std::get_if<CaptureRegistered>(&step))
        return toAsker(captureRegisteredAnswer(registered->id));
    // What is left is CaptureSilent, which uses up its script step without an answer.
    return {};
}

QList<Output> CentralModel::link(const QByteArray& request) const
{
    const auto id = static_cast<std::uint16_t>(at(request, 2) << 8 | at(request, 3));
    // The size the request states, high byte first: 02 A4 gives 2 * 256 + 164 = 676. It is checked
    // before the ID, so a wrong size is reported even for an unknown fingerprint. The templates
    // themselves are neither examined nor stored.
    const auto size = static_cast<std::size_t>(at(request, 4) << 8 | at(request, 5));
    std::uint8_t status = p::status::kNotFound;
    if (m_linkOverride)
        status = *m_linkOverride;
    else if (size != p::kLinkTemplateBytes)
        status = p::status::kBadTemplateSize;
    else if (m_memory.hasFingerprint(id))
        status = p::status::kSuccess;
    return toAsker(answer(Command::LinkFingers, {status}));
}

// --- Clock ------------------------------------------------------------------------------

QDateTime CentralModel::clock() const
{
    if (m_frozenClock)
        return *m_frozenClock;
    return m_now().addMSecs(m_clockOffsetMs);
}

void CentralModel::setClock(const QDateTime& when)
{
    // With `now` at 10:00 and `when` at 10:05 the offset is 300000 ms, so at 10:01 the clock shows
    // 10:06. A frozen clock moves to the new time and stays frozen.
    m_clockOffsetMs = m_now().msecsTo(when);
    if (m_frozenClock)
        m_frozenClock = when;
}

void CentralModel::setClockFrozen(bool frozen)
{
    // Asking for the state the clock is already in does nothing.
    if (frozen && !m_frozenClock) {
        m_frozenClock = clock();
    } else if (!frozen && m_frozenClock) {
        // Copied before the reset destroys it. Setting the clock to this time makes it run on from
        // where it stood, instead of jumping over the time it was frozen.
        const QDateTime when = *m_frozenClock;
        m_frozenClock.reset();
        setClock(when);
    }
}

QByteArray CentralModel::nextEventReport()
{
    // Each call uses up one step of the schedule, whether or not the frame reaches a connection.
    return sampleEventReport(m_eventSequence++, clock());
}

// --- Memory and captures ------------------------------------------------------------------

bool CentralModel::setRecords(const QStringList& recordTexts)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<std::size_t>(recordTexts.size()));
    for (const QString& text : recordTexts)
        texts.push_back(text.toStdString());
    return m_memory.setTexts(texts);
}

QStringList CentralModel::records() const
{
    QStringList out;
    for (const auto& text : m_memory.texts())
        out.append(QString::fromStdString(text));
    return out;
}

void CentralModel::fillRecords(int count)
{
    // A negative count becomes 0 first; cast directly to an unsigned size it would turn into a
    // huge number.
    m_memory.fill(static_cast<std::size_t>(std::max(count, 0)));
}

void CentralModel::setCapacity(int capacity)
{
    m_memory.setCapacity(static_cast<std::size_t>(std::max(capacity, 0)));
}

void CentralModel::resetCaptures()
{
    m_captureScript.clear();
    m_defaultCaptures = 0;
}

} // namespace brevast::sim
