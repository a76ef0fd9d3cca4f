#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <utility>

// What every job shares: how it tells its progress, and a guard for the completions it
// leaves with the session.
//
// A job is a workflow that chains the session's requests (download, backup, restore, diff,
// register). It takes the session, drives its requests, tells its progress through one
// ProgressView, can be cancelled, and ends by telling its typed summary once. It knows no
// widgets, no files and no Qt: the front ends start jobs and show what they tell, and the
// texts of the summaries are formatted in summary_texts.h.
namespace brevast::jobs {

enum class Activity {
    Reading,     // the device list, record by record
    Registering, // records, one at a time
    Verifying,   // the device list read again after a restore
};

// `done` of `total` items (total 0 while unknown), and what the job is doing.
struct Progress {
    Activity activity = Activity::Reading;
    std::size_t done = 0;
    std::size_t total = 0;
};

class ProgressView {
public:
    virtual ~ProgressView() = default;
    virtual void progress(const Progress& progress) = 0;
};

// A request the session holds may end after its job was let go of (a cancelled download
// still waits for its answer): its completion reaches the job only while the job lives.
class Lifetime {
public:
    Lifetime() = default;
    ~Lifetime() { *m_alive = false; }
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    template <class Call> auto guard(Call call) const
    {
        return [alive = m_alive, call = std::move(call)](auto&&... arguments) {
            if (*alive)
                call(std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace brevast::jobs
