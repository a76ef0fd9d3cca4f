#pragma once

#include "backup.h"
#include "diff.h"
#include "download.h"
#include "import.h"
#include "register.h"
#include "restore.h"

#include <cstddef>
#include <string>

// Every text a job's summary is told in, for the window's boxes and brevast-cli's lines
// alike: one function per text, so each text is written here and nowhere else.
namespace brevast::jobs {

// How counts are written: "1234" (brevast-cli, for scripts) or "1.234" (the window).
enum class Numbers { Plain, Grouped };
std::string number(std::size_t value, Numbers numbers);

// --- A download ----------------------------------------------------------------------------

// Why a list does not add up, as a clause that follows a colon in the texts below.
std::string mismatchText(const Mismatch& mismatch);

// --- A backup ------------------------------------------------------------------------------

// A backup saved: how many records, and where.
std::string backupSavedText(std::size_t count, const std::string& path, Numbers numbers);
// A backup not saved, and why.
std::string backupNotSavedText(const BackupSummary& summary);

// --- A restore -----------------------------------------------------------------------------

// A restore's counts: restored, already present, failed, not sent.
std::string restoreCountsText(const RegisterSummary& summary, Numbers numbers);
// The fingerprint IDs to link again ("0012, 0013" after the caption); empty when no
// fingerprint was registered.
std::string relinkText(const RegisterSummary& summary);
// Why registering stopped early (cancelled, or the last record's message); empty when it
// completed.
std::string restoreStopText(const RegisterSummary& summary);
// A record of the file the central lacks.
std::string missingText(const std::string& record);
// Why a check was not made or did not read a list that adds up; empty when it was not
// asked for, or read the whole list and it adds up (whatever is missing).
std::string verificationProblemText(const Verification& verification);
// The window's one box at the end of a restore: the counts and why it stopped, the check
// (what is missing, the first `shown` of it and how many more), the IDs to link again.
std::string restoreBoxText(const RestoreSummary& summary, std::size_t shown);

// --- An import ----------------------------------------------------------------------------

// An import's counts: registered, already present, failed, not sent.
std::string importCountsText(const RegisterSummary& summary, Numbers numbers);
// Why an import stopped early (cancelled, or the last row's message); empty when it completed.
std::string importStopText(const RegisterSummary& summary);
// The window's one box at the end of an import: the counts, why it stopped, the IDs to link.
std::string importBoxText(const ImportSummary& summary);

// --- A diff --------------------------------------------------------------------------------

// A diff's lines: a record only in the file, one only in the central, the count of the same.
std::string onlyInFileText(const std::string& record);
std::string onlyInCentralText(const std::string& record);
std::string sameText(std::size_t same);
// A diff not made: the list read does not add up.
std::string diffNotDoneText(const Mismatch& mismatch);

} // namespace brevast::jobs
