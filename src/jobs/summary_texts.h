#pragma once

#include "backup.h"
#include "diff.h"
#include "download.h"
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

// "a lista lida não confere: o registro X veio repetido" (a clause, for the texts below).
std::string mismatchText(const Mismatch& mismatch);

// --- A backup ------------------------------------------------------------------------------

// "Cópia salva: N dispositivos em PATH".
std::string backupSavedText(std::size_t count, const std::string& path, Numbers numbers);
// "Cópia de segurança não salva: " and why.
std::string backupNotSavedText(const BackupSummary& summary);

// --- A restore -----------------------------------------------------------------------------

// "Restaurados: A; já existentes: B; falhas: C; não enviados: D".
std::string restoreCountsText(const RegisterSummary& summary, Numbers numbers);
// "Vincular digitais novamente: 0012, 0013"; empty when no fingerprint was registered.
std::string relinkText(const RegisterSummary& summary);
// Why registering stopped early ("Restauração cancelada.", "Restauração interrompida: ...");
// empty when it completed.
std::string restoreStopText(const RegisterSummary& summary);
// "Ausente: RECORD".
std::string missingText(const std::string& record);
// Why a check that was made did not pass as a whole: "Verificação não concluída: ...";
// empty when it read the whole list and it adds up (whatever is missing).
std::string verificationProblemText(const Verification& verification);
// The window's one box at the end of a restore: the counts and why it stopped, the check
// (what is missing, the first `shown` of it and how many more), the IDs to link again.
std::string restoreBoxText(const RestoreSummary& summary, std::size_t shown);

// --- A diff --------------------------------------------------------------------------------

// "Só no arquivo: RECORD", "Só na central: RECORD", "Iguais: N".
std::string onlyInFileText(const std::string& record);
std::string onlyInCentralText(const std::string& record);
std::string sameText(std::size_t same);
// "Comparação não feita: a lista lida não confere: ..." for a list that does not add up.
std::string diffNotDoneText(const Mismatch& mismatch);

} // namespace brevast::jobs
