/*
 * Passes a downloaded list to the save callback only when the download is complete, and reports
 * the outcome either way.
 */
#include "backup.h"

namespace brevast::jobs {

BackupJob::BackupJob(connection::Session& session, Save save, Finished finished,
                     ProgressView* progress)
    : m_save(std::move(save)), m_finished(std::move(finished)),
      m_download(
          session, [this](const DownloadSummary& download) { read(download); }, progress)
{}

void BackupJob::read(const DownloadSummary& download)
{
    BackupSummary summary{download, {}};
    if (download.complete())
        summary.saveProblem = m_save(download.list());
    // Moved to a local first, so the callback may destroy the job; nothing after it touches a
    // member.
    if (const Finished told = std::move(m_finished))
        told(summary);
}

} // namespace brevast::jobs
