/*
 * Sends records one by one through the session, counting each answer and deciding whether to go
 * on. Control loops from sendNext() to the session, into answered() and back to sendNext(), until
 * finish() tells the summary. m_next stands one past the record in flight, so the index of an
 * answer, done() and the unsent count all come from it.
 */
#include "register.h"

#include "protocol/answers.h"
#include "protocol/records.h"

namespace brevast::jobs {

namespace {

using connection::Status;
namespace status = protocol::status;

} // namespace

RegisterJob::RegisterJob(connection::Session& session, std::vector<std::string> records, Each each,
                         Finished finished, ProgressView* progress)
    : m_session(session), m_records(std::move(records)), m_each(std::move(each)),
      m_finished(std::move(finished)), m_progress(progress)
{}

void RegisterJob::start()
{
    if (m_started)
        return;
    m_started = true;
    sendNext();
}

void RegisterJob::cancel()
{
    if (!running())
        return;
    m_cancelled = true;
    // With a record in flight the end waits for its answer: sendNext() then sees m_cancelled,
    // unless that answer itself stops the job with another ending.
    if (!m_inFlight)
        finish(Ending::Cancelled);
}

void RegisterJob::sendNext()
{
    if (m_cancelled) {
        finish(Ending::Cancelled);
        return;
    }
    if (m_next == m_records.size()) {
        finish(Ending::Completed);
        return;
    }
    // Set, and m_next advanced, before the call, because answered() may run inside it and would
    // ignore an answer while nothing is in flight.
    m_inFlight = true;
    const std::string& record = m_records[m_next++];
    // The session may end the request before this call returns (a record it refuses).
    m_session.registerDevice(
        record, m_lifetime.guard([this](const connection::Result& result) { answered(result); }),
        connection::Asker::Job);
}

void RegisterJob::answered(const connection::Result& result)
{
    if (!m_inFlight || m_ended)
        return;
    m_inFlight = false;
    const std::size_t index = m_next - 1;
    const std::string& record = m_records[index];
    Outcome outcome = Outcome::Failed;
    // Stays empty for an existing record or any other central status but full memory, so one
    // refused record does not stop the rest.
    std::optional<Ending> stop;
    switch (result.status) {
    case Status::Success:
        outcome = Outcome::Registered;
        break;
    case Status::Failed:
        if (result.centralStatus == status::kAlreadyExists)
            outcome = Outcome::Existing;
        else if (result.centralStatus == status::kMemoryFull)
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
    case Outcome::Registered:
        ++m_summary.registered;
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
    m_summary.lastMessage = result.message;
    if (m_each)
        m_each({index, record, outcome, result.message});
    // The callback may have called cancel(), which finishes at once because m_inFlight is already
    // false.
    if (m_ended)
        return;
    if (m_progress)
        m_progress->progress({Activity::Registering, done(), total()});
    if (stop)
        finish(*stop);
    else
        sendNext();
}

void RegisterJob::finish(Ending ending)
{
    if (m_ended)
        return;
    m_ended = true;
    m_summary.ending = ending;
    // A record that stopped the job counts as failed, not as unsent: stopping on the third of five
    // gives m_next 3 and notSent 2.
    m_summary.notSent = m_records.size() - m_next;
    if (const Finished told = std::move(m_finished))
        told(m_summary);
}

std::optional<std::string> fingerprintId(const std::string& record)
{
    if (!protocol::isRecordText(record) || record.front() != '5')
        return std::nullopt;
    return protocol::decodeRecord(record).conta;
}

} // namespace brevast::jobs
