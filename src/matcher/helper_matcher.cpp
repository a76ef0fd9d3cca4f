/*
 * Runs comparisons in a child process and speaks to it over two pipes. The first call to
 * available() starts the helper and has it load the library; AvzMatch() goes through available()
 * each time, so callers need no set-up call. Each request waits for its answer before the next is
 * sent. Once the process is dropped, after a refused library or a broken exchange, it is not
 * started again and every comparison gives -1.
 */
#include "helper_matcher.h"

#include "comparador.h"
#include "windows_text.h"

#include <vector>
#include <windows.h>

namespace brevast::matcher {

namespace {

void closeHandle(HANDLE& handle)
{
    if (handle)
        CloseHandle(handle);
    handle = nullptr;
}

} // namespace

struct HelperMatcher::Process {
    HANDLE process = nullptr;
    HANDLE input = nullptr;  // the helper's standard input, written here
    HANDLE output = nullptr; // its standard output, read here

    // The input is closed before the wait, since that is what tells the helper to end; the other
    // way round an idle helper would use up the two seconds.
    ~Process()
    {
        // At the end of its input the helper ends; one that does not is stopped.
        closeHandle(input);
        if (process && WaitForSingleObject(process, 2000) != WAIT_OBJECT_0)
            TerminateProcess(process, 1);
        closeHandle(output);
        closeHandle(process);
    }

    bool readExactly(char* into, std::size_t count)
    {
        // A pipe may hand over fewer bytes than asked for, so the rest is read in further turns.
        while (count > 0) {
            DWORD got = 0;
            if (!ReadFile(output, into, DWORD(count), &got, nullptr) || got == 0)
                return false;
            into += got;
            count -= got;
        }
        return true;
    }

    bool writeAll(std::string_view bytes)
    {
        while (!bytes.empty()) {
            DWORD put = 0;
            if (!WriteFile(input, bytes.data(), DWORD(bytes.size()), &put, nullptr) || put == 0)
                return false;
            bytes.remove_prefix(put);
        }
        return true;
    }

    std::optional<std::string> ask(std::string_view body)
    {
        if (!writeAll(comparador::message(body)))
            return std::nullopt;
        return comparador::readMessage(
            [this](char* into, std::size_t count) { return readExactly(into, count); });
    }

    // The helper, its standard input and output on pipes, the two pipe ends its only
    // inherited handles (no socket of this program outlives it there), no console window.
    static std::unique_ptr<Process> start(const std::string& helper)
    {
        auto made = std::make_unique<Process>();
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE childInput = nullptr;
        HANDLE childOutput = nullptr;
        if (!CreatePipe(&childInput, &made->input, &inherited, 0))
            return nullptr;
        if (!CreatePipe(&made->output, &childOutput, &inherited, 0)) {
            closeHandle(childInput);
            return nullptr;
        }
        // CreatePipe made both ends of each pipe inheritable. This program's own ends must not be:
        // another process holding a copy of the input's write end would keep the helper from
        // seeing the end of its input.
        SetHandleInformation(made->input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(made->output, HANDLE_FLAG_INHERIT, 0);

        HANDLE handles[] = {childInput, childOutput};
        SIZE_T size = 0;
        // This first call only measures: it fails as expected and leaves in size the bytes the
        // list needs.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        std::vector<char> attributes(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        bool ready = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
                     UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                               sizeof handles, nullptr, nullptr);
        if (ready) {
            STARTUPINFOEXW startup{};
            startup.StartupInfo.cb = sizeof startup;
            startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
            startup.StartupInfo.hStdInput = childInput;
            startup.StartupInfo.hStdOutput = childOutput;
            startup.lpAttributeList = list;
            const std::wstring program = wide(helper);
            // Quoted because the path may hold spaces, and a string of its own because
            // CreateProcessW may write into the command line.
            std::wstring commandLine = L"\"" + program + L"\"";
            PROCESS_INFORMATION started{};
            ready = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                   nullptr, &startup.StartupInfo, &started);
            if (ready) {
                made->process = started.hProcess;
                CloseHandle(started.hThread);
            }
            DeleteProcThreadAttributeList(list);
        }
        // Closed whether or not the helper started. If this program kept the write end of the
        // helper's output, a helper that died would not show as the end of that pipe and ReadFile
        // would wait forever.
        closeHandle(childInput);
        closeHandle(childOutput);
        return ready ? std::move(made) : nullptr;
    }
};

HelperMatcher::HelperMatcher(std::string helper, std::string library)
    : m_helper(std::move(helper)), m_library(std::move(library))
{}

HelperMatcher::~HelperMatcher() = default;

bool HelperMatcher::available()
{
    if (m_tried)
        return m_process != nullptr;
    // Set before the attempt, so that a failed start is not repeated at each comparison.
    m_tried = true;
    m_process = Process::start(m_helper);
    if (!m_process)
        return false;
    const std::optional<std::string> loaded = m_process->ask(m_library);
    if (!loaded || *loaded != std::string(1, '\1'))
        m_process.reset();
    return m_process != nullptr;
}

int HelperMatcher::AvzMatch(const Capture& first, const Capture& second, int securityLevel,
                            int threshold)
{
    if (!available())
        return -1;
    const std::optional<std::string> answer =
        m_process->ask(comparador::comparisonBody({first, second, securityLevel, threshold}));
    const std::optional<int> result = answer ? comparador::readResult(*answer) : std::nullopt;
    // With no answer, or one that is not 4 bytes long, requests and answers may be out of step, so
    // the helper is dropped rather than asked again.
    if (!result) {
        m_process.reset();
        return -1;
    }
    return *result;
}

} // namespace brevast::matcher
