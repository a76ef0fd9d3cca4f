#pragma once

#include "register.h"

#include <string>
#include <vector>

// A spreadsheet's checked rows registered one at a time, as a restore registers a backup's
// records (RegisterJob: the same frame, the same status rules, the same stops), with what
// happened to each row kept for the report. No list is read before or after.
namespace brevast::jobs {

// What happened to one row.
struct RowOutcome {
    enum class Result { NotSent, Registered, Existing, Failed };
    Result result = Result::NotSent;
    std::string message; // the central's status message, or the failure's
};

// A row's result for how its record went.
RowOutcome::Result resultOf(Outcome outcome);
// The report's word for a result: "cadastrado", "existente", "falhou", "não enviado".
std::string_view resultWord(RowOutcome::Result result);

struct ImportSummary {
    RegisterSummary registered;
    std::vector<RowOutcome> rows; // one per record given, in their order

    // Every row ended "cadastrado" or "existente".
    bool clean() const { return registered.clean(); }
};

class ImportJob {
public:
    using Finished = std::function<void(const ImportSummary& summary)>;

    // `each` hears of every row as it ends (its index among `records`), `progress` (may be
    // none) how many have.
    ImportJob(connection::Session& session, std::vector<std::string> records,
              RegisterJob::Each each, Finished finished, ProgressView* progress = nullptr);

    void start() { m_register.start(); }
    // As RegisterJob::cancel: the row in flight is counted by its answer within its deadline.
    void cancel() { m_register.cancel(); }
    bool running() const { return m_register.running(); }
    std::size_t total() const { return m_register.total(); }

private:
    RegisterJob::Each m_each;
    Finished m_finished;
    ImportSummary m_summary;
    RegisterJob m_register;
};

} // namespace brevast::jobs
