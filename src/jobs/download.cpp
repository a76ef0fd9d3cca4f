/*
 * Runs one reading of the device list and reports its end through a callback. A result from the
 * session and a cancel both pass through finish, which hands the callback over once; a list that
 * was read is first checked for repeats and for its announced length.
 */
#include "download.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

namespace brevast::jobs {

// Repeats are looked for first, since one can make up for a missing record and leave the count
// right. With 5 announced and 4 different records the answer is Count, 4 and 5; a negative
// announcement is a mismatch too, shown as 0.
std::optional<Mismatch> mismatchOf(const connection::DeviceList& list)
{
    // Views into list.records, not copies: the list must stay unchanged while this runs.
    std::unordered_set<std::string_view> seen;
    seen.reserve(list.records.size());
    for (const std::string& record : list.records) {
        if (!seen.insert(record).second)
            return Mismatch{Mismatch::Kind::Repeated, record, 0, 0};
    }
    if (list.announced < 0 || list.records.size() != std::size_t(list.announced))
        return Mismatch{Mismatch::Kind::Count,
                        {},
                        list.records.size(),
                        std::size_t(std::max(list.announced, 0))};
    return std::nullopt;
}

DownloadJob::DownloadJob(connection::Session& session, Finished finished, ProgressView* progress,
                         Activity activity)
    : m_session(session), m_finished(std::move(finished)), m_progress(progress),
      m_activity(activity)
{}

// m_started is not reset, so a job runs once; a second call does nothing.
void DownloadJob::start()
{
    if (m_started)
        return;
    m_started = true;
    connection::Downloading downloading;
    if (m_progress)
        downloading = m_lifetime.guard([this](const connection::DeviceList& sofar) {
            if (running())
                m_progress->progress(
                    {m_activity, sofar.records.size(), std::size_t(std::max(sofar.announced, 0))});
        });
    m_session.readDevices(m_lifetime.guard([this](const connection::Result& r) { ended(r); }),
                          connection::Asker::Job, std::move(downloading));
}

// Reports at once, without waiting for the session; the running() test in ended() is there for a
// result that comes later.
void DownloadJob::cancel()
{
    if (!running())
        return;
    DownloadSummary summary;
    summary.result.status = connection::Status::Cancelled;
    summary.cancelled = true;
    finish(std::move(summary));
}

void DownloadJob::ended(const connection::Result& result)
{
    if (!running())
        return;
    DownloadSummary summary;
    summary.result = result;
    if (summary.read())
        summary.mismatch = mismatchOf(result.devices);
    finish(std::move(summary));
}

void DownloadJob::finish(DownloadSummary summary)
{
    m_ended = true;
    // Off the job before it runs: whoever is told may let the job go.
    if (const Finished told = std::move(m_finished))
        told(summary);
}

} // namespace brevast::jobs
