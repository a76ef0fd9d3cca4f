#pragma once

#include "download.h"

#include <optional>
#include <string>

namespace brevast::jobs {

struct BackupSummary {
    DownloadSummary download;
    // Why a list read whole was not written.
    std::optional<std::string> saveProblem;

    bool saved() const { return download.complete() && !saveProblem; }
    std::size_t count() const { return download.list().records.size(); }
};

// A backup: the device list read whole, then saved; only a list that adds up is saved.
class BackupJob {
public:
    // Writes the list (the backup file belongs to its front end); why it could not, or
    // nothing.
    using Save = std::function<std::optional<std::string>(const connection::DeviceList& list)>;
    using Finished = std::function<void(const BackupSummary& summary)>;

    BackupJob(connection::Session& session, Save save, Finished finished,
              ProgressView* progress = nullptr);

    void start() { m_download.start(); }
    void cancel() { m_download.cancel(); }
    bool running() const { return m_download.running(); }

private:
    void read(const DownloadSummary& download);

    Save m_save;
    Finished m_finished;
    DownloadJob m_download;
};

} // namespace brevast::jobs
