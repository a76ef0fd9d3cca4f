/*
 * Compares two lists of records through sets of their upper-case texts, and runs that comparison
 * on a list downloaded from the central.
 */
#include "diff.h"

#include <unordered_set>

namespace brevast::jobs {

namespace {

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    return text;
}

} // namespace

// The sets only answer whether a record is there; the loops walk the lists, which keeps order,
// spelling and repeats. File "0a", "0B" against central "0A", "0C" gives same 1, "0B" only in the
// file and "0C" only in the central.
Differences compare(const std::vector<std::string>& file, const std::vector<std::string>& central)
{
    std::unordered_set<std::string> inFile, inCentral;
    for (const std::string& record : file)
        inFile.insert(upper(record));
    for (const std::string& record : central)
        inCentral.insert(upper(record));
    Differences out;
    for (const std::string& record : file) {
        if (inCentral.count(upper(record)))
            ++out.same;
        else
            out.onlyInFile.push_back(record);
    }
    for (const std::string& record : central)
        if (!inFile.count(upper(record)))
            out.onlyInCentral.push_back(record);
    return out;
}

DiffJob::DiffJob(connection::Session& session, std::vector<std::string> fileRecords,
                 Finished finished, ProgressView* progress)
    : m_file(std::move(fileRecords)), m_finished(std::move(finished)),
      m_download(
          session, [this](const DownloadSummary& download) { read(download); }, progress)
{}

void DiffJob::read(const DownloadSummary& download)
{
    DiffSummary summary{download, {}};
    // Skipped for an incomplete list, whose absent records would pass for differences; the empty
    // result then means nothing, and compared() is false.
    if (download.complete())
        summary.differences = compare(m_file, download.list().records);
    if (const Finished told = std::move(m_finished))
        told(summary);
}

} // namespace brevast::jobs
