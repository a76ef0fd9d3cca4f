#pragma once

#include "journal/journal.h"
#include "output.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

// The offline `journal` verb: the reports the window or `events --journal` kept, listed or
// removed, without a central.
namespace brevast::cli {

// Which end of a period a date or a time names: its first millisecond or its last.
enum class Bound { Start, End };

// A DATETIME of the command line, ISO 8601 in local time or with an offset: a date alone
// ("2026-12-14") or a date and a time ("2026-12-14T16:30:00", "2026-12-14T19:30:00Z",
// "2026-12-14T16:30:00-03:00", milliseconds allowed), as UTC milliseconds. As an end, a day,
// a minute or a second covers all of it, up to its last millisecond. None for any other
// text.
std::optional<std::int64_t> parseDateTime(const QString& text, Bound bound);

// The one line that says why a journal cannot be used.
QString journalUnavailable(const std::string& reason, const QString& path);

enum class ListFormat { Text, Json, Csv, Xlsx };

// Prints the matching reports oldest first, only the newest `newest` of them when given.
int listJournal(const QString& path, const journal::Filter& filter,
                std::optional<std::int64_t> newest, ListFormat format, Output& output,
                const QString& xlsx = {});

// Removes the reports received before the time and says how many.
int deleteFromJournal(const QString& path, std::int64_t beforeUtcMs, Output& output);

} // namespace brevast::cli
