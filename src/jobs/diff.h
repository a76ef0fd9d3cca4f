#pragma once

#include "download.h"

#include <string>
#include <vector>

namespace brevast::jobs {

// A file's records against the central's, by record text (either case).
struct Differences {
    std::vector<std::string> onlyInFile;    // in the file's order
    std::vector<std::string> onlyInCentral; // in the central's order
    std::size_t same = 0;
};
Differences compare(const std::vector<std::string>& file, const std::vector<std::string>& central);

struct DiffSummary {
    DownloadSummary download;
    // Once the list came whole and adds up.
    Differences differences;

    bool compared() const { return download.complete(); }
    bool same() const
    {
        return compared() && differences.onlyInFile.empty() && differences.onlyInCentral.empty();
    }
};

// The central's list read whole and compared with a file's records.
class DiffJob {
public:
    using Finished = std::function<void(const DiffSummary& summary)>;

    DiffJob(connection::Session& session, std::vector<std::string> fileRecords, Finished finished,
            ProgressView* progress = nullptr);

    void start() { m_download.start(); }
    void cancel() { m_download.cancel(); }
    bool running() const { return m_download.running(); }

private:
    void read(const DownloadSummary& download);

    std::vector<std::string> m_file;
    Finished m_finished;
    DownloadJob m_download;
};

} // namespace brevast::jobs
