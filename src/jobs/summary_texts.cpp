/*
 * Turns the jobs' summaries into Portuguese text. Small functions each build one line or clause,
 * and the box functions join them into paragraphs. An empty string from a helper means there is
 * nothing to say, and the box functions then leave out its line along with the separator.
 */
#include "summary_texts.h"

#include <algorithm>

namespace brevast::jobs {

std::string number(std::size_t value, Numbers numbers)
{
    const std::string digits = std::to_string(value);
    if (numbers == Numbers::Plain)
        return digits;
    // Brazilian Portuguese groups thousands with ".".
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before a digit when the digits left, itself included, are a multiple of
        // three: "1234567" gets one at i = 1 (6 left) and i = 4 (3 left), giving "1.234.567". The
        // i > 0 test keeps "123" from starting with a dot.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += '.';
        grouped += digits[i];
    }
    return grouped;
}

// Ends without a full stop, which the callers add. Its counts are written plain, even inside a box
// whose other numbers are grouped.
std::string mismatchText(const Mismatch& mismatch)
{
    switch (mismatch.kind) {
    case Mismatch::Kind::Repeated:
        return "a lista lida não confere: o registro " + mismatch.record + " veio repetido";
    case Mismatch::Kind::Count:
        break;
    }
    return "a lista lida não confere: " + std::to_string(mismatch.read) + " registros lidos, " +
           std::to_string(mismatch.announced) + " anunciados";
}

std::string backupSavedText(std::size_t count, const std::string& path, Numbers numbers)
{
    return "Cópia salva: " + number(count, numbers) + " dispositivos em " + path;
}

std::string backupNotSavedText(const BackupSummary& summary)
{
    std::string why;
    // Tested in the order the work happens: a reading that failed or was cancelled, then a list
    // read whole that does not add up, then the saving itself. The mismatch has to come after
    // read(), which is true for such a list too.
    if (!summary.download.read())
        // The session has said why the reading stopped (kNoAnswer).
        why = "a leitura da lista não terminou.";
    else if (summary.download.mismatch)
        why = mismatchText(*summary.download.mismatch) + ".";
    else
        why = summary.saveProblem.value_or(std::string());
    return "Cópia de segurança não salva: " + why;
}

namespace {

// Registered records' counts, the first under `registered` ("Restaurados", "Cadastrados").
std::string countsText(std::string_view registered, const RegisterSummary& s, Numbers numbers)
{
    // For a finished job the four counts add up to the records given, since each record is either
    // sent, with one outcome, or not sent.
    return std::string(registered) + ": " + number(s.registered, numbers) +
           "; já existentes: " + number(s.existing, numbers) +
           "; falhas: " + number(s.failed, numbers) +
           "; não enviados: " + number(s.notSent, numbers);
}

// Why registering stopped early, for the work named `work` ("Restauração", "Importação").
std::string stopText(std::string_view work, const RegisterSummary& summary)
{
    // A cancelled job gets its own wording and leaves out lastMessage, which may only be the
    // ordinary answer to the last record. The other early endings quote it as the reason.
    switch (summary.ending) {
    case Ending::Completed:
        return {};
    case Ending::Cancelled:
        return std::string(work) + " cancelada.";
    case Ending::MemoryFull:
    case Ending::NoAnswer:
    case Ending::LinkFailed:
    case Ending::Error:
        break;
    }
    // Without a message the sentence closes with a full stop instead of a colon with nothing after
    // it.
    if (summary.lastMessage.empty())
        return std::string(work) + " interrompida.";
    return std::string(work) + " interrompida: " + summary.lastMessage;
}

} // namespace

std::string restoreCountsText(const RegisterSummary& s, Numbers numbers)
{
    return countsText("Restaurados", s, numbers);
}

std::string relinkText(const RegisterSummary& summary)
{
    if (summary.relink.empty())
        return {};
    std::string text = "Vincular digitais novamente: ";
    for (std::size_t i = 0; i < summary.relink.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += summary.relink[i];
    }
    return text;
}

std::string restoreStopText(const RegisterSummary& summary)
{
    return stopText("Restauração", summary);
}

std::string missingText(const std::string& record)
{
    return "Ausente: " + record;
}

std::string verificationProblemText(const Verification& v)
{
    using State = Verification::State;
    switch (v.state) {
    case State::NotAsked:
        return {};
    case State::NoLink:
        return "Verificação não feita: sem conexão com a central.";
    case State::Stopped:
        // Only "Desconectar" stops the window's check; brevast-cli's SIGINT says nothing.
        return "Verificação não concluída: a conexão terminou.";
    case State::Unfinished:
        // The session's own message says more than the general wording, which is used only when
        // there is none.
        return "Verificação não concluída: " +
               (v.read.result.message.empty() ? std::string("a leitura da lista não terminou.")
                                              : v.read.result.message);
    case State::Read:
        break;
    }
    // Missing records are not mentioned here, so an empty result means only that the list adds up;
    // restoreBoxText() names what is missing.
    if (v.read.mismatch)
        return "Verificação não concluída: " + mismatchText(*v.read.mismatch) + ".";
    return {};
}

// Builds up to three paragraphs: the counts with the reason for stopping, the check, and the
// fingerprints to link again. The first is always there, the others only when they have text.
std::string restoreBoxText(const RestoreSummary& summary, std::size_t shown)
{
    const RegisterSummary& s = summary.registered;
    const Verification& v = summary.verification;
    std::string counts = restoreCountsText(s, Numbers::Grouped);
    if (const std::string stop = restoreStopText(s); !stop.empty())
        counts += "\n" + stop;
    std::vector<std::string> parts{counts};

    std::string check = verificationProblemText(v);
    // Only a list read to its end fills `missing`; in the other states an empty one proves
    // nothing, so the problem text stands alone.
    if (v.state == Verification::State::Read) {
        const std::vector<std::string>& missing = v.missing;
        std::string lines;
        if (missing.empty() && !v.read.mismatch) {
            // Sent and unsent together make up the file, and the comparison covered both. With 7
            // sent and 3 unsent, all 10 can still be in the central if it held those 3 before.
            lines = "Verificação: os " + number(s.sent() + s.notSent, Numbers::Grouped) +
                    " registros do arquivo estão na central.";
        } else if (!missing.empty()) {
            lines = "Registros do arquivo ausentes ou diferentes na central (" +
                    number(missing.size(), Numbers::Grouped) + "):";
            // Capped so that a long list does not overfill the box: 25 missing with `shown` at 20
            // gives 20 lines and "e mais 5". As `listed` never exceeds the size, the subtraction
            // below cannot wrap.
            const std::size_t listed = std::min(missing.size(), shown);
            for (std::size_t i = 0; i < listed; ++i)
                lines += "\n" + missing[i];
            if (missing.size() > listed)
                lines += "\ne mais " + number(missing.size() - listed, Numbers::Grouped);
        }
        // A list that does not add up can also lack records: the mismatch then comes first and the
        // missing ones follow on the next line. With a mismatch and nothing missing, `lines` is
        // empty and the mismatch stands alone.
        if (!lines.empty())
            check = check.empty() ? lines : check + "\n" + lines;
    }
    if (!check.empty())
        parts.push_back(check);
    if (const std::string relink = relinkText(s); !relink.empty())
        parts.push_back(relink);

    std::string text;
    // A blank line separates paragraphs, while lines within one are joined by a single line break.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            text += "\n\n";
        text += parts[i];
    }
    return text;
}

std::string importCountsText(const RegisterSummary& s, Numbers numbers)
{
    return countsText("Cadastrados", s, numbers);
}

std::string importStopText(const RegisterSummary& summary)
{
    return stopText("Importação", summary);
}

// Has no check paragraph, as an import does not read the list back. The stop reason sits right
// under the counts, and the relink line is set apart by a blank line.
std::string importBoxText(const ImportSummary& summary)
{
    const RegisterSummary& s = summary.registered;
    std::string text = importCountsText(s, Numbers::Grouped);
    if (const std::string stop = importStopText(s); !stop.empty())
        text += "\n" + stop;
    if (const std::string relink = relinkText(s); !relink.empty())
        text += "\n\n" + relink;
    return text;
}

std::string onlyInFileText(const std::string& record)
{
    return "Só no arquivo: " + record;
}

std::string onlyInCentralText(const std::string& record)
{
    return "Só na central: " + record;
}

std::string sameText(std::size_t same)
{
    return "Iguais: " + std::to_string(same);
}

// Takes the mismatch itself, so the caller must have found one before asking for this text.
std::string diffNotDoneText(const Mismatch& mismatch)
{
    return "Comparação não feita: " + mismatchText(mismatch) + ".";
}

} // namespace brevast::jobs
