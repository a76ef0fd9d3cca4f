/*
 * Registers a spreadsheet's rows through an inner RegisterJob and keeps a result for each. The
 * inner job's per-record callback writes the row at the record's index before passing the news on,
 * and its finishing callback adds the totals and tells the whole summary.
 */
#include "import.h"

namespace brevast::jobs {

std::string_view resultWord(RowOutcome::Result result)
{
    switch (result) {
    case RowOutcome::Result::Registered:
        return "cadastrado";
    case RowOutcome::Result::Existing:
        return "existente";
    case RowOutcome::Result::Failed:
        return "falhou";
    case RowOutcome::Result::NotSent:
        break;
    }
    return "não enviado";
}

RowOutcome::Result resultOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Registered:
        return RowOutcome::Result::Registered;
    case Outcome::Existing:
        return RowOutcome::Result::Existing;
    case Outcome::Failed:
        break;
    }
    return RowOutcome::Result::Failed;
}

ImportJob::ImportJob(connection::Session& session, std::vector<std::string> records,
                     RegisterJob::Each each, Finished finished, ProgressView* progress)
    : m_each(std::move(each)), m_finished(std::move(finished)),
      m_register(
          session, std::move(records),
          [this](const Registered& r) {
              m_summary.rows[r.index] = {resultOf(r.outcome), r.message};
              if (m_each)
                  m_each(r);
          },
          [this](const RegisterSummary& summary) {
              m_summary.registered = summary;
              // The callback is moved to a local so it outlives the job if it destroys it; the
              // summary it gets is still the job's member.
              if (const Finished told = std::move(m_finished))
                  told(m_summary);
          },
          progress)
{
    // Sized before start() so every index has its row. If the third of five rows stops the job,
    // the last two stay NotSent.
    m_summary.rows.resize(m_register.total());
}

} // namespace brevast::jobs
