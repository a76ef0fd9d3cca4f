/*
 * Hands a list of records over one at a time and tallies how each one ended. start() calls
 * sendNext(), which passes a record to the register callback; the completion lands in answered(),
 * which counts the outcome, reports it and either stops through finish() or calls sendNext()
 * again. m_next is the index after the last record handed over and m_inFlight tells whether that
 * one still awaits its answer, so the two must change together.
 */
#include "restore.h"

#include "protocol/records.h"

namespace brevast::backup {

namespace {

using connection::Status;

constexpr std::uint8_t kAlreadyPresent = 0x02;
constexpr std::uint8_t kMemoryFull = 0x01;

} // namespace

Restore::Restore(std::vector<std::string> records, Register registerRecord, RecordDone recordDone,
                 Finished finished)
    : m_records(std::move(records)), m_register(std::move(registerRecord)),
      m_recordDone(std::move(recordDone)), m_onFinished(std::move(finished))
{}

void Restore::start()
{
    if (m_started)
        return;
    m_started = true;
    sendNext();
}

void Restore::cancel()
{
    if (!running())
        return;
    // With a record in flight, the end is left to answered(), so that record is still counted.
    m_cancelled = true;
    if (!m_inFlight)
        finish(Ending::Cancelled);
}

void Restore::sendNext()
{
    // Tested before the end of the list, so a cancel during the last record ends as Cancelled even
    // with nothing left unsent.
    if (m_cancelled) {
        finish(Ending::Cancelled);
        return;
    }
    if (m_next == m_records.size()) {
        finish(Ending::Completed);
        return;
    }
    // Both are set before the call because answered() may run inside it: it ignores an answer with
    // nothing in flight and finds the record at m_next - 1.
    m_inFlight = true;
    const std::string& record = m_records[m_next++];
    // The session may end the request before this call returns (a link that is not open).
    m_register(record, [this](const connection::Result& result) { answered(result); });
}

void Restore::answered(const connection::Result& result)
{
    if (!m_inFlight || m_finished)
        return;
    m_inFlight = false;
    const std::string& record = m_records[m_next - 1];
    Outcome outcome = Outcome::Failed;
    std::optional<Ending> stop;
    switch (result.status) {
    case Status::Success:
        outcome = Outcome::Restored;
        break;
    case Status::Failed:
        if (result.centralStatus == kAlreadyPresent)
            outcome = Outcome::Existing;
        else if (result.centralStatus == kMemoryFull)
            stop = Ending::MemoryFull;
        break;
    case Status::NoAnswer:
        stop = Ending::NoAnswer;
        break;
    case Status::SocketError:
    case Status::ConnectionLost:
    case Status::NotSent:
        stop = Ending::LinkFailed;
        break;
    case Status::Refused:
    case Status::Cancelled:
    case Status::Error:
        stop = Ending::Error;
        break;
    }
    switch (outcome) {
    case Outcome::Restored:
        ++m_summary.restored;
        if (const std::optional<std::string> id = fingerprintId(record))
            m_summary.relink.push_back(*id);
        break;
    case Outcome::Existing:
        ++m_summary.existing;
        break;
    case Outcome::Failed:
        ++m_summary.failed;
        break;
    }
    if (m_recordDone)
        m_recordDone(record, outcome, result.message);
    // m_recordDone may call cancel(), which finishes at once here since m_inFlight is already
    // false.
    if (m_finished)
        return;
    if (stop)
        finish(*stop);
    else
        sendNext();
}

void Restore::finish(Ending ending)
{
    if (m_finished)
        return;
    m_finished = true;
    m_summary.ending = ending;
    // With 5 records and a stop at the third answer, m_next is 3 and notSent is 2.
    m_summary.notSent = m_records.size() - m_next;
    if (m_onFinished)
        m_onFinished(m_summary);
}

std::optional<std::string> fingerprintId(const std::string& record)
{
    if (!protocol::isRecordText(record) || record.front() != '5')
        return std::nullopt;
    return protocol::decodeRecord(record).conta;
}

} // namespace brevast::backup
