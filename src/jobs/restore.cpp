/*
 * Runs a restore in two phases: a RegisterJob sends the records, then, if wanted, a DownloadJob
 * reads the list back for comparison. Each phase reports into m_summary, and finish() tells it
 * after the last one. Whether m_verify exists decides which phase cancel() reaches.
 */
#include "restore.h"

#include "diff.h"

namespace brevast::jobs {

RestoreJob::RestoreJob(connection::Session& session, std::vector<std::string> records, bool verify,
                       RegisterJob::Each each, Finished finished, ProgressView* progress)
    : m_session(session), m_verifyWanted(verify), m_finished(std::move(finished)),
      m_progress(progress),
      m_register(
          session, std::move(records), std::move(each),
          [this](const RegisterSummary& summary) { registered(summary); }, progress)
{}

void RestoreJob::start()
{
    if (m_started)
        return;
    m_started = true;
    m_register.start();
}

void RestoreJob::cancel()
{
    if (!running())
        return;
    if (m_verify) {
        m_verify->cancel();
        return;
    }
    m_register.cancel();
}

void RestoreJob::registered(const RegisterSummary& summary)
{
    m_summary.registered = summary;
    using State = Verification::State;
    // sent() includes failed records, so a restore where every record was refused is still
    // checked, and so is one cancelled after its first answer.
    if (!m_verifyWanted || summary.sent() == 0) {
        finish();
        return;
    }
    if (summary.ending == Ending::LinkFailed || !m_session.isConnected()) {
        m_summary.verification.state = State::NoLink;
        finish();
        return;
    }
    m_verify = std::make_unique<DownloadJob>(
        m_session, [this](const DownloadSummary& read) { this->read(read); }, m_progress,
        Activity::Verifying);
    // Started only once m_verify is set, so a cancel() from then on reaches the reading.
    m_verify->start();
}

void RestoreJob::read(const DownloadSummary& read)
{
    using State = Verification::State;
    Verification& v = m_summary.verification;
    v.read = read;
    if (read.cancelled) {
        v.state = State::Stopped;
    } else if (!read.read()) {
        v.state = State::Unfinished;
    } else {
        v.state = State::Read;
        // Compared with all the job's records, including those never sent, so a record left unsent
        // is missing unless the central already held it.
        v.missing = compare(m_register.records(), read.list().records).onlyInFile;
    }
    finish();
}

void RestoreJob::finish()
{
    m_ended = true;
    if (const Finished told = std::move(m_finished))
        told(m_summary);
}

} // namespace brevast::jobs
