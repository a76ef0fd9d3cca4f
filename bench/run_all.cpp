// brevast-bench: every benchmark with its floor, measured in the same run, and the table of
// figures and ratios. These machines are noisy, so each figure is the median of several
// runs, the runs of a figure and of its floor take turns, and only ratios are judged.
//
//   brevast-bench [--help] [--rounds N] [--windows FOLDER]
//                 [--only startup|download|growth|receive|click|monitor|flood|journal|memory|
//                         spreadsheet|gateway|windows]...
//
// Unknown options, stray arguments and unknown sections are refused before anything runs.
//
// The programs it runs are its neighbours in the build's bin/ folder. Every window runs on
// the offscreen platform; every connection is to 127.0.0.1.
#include "import/rows.h"
#include "import/sheet_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

std::string g_bin;            // the folder of the programs
std::vector<pid_t> g_servers; // running, to be stopped on any way out

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "brevast-bench: %s\n", why.c_str());
    for (const pid_t pid : g_servers)
        stop(pid);
    std::exit(1);
}

std::string program(const char* name)
{
    return g_bin + "/" + name;
}

pid_t spawn(const std::vector<std::string>& argv, int out)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        fail("cannot start " + argv[0] + ": " + std::strerror(error));
    return pid;
}

// One finished run of a program: from just before its start to just after its end.
struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system
    double peakMb = 0;     // its resident set's high-water mark
    std::string output;
};

Run timed(const std::vector<std::string>& argv)
{
    char path[] = "/tmp/brevast-bench-XXXXXX";
    const int out = mkstemp(path);
    if (out < 0)
        fail("no temporary file");
    unlink(path);

    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = spawn(argv, out);
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakMb = double(usage.ru_maxrss) / 1024.0;
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);

    lseek(out, 0, SEEK_SET);
    char buffer[65536];
    for (ssize_t got; (got = read(out, buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, std::size_t(got));
    close(out);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + (WIFEXITED(status)
                            ? " ended with status " + std::to_string(WEXITSTATUS(status))
                            : " was killed by signal " + std::to_string(WTERMSIG(status))));
    return run;
}

// A server that runs for a whole section: started once, its port read from its first line.
class Server {
public:
    explicit Server(const std::vector<std::string>& argv)
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            fail("no pipe");
        m_pid = spawn(argv, pipeFds[1]);
        g_servers.push_back(m_pid);
        close(pipeFds[1]);
        std::string line;
        pollfd wait{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 20000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(pipeFds[0]);
        m_port = std::atoi(line.c_str());
        if (m_port <= 0)
            fail(argv[0] + " printed no port");
    }
    ~Server()
    {
        g_servers.erase(std::find(g_servers.begin(), g_servers.end(), m_pid));
        stop(m_pid);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    std::string port() const { return std::to_string(m_port); }
    // Processor time the server's threads have used so far, to the nanosecond (the
    // process's own counters tick a hundred times a second, too coarse for short runs). A
    // server that is gone ends the benchmark: its figures would be naught.
    double cpuSeconds() const
    {
        const std::string tasks = "/proc/" + std::to_string(m_pid) + "/task";
        DIR* folder = opendir(tasks.c_str());
        if (!folder)
            fail("a server of the benchmark is gone");
        double nanoseconds = 0;
        while (const dirent* entry = readdir(folder)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
            double thread = 0;
            if (in >> thread)
                nanoseconds += thread;
        }
        closedir(folder);
        return nanoseconds / 1e9;
    }

private:
    pid_t m_pid = 0;
    int m_port = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string format(const char* pattern, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string ms(double seconds)
{
    return format(seconds < 0.1 ? "%.1f ms" : "%.0f ms", seconds * 1000);
}

std::string grouped(long value)
{
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// A folder of the run's own for the files it makes; removed by its owner.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char path[] = "/tmp/brevast-bench-XXXXXX";
        if (!mkdtemp(path))
            fail("no temporary folder");
        m_path = path;
    }
    ~ScratchFolder() { std::filesystem::remove_all(m_path); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const char* name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// --- The table -------------------------------------------------------------------------

struct Row {
    std::string what, figure, floor;
    double ratio = 0;
    std::optional<double> target; // the ratio must not exceed it; none: shown, not judged
    std::string extra;            // a further condition, already judged
    bool extraMet = true;
};
std::vector<Row> g_rows;
std::vector<std::string> g_notes;

void printRows()
{
    std::printf("\n| Measure | Brevast | Floor | Ratio | Target | Met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : g_rows) {
        const bool met = (!r.target || r.ratio <= *r.target) && r.extraMet;
        std::string target = r.target ? format("≤ %.1f ×", *r.target) : std::string();
        if (!r.extra.empty())
            target += (target.empty() ? "" : "; ") + r.extra;
        std::printf("| %s | %s | %s | %.2f | %s | %s |\n", r.what.c_str(), r.figure.c_str(),
                    r.floor.c_str(), r.ratio, target.c_str(), met ? "yes" : "**no**");
    }
    for (const std::string& note : g_notes)
        std::printf("\n%s\n", note.c_str());
}

// --- Sections ----------------------------------------------------------------------------

void startup(int rounds)
{
    std::fprintf(stderr, "start-up...\n");
    std::istringstream size(timed({program("brevast-bench-window"), "--print-size"}).output);
    std::string width, height;
    size >> width >> height;
    // The window opens its event journal as it starts: one of the run's own, never the user's.
    const ScratchFolder scratch;
    const std::string journal = scratch.file("eventos.sqlite");
    // The floor first; the others tell what the start-up is made of.
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"bare QWidget (the floor)", {program("brevast-bench-bare-window"), width, height}},
        {"bare QWidget + one caption",
         {program("brevast-bench-bare-window"), width, height, "--caption"}},
        {"bare QWidget + Qt Network", {program("brevast-bench-bare-window-net"), width, height}},
        {"bare QWidget + Qt Network + one caption",
         {program("brevast-bench-bare-window-net"), width, height, "--caption"}},
        {"brevast", {program("brevast"), "--quit-after-first-frame", "--journal", journal}},
    };
    for (const auto& p : programs)
        timed(p.second); // the first runs warm the file cache
    std::vector<std::vector<double>> times(programs.size()), memory(programs.size());
    for (int i = 0; i < rounds * 2 + 1; ++i) {
        for (std::size_t k = 0; k < programs.size(); ++k) {
            const Run run = timed(programs[k].second);
            times[k].push_back(run.seconds);
            memory[k].push_back(run.peakMb);
        }
    }
    const double bt = median(times.front()), bm = median(memory.front());
    const double at = median(times.back()), am = median(memory.back());
    g_rows.push_back({"Start-up " + width + "×" + height + ", process start to first frame",
                      ms(at),
                      ms(bt) + " (bare QWidget)",
                      at / bt,
                      1.3,
                      {},
                      true});
    g_rows.push_back({"Start-up, peak memory (VmHWM)",
                      format("%.1f MB", am),
                      format("%.1f MB", bm) + " (bare QWidget)",
                      am / bm,
                      1.3,
                      {},
                      true});

    std::string note = "Start-up, what it is made of (medians, offscreen):\n\n"
                       "| Program | Start to first frame | × floor | Peak memory | × floor |\n"
                       "|---|---|---|---|---|\n";
    for (std::size_t k = 0; k < programs.size(); ++k) {
        const double t = median(times[k]), m = median(memory[k]);
        note += "| " + programs[k].first + " | " + ms(t) + " | " + format("%.2f", t / bt) + " | " +
                format("%.1f MB", m) + " | " + format("%.2f", m / bm) + " |\n";
    }
    g_notes.push_back(note);
}

// --- Downloads ----------------------------------------------------------------------------

// One download of N records, in seconds: `wall` on the clock over what the program times
// (the window: press to laid-out list; the ping-pong: its round trips; brevast-cli: start to
// exit), `whole` from the program's start to its exit, and the processor time of each side.
// A round trip waits for each side in turn, so on a quiet machine the two processor times
// add up to about the time on the clock; on a busy one the clock also counts the waits for a
// processor, which the processor times leave out (not so the time a host takes from a
// virtual processor: see growth()).
struct Sample {
    double wall = 0, whole = 0;
    double client = 0, server = 0;
    double cpu() const { return client + server; }
};

// The start of a program's output, on one line, for a message saying why it was refused.
std::string excerpt(const std::string& output)
{
    std::string out = output.substr(0, 160);
    std::replace(out.begin(), out.end(), '\n', '/');
    return "\"" + out + (output.size() > out.size() ? "…\"" : "\"");
}

// The ping-pong client prints the nanoseconds of its round trips and nothing else; a round
// trip that falls short ends it with status 1, which timed() refuses.
double pingpongSeconds(const std::string& output, int roundTrips)
{
    const bool digits = output.size() > 1 && output.back() == '\n' &&
                        output.find_first_not_of("0123456789") == output.size() - 1;
    const double nanoseconds = digits ? std::strtod(output.c_str(), nullptr) : 0;
    if (nanoseconds <= 0)
        fail("brevast-bench-pingpong, " + std::to_string(roundTrips) + " round trips, printed " +
             excerpt(output) + " instead of their nanoseconds");
    return nanoseconds / 1e9;
}

// Why brevast-cli's listing of N records is not whole, or an empty text when it is. Whole is
// "Quantidade: N", a line per record (the record's bytes in hexadecimal, as long for every
// record, then its fields) and "Leitura finalizada!", nothing else. The simulated central's
// records differ from one another, so a repeated record is one read twice.
std::string listingProblem(const std::string& output, int records)
{
    std::vector<std::string_view> lines;
    for (std::string_view rest(output); !rest.empty();) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            return "its last line is unfinished";
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    const auto n = std::size_t(records);
    if (lines.size() != n + 2)
        return std::to_string(lines.size()) + " lines where " + std::to_string(n + 2) +
               " were due, the last " + excerpt(lines.empty() ? "" : std::string(lines.back()));
    if (lines.front() != "Quantidade: " + std::to_string(records))
        return "its first line is " + excerpt(std::string(lines.front()));
    if (lines.back() != "Leitura finalizada!")
        return "its last line is " + excerpt(std::string(lines.back()));
    const std::size_t digits = n > 0 ? lines[1].find(" | ") : 0;
    std::unordered_set<std::string_view> seen;
    seen.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::string_view record = lines[i].substr(0, digits);
        const bool wellFormed = digits > 0 && digits % 2 == 0 && lines[i].size() > digits + 3 &&
                                lines[i].substr(digits, 3) == " | " &&
                                std::all_of(record.begin(), record.end(), [](char c) {
                                    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                                });
        if (!wellFormed)
            return "record line " + std::to_string(i) + " is " + excerpt(std::string(lines[i]));
        if (!seen.insert(record).second)
            return "record line " + std::to_string(i) + " repeats an earlier record";
    }
    return {};
}

// The window prints a line for the download, if it found it whole: the nanoseconds from the
// press to the laid-out list, its processor time meanwhile and the rows in the list. A
// download that is not whole ends it with status 1, which timed() refuses.
Sample windowSample(const Run& run, int records)
{
    std::istringstream in(run.output);
    long long elapsed = 0, cpu = 0, rows = -1;
    std::string more;
    if (!(in >> elapsed >> cpu >> rows) || (in >> more) || elapsed <= 0 || cpu <= 0 ||
        rows != records)
        fail("brevast-bench-window, " + std::to_string(records) + " records, printed " +
             excerpt(run.output));
    Sample s;
    s.wall = double(elapsed) / 1e9;
    s.whole = run.seconds;
    s.client = double(cpu) / 1e9;
    return s;
}

// The three downloads of N records: the floor's from the ping-pong server of the section,
// brevast-cli's and the window's from a central of their own holding N records. Each run's
// output is checked before any of its figures counts; a run that fails its check ends the
// benchmark with the reason.
class Downloads {
public:
    Downloads(const Server& floorServer, int records)
        : m_floor(floorServer), m_records(records), m_n(std::to_string(records)),
          m_central({program("central-sim"), "--records", m_n})
    {}

    Sample pingpong() const
    {
        const double before = m_floor.cpuSeconds();
        const Run run = timed({program("brevast-bench-pingpong"), "client", "--port",
                               m_floor.port(), "--round-trips", m_n, "--answer", "42"});
        Sample s;
        s.server = m_floor.cpuSeconds() - before;
        s.wall = pingpongSeconds(run.output, m_records);
        s.whole = run.seconds;
        s.client = run.cpuSeconds;
        return s;
    }

    Sample cli() const
    {
        const double before = m_central.cpuSeconds();
        const Run run = timed({program("brevast-cli"), "--host", "127.0.0.1", "--port",
                               m_central.port(), "devices", "list"});
        Sample s;
        s.server = m_central.cpuSeconds() - before;
        const std::string problem = listingProblem(run.output, m_records);
        if (!problem.empty())
            fail("brevast-cli devices list, " + m_n + " records, not whole: " + problem);
        s.wall = s.whole = run.seconds;
        s.client = run.cpuSeconds;
        return s;
    }

    Sample window() const
    {
        const double before = m_central.cpuSeconds();
        const Run run =
            timed({program("brevast-bench-window"), "--port", m_central.port(), "--records", m_n});
        const double central = m_central.cpuSeconds() - before;
        Sample s = windowSample(run, m_records);
        s.server = central;
        return s;
    }

private:
    const Server& m_floor;
    int m_records;
    std::string m_n;
    Server m_central;
};

// Each measure's median on its own, as the table shows them.
Sample medianOf(const std::vector<Sample>& runs)
{
    const auto of = [&](double Sample::*field) {
        std::vector<double> values;
        for (const Sample& s : runs)
            values.push_back(s.*field);
        return median(values);
    };
    Sample m;
    m.wall = of(&Sample::wall);
    m.whole = of(&Sample::whole);
    m.client = of(&Sample::client);
    m.server = of(&Sample::server);
    return m;
}

struct Download {
    Sample pingpong, cli, window; // medians
};

Download download(int records, int rounds)
{
    std::fprintf(stderr, "download of %d records...\n", records);
    const Server floorServer({program("brevast-bench-pingpong"), "serve", "--answer", "42"});
    const Downloads downloads(floorServer, records);
    std::vector<Sample> pingpong, cli, window;
    for (int i = 0; i < rounds; ++i) {
        pingpong.push_back(downloads.pingpong());
        cli.push_back(downloads.cli());
        window.push_back(downloads.window());
    }
    return {medianOf(pingpong), medianOf(cli), medianOf(window)};
}

std::string us(double seconds)
{
    return format("%.1f µs", seconds * 1e6);
}

void downloads(int rounds)
{
    const int records = 10000;
    const Download d = download(records, rounds);
    g_rows.push_back({"Download of 10,000 records, `brevast-cli devices list`, start to exit",
                      ms(d.cli.wall),
                      ms(d.pingpong.whole) + " (ping-pong, start to exit)",
                      d.cli.wall / d.pingpong.whole,
                      1.5,
                      {},
                      true});
    g_rows.push_back({"Download of 10,000 records, window, press to laid-out list",
                      ms(d.window.wall),
                      ms(d.pingpong.wall) + " (ping-pong, round trips)",
                      d.window.wall / d.pingpong.wall,
                      1.5,
                      {},
                      true});
    const auto line = [&](const char* what, const Sample& s) {
        return std::string("| ") + what + " | " + us(s.wall / records) + " | " +
               us(s.client / records) + " | " + us(s.server / records) + " |\n";
    };
    g_notes.push_back(
        "Download of 10,000 records, per record (medians): a round trip waits for both sides "
        "in turn, so its time is about the processor time of the two.\n\n"
        "| Run | Time per record | Client's processor time | Central's processor time |\n"
        "|---|---|---|---|\n" +
        line("ping-pong (floor)", d.pingpong) + line("brevast-cli with central-sim", d.cli) +
        line("window with central-sim", d.window));
}

// --- Windows -----------------------------------------------------------------------------

// The Windows brevast-cli.exe (scripts/windows.sh's folder) under Wine against the Linux
// brevast-cli: the same listing of 10,000 records from the same central, the two taking
// turns. Wine's server is kept running through the section, as on a desktop where Wine is in
// use, so each run pays for Wine's start of a program, not of Wine itself; that start alone
// (--version) is shown beside.
void windowsCli(int rounds, const std::string& folder)
{
    const std::string wine = "/usr/lib/wine/wine64";
    const std::string wineserver = "/usr/lib/wine/wineserver";
    const std::string cli = folder + "/brevast-cli.exe";
    if (access(cli.c_str(), R_OK) != 0 || access(wine.c_str(), X_OK) != 0) {
        g_notes.push_back("Windows: no " + cli + " or no Wine (" + wine +
                          "); scripts/windows.sh builds the folder.");
        return;
    }
    std::fprintf(stderr, "Windows brevast-cli.exe under Wine...\n");
    setenv("WINEDEBUG", "-all", 1);
    // A Wine prefix of the benchmark's own, beside the folder, whose server it may stop.
    setenv("WINEPREFIX", (folder + "/../wine-bench").c_str(), 0);
    const auto wineServer = [&](const char* option) {
        int status = 0;
        waitpid(spawn({wineserver, option}, -1), &status, 0);
    };
    const int records = 10000;
    const std::string n = std::to_string(records);
    const Server central({program("central-sim"), "--records", n});
    const auto listing = [&](const std::string& program, bool underWine) {
        std::vector<std::string> argv{program,        "--host",  "127.0.0.1", "--port",
                                      central.port(), "devices", "list"};
        if (underWine)
            argv.insert(argv.begin(), wine);
        const Run run = timed(argv);
        const std::string problem = listingProblem(run.output, records);
        if (!problem.empty())
            fail(program + " devices list, " + n + " records, not whole: " + problem);
        return run.seconds;
    };
    // The first start under Wine sets up its prefix when there is none yet. Then its server
    // stays, for 30 s after its last program, so a benchmark that fails leaves none behind.
    timed({wine, cli, "--version"});
    wineServer("-p30");
    std::vector<double> windows, linux, started;
    for (int i = 0; i < rounds; ++i) {
        windows.push_back(listing(cli, true));
        linux.push_back(listing(program("brevast-cli"), false));
        started.push_back(timed({wine, cli, "--version"}).seconds);
    }
    wineServer("--kill");
    const double w = median(windows), l = median(linux);
    g_rows.push_back({"`devices list` of 10,000 records, Windows `brevast-cli.exe` under Wine, "
                      "start to exit",
                      ms(w),
                      ms(l) + " (Linux `brevast-cli`, the same listing)",
                      w / l,
                      {},
                      {},
                      true});
    g_notes.push_back("Windows under Wine: `brevast-cli.exe --version`, Wine's start of a program "
                      "and nothing else, takes " +
                      ms(median(started)) + " (median); the listing's difference is " + ms(w - l) +
                      ".");
}

// --- Growth ------------------------------------------------------------------------------

// The least-squares line through the points: seconds = fixed + perRecord × records.
struct Line {
    double fixed = 0, perRecord = 0;
    double at(double records) const { return fixed + perRecord * records; }
};

Line leastSquares(const std::vector<double>& x, const std::vector<double>& y)
{
    const double n = double(x.size());
    double sx = 0, sy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
    }
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - sx / n) * (x[i] - sx / n);
        sxy += (x[i] - sx / n) * (y[i] - sy / n);
    }
    Line line;
    line.perRecord = sxy / sxx;
    line.fixed = sy / n - line.perRecord * sx / n;
    return line;
}

// How one measure of one program grows with the records: the line over every size, the
// extra time per extra record over the lower sizes and over the upper ones (a line bending
// upwards has the upper slope above the lower), and how far each size lies from the line.
struct Growth {
    Line line;
    double lower = 0, upper = 0;
    std::vector<double> residuals; // measured less the line, a size each
    double bend() const { return upper / lower; }
};

// `split` is the first size of the upper range and the last of the lower one.
Growth growthOf(const std::vector<double>& sizes, const std::vector<double>& seconds,
                std::size_t split)
{
    const auto part = [](const std::vector<double>& v, std::size_t from, std::size_t to) {
        return std::vector<double>(v.begin() + std::ptrdiff_t(from),
                                   v.begin() + std::ptrdiff_t(to));
    };
    Growth g;
    g.line = leastSquares(sizes, seconds);
    g.lower = leastSquares(part(sizes, 0, split + 1), part(seconds, 0, split + 1)).perRecord;
    g.upper = leastSquares(part(sizes, split, sizes.size()), part(seconds, split, sizes.size()))
                  .perRecord;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        g.residuals.push_back(seconds[i] - g.line.at(sizes[i]));
    return g;
}

void growth(int rounds)
{
    // From 1,000 records, where the fixed costs (process start, the window's first batch)
    // weigh about as much as the records, to 65,535, the most a central can announce (its
    // count is two bytes), in steps of four: each step of the range weighs alike in the fit,
    // and with four sizes the line has two points to spare against which to judge it. The
    // lower range is 1,000 to 16,000, the upper 16,000 to 65,535.
    const std::vector<int> sizes = {1000, 4000, 16000, 65535};
    const std::size_t split = 2;

    const Server floorServer({program("brevast-bench-pingpong"), "serve", "--answer", "42"});
    std::vector<std::unique_ptr<Downloads>> at;
    for (const int records : sizes)
        at.push_back(std::make_unique<Downloads>(floorServer, records));
    std::fprintf(stderr, "growth: first runs, not counted...\n");
    at.front()->pingpong();
    at.front()->cli();
    at.front()->window();

    // The sizes take turns, upwards in one round and downwards in the next, so whatever else
    // the machine does over the section lands on every size alike rather than bending the
    // line. Each size then counts its least run, not its median: what else runs only ever
    // adds time, and on a virtual machine it adds processor time too (a virtual processor
    // the host takes away still counts as used by whatever ran on it), in bursts of seconds
    // that can spoil most runs of a size. The least run is the one nearest the program's own
    // cost.
    std::vector<std::vector<Sample>> pingpong(sizes.size()), cli(sizes.size()),
        window(sizes.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < sizes.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : sizes.size() - 1 - k;
            std::fprintf(stderr, "growth, round %d of %d: %d records...\n", round + 1, rounds,
                         sizes[i]);
            pingpong[i].push_back(at[i]->pingpong());
            cli[i].push_back(at[i]->cli());
            window[i].push_back(at[i]->window());
        }
    }

    struct Series {
        std::string name, cpuWhat, wallWhat;
        // A size each: the least of the runs, to which the lines are fitted, and the median.
        std::vector<double> cpu, wall, cpuMedian, wallMedian;
        Growth cpuGrowth, wallGrowth;
    };
    const std::vector<double> x(sizes.begin(), sizes.end());
    const auto series = [&](std::string name, std::string cpuWhat, std::string wallWhat,
                            const std::vector<std::vector<Sample>>& runs) {
        Series s{std::move(name), std::move(cpuWhat), std::move(wallWhat), {}, {}, {}, {}, {}, {}};
        for (const std::vector<Sample>& r : runs) {
            std::vector<double> cpu, wall;
            for (const Sample& one : r) {
                cpu.push_back(one.cpu());
                wall.push_back(one.wall);
            }
            s.cpu.push_back(*std::min_element(cpu.begin(), cpu.end()));
            s.wall.push_back(*std::min_element(wall.begin(), wall.end()));
            s.cpuMedian.push_back(median(cpu));
            s.wallMedian.push_back(median(wall));
        }
        s.cpuGrowth = growthOf(x, s.cpu, split);
        s.wallGrowth = growthOf(x, s.wall, split);
        // More records cannot take less processor time: a slope at or below zero is a
        // broken measurement, not a figure.
        if (s.cpuGrowth.lower <= 0 || s.cpuGrowth.upper <= 0)
            fail("growth: " + s.name + "'s processor time did not grow with the records (" +
                 us(s.cpuGrowth.lower) + " and " + us(s.cpuGrowth.upper) + " per record)");
        return s;
    };
    const Series floor =
        series("ping-pong (floor)", "processor, client + server", "wall, round trips", pingpong);
    const std::vector<Series> measured = {
        series("brevast-cli", "processor, client + central", "wall, start to exit", cli),
        series("window", "processor, window + central", "wall, press to laid-out list", window),
    };

    const std::string lowerRange = grouped(sizes.front()) + "→" + grouped(sizes[split]);
    const std::string upperRange = grouped(sizes[split]) + "→" + grouped(sizes.back());
    for (const Series& s : measured) {
        const Growth& g = s.cpuGrowth;
        const Growth& f = floor.cpuGrowth;
        const bool slower = g.line.perRecord >= f.line.perRecord;
        // The ping-pong's round trips cost the same whatever their number, so its line
        // cannot bend downwards: a bend below 1 is its noise (0.73 in one run, which took
        // the rule below 1.2 and failed programs as straight as itself). The bend judged is
        // against at least a straight line.
        const double floorBend = std::max(1.0, f.bend());
        g_rows.push_back(
            {"Growth, " + s.name + ", processor time (its own + the central's, least of " +
                 std::to_string(rounds) + " runs a size): extra time per record " + upperRange +
                 " ÷ " + lowerRange,
             format("%.2f", g.bend()) + " (" + us(g.upper) + " ÷ " + us(g.lower) + ")",
             format("%.2f", f.bend()) + " (ping-pong: " + us(f.upper) + " ÷ " + us(f.lower) +
                 (f.bend() < 1 ? "; taken as 1.00" : "") + ")",
             g.bend() / floorBend, 1.2,
             "per record no less than the ping-pong's round trip (" + us(g.line.perRecord) +
                 (slower ? " ≥ " : " < ") + us(f.line.perRecord) + ")",
             slower});
    }

    std::string note = "Growth: the downloads of " + grouped(sizes[0]);
    for (std::size_t i = 1; i < sizes.size(); ++i)
        note += (i + 1 < sizes.size() ? ", " : " and ") + grouped(sizes[i]);
    note += " records, the sizes in turns, " + std::to_string(rounds) +
            (rounds == 1 ? " run" : " runs") +
            " a size: the least run, and the median in brackets. Processor time is the "
            "client's and its server's, added up run by run; it is the measure judged, the "
            "time on the clock (wall) also counting the waits for a processor.\n\n"
            "| Records | ping-pong processor | ping-pong wall | brevast-cli processor | "
            "brevast-cli wall | window processor | window wall |\n"
            "|---|---|---|---|---|---|---|\n";
    const auto both = [](double least, double middle) {
        return ms(least) + " (" + ms(middle) + ")";
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        note += "| " + grouped(sizes[i]);
        for (const Series* s : {&floor, &measured[0], &measured[1]})
            note += " | " + both(s->cpu[i], s->cpuMedian[i]) + " | " +
                    both(s->wall[i], s->wallMedian[i]);
        note += " |\n";
    }
    note += "\nLeast-squares lines through the least runs, time = fixed + per record × "
            "records, over every size; the "
            "extra time per extra record over the lower and the upper sizes (a line bending "
            "upwards has the upper above the lower); each size's distance from the line, "
            "measured less fitted:\n\n"
            "| Program | Time | Fixed | Per record | × ping-pong's | Off the line, by size | "
            "Per record " +
            lowerRange + " | Per record " + upperRange + " | Upper ÷ lower |\n" +
            "|---|---|---|---|---|---|---|---|---|\n";
    const auto residuals = [](const Growth& g) {
        std::string out;
        for (const double r : g.residuals)
            out += (out.empty() ? "" : ", ") + format("%+.1f", r * 1000);
        return out + " ms";
    };
    const auto fitLine = [&](const Series& s, bool cpu) {
        const Growth& g = cpu ? s.cpuGrowth : s.wallGrowth;
        const Growth& f = cpu ? floor.cpuGrowth : floor.wallGrowth;
        std::string warning;
        if (&s != &floor && g.line.perRecord < f.line.perRecord)
            warning = " (below the ping-pong's: not to be trusted)";
        note += "| " + s.name + " | " + (cpu ? s.cpuWhat : s.wallWhat) + " | " + ms(g.line.fixed) +
                " | " + us(g.line.perRecord) + warning + " | " +
                format("%.2f", g.line.perRecord / f.line.perRecord) + " | " + residuals(g) + " | " +
                us(g.lower) + " | " + us(g.upper) + " | " + format("%.2f", g.bend()) + " |\n";
    };
    for (const bool cpu : {true, false}) {
        fitLine(floor, cpu);
        for (const Series& s : measured)
            fitLine(s, cpu);
    }
    g_notes.push_back(note);
}

void receive(int rounds)
{
    std::fprintf(stderr, "receive path...\n");
    const Run run = timed({program("brevast-bench-receive"), "--benchmark_format=json",
                           "--benchmark_repetitions=" + std::to_string(rounds * 2 + 1),
                           "--benchmark_enable_random_interleaving=true"});
    const QJsonArray results = QJsonDocument::fromJson(QByteArray::fromStdString(run.output))
                                   .object()
                                   .value(QStringLiteral("benchmarks"))
                                   .toArray();
    std::map<QString, QJsonObject> medians;
    for (const QJsonValue& v : results) {
        const QJsonObject o = v.toObject();
        if (o.value(QStringLiteral("aggregate_name")).toString() == QStringLiteral("median"))
            medians[o.value(QStringLiteral("run_name")).toString().section(u'/', 0, 0)] = o;
    }
    const QJsonObject floor = medians[QStringLiteral("ReassemblerAlone")];
    const QJsonObject path = medians[QStringLiteral("ReceivePath")];
    if (floor.isEmpty() || path.isEmpty())
        fail("no medians from brevast-bench-receive");
    const QJsonObject decoding = medians[QStringLiteral("DecodingAlone")];
    const double pathMs = path.value(QStringLiteral("real_time")).toDouble();
    const double decodingMs = decoding.value(QStringLiteral("real_time")).toDouble();
    const double floorMs = floor.value(QStringLiteral("real_time")).toDouble();
    const double rate = path.value(QStringLiteral("reports_per_second")).toDouble();
    g_rows.push_back({"Receive path, 1,000,000 event reports in reads of 1 to 2,000 bytes",
                      format("%.0f ms", pathMs) + format(" (%.2f M reports/s)", rate / 1e6),
                      format("%.0f ms", floorMs) + " (reassembler alone)", pathMs / floorMs,
                      std::nullopt, "≥ 1 M reports/s", rate >= 1e6});
    const QJsonObject traced = medians[QStringLiteral("ReceivePathTraced")];
    if (traced.isEmpty())
        fail("no median of the traced receive path from brevast-bench-receive");
    const double tracedMs = traced.value(QStringLiteral("real_time")).toDouble();
    g_rows.push_back({"Receive path with a trace listener nobody reads, 1,000,000 event reports",
                      format("%.0f ms", tracedMs),
                      format("%.0f ms", pathMs) + " (no listener)",
                      tracedMs / pathMs,
                      1.1,
                      {},
                      true});
    // Capturing costs a write to the file per read of the link: judged on the reads the link
    // makes of a flood (4,096 bytes); on the random small reads above, shown.
    const auto realTime = [&](const char* name) {
        const QJsonObject median = medians[QString::fromLatin1(name)];
        if (median.isEmpty())
            fail(std::string("no median of ") + name + " from brevast-bench-receive");
        return median.value(QStringLiteral("real_time")).toDouble();
    };
    const double slicesMs = realTime("ReceivePathSlices");
    const double slicesCapturedMs = realTime("ReceivePathSlicesCaptured");
    const double capturedMs = realTime("ReceivePathCaptured");
    g_rows.push_back({"Receive path capturing to a pcapng file (--capture), 1,000,000 event "
                      "reports in the link's 4,096-byte reads",
                      format("%.0f ms", slicesCapturedMs),
                      format("%.0f ms", slicesMs) + " (no capture)",
                      slicesCapturedMs / slicesMs,
                      1.1,
                      {},
                      true});
    g_notes.push_back("Capturing on the random reads of 1 to 2,000 bytes (a write per read, "
                      "about four times as many as the link makes of a flood): " +
                      format("%.0f ms", capturedMs) + " against " + format("%.0f ms", pathMs) +
                      format(" (%.2f ×).", capturedMs / pathMs));
    // Milliseconds for a million reports are nanoseconds per report.
    g_notes.push_back("Receive path, per report (medians): reassembly " +
                      format("%.1f ns", floorMs) + ", event decoding alone " +
                      format("%.1f ns", decodingMs) + ", dispatch and the rest " +
                      format("%.1f ns", pathMs - floorMs - decodingMs) + ", whole path " +
                      format("%.1f ns", pathMs) + ".");
}

// --- The protocol monitor's memory --------------------------------------------------------

// A burst of 100,000 event reports in the window, with "Monitor do protocolo" open and
// without it, in turns: the monitor's own cost in peak memory (the trace it shows is kept
// from start-up either way).
void monitorMemory(int rounds)
{
    std::fprintf(stderr, "the monitor's memory...\n");
    const std::vector<std::string> without = {program("brevast-bench-monitor")};
    const std::vector<std::string> with = {program("brevast-bench-monitor"), "--monitor"};
    const auto peakMb = [](const Run& run, const char* what) {
        char* end = nullptr;
        const double kb = std::strtod(run.output.c_str(), &end);
        if (kb <= 0 || end == run.output.c_str())
            fail(std::string("brevast-bench-monitor ") + what + " printed " + excerpt(run.output));
        return kb / 1024;
    };
    std::vector<double> closed, open;
    for (int i = 0; i < rounds; ++i) {
        closed.push_back(peakMb(timed(without), "without the monitor"));
        open.push_back(peakMb(timed(with), "with the monitor"));
    }
    const double a = median(closed), b = median(open);
    g_rows.push_back({"Peak memory after a burst of 100,000 event reports, \"Monitor do "
                      "protocolo\" open",
                      format("%.1f MB", b), format("%.1f MB", a) + " (closed)", b / a, std::nullopt,
                      format("≤ 64 MB above (%.1f MB)", b - a), b - a <= 64});
}

// --- The window's memory under a hostile central's floods ----------------------------------

// A million answers to a deletion nobody asked for, and 400 MB of 0xFF bytes given up: each
// against the same flood a thousand times smaller, in turns. The window keeps one box for
// the deletions and its trace within its bound (64 MB), so neither grows with the flood.
void floodMemory(int rounds)
{
    std::fprintf(stderr, "the window's memory under floods...\n");
    const auto peakMb = [](const Run& run, const std::string& what) {
        char* end = nullptr;
        const double kb = std::strtod(run.output.c_str(), &end);
        if (kb <= 0 || end == run.output.c_str())
            fail("brevast-bench-monitor " + what + " printed " + excerpt(run.output));
        return kb / 1024;
    };
    const struct {
        const char* option;
        long long size;
        const char* what;
    } floods[] = {
        {"--deletions", 1000000, "1,000,000 answers \"Dispositivo apagado com sucesso!\""},
        {"--garbage", 400000000, "400 MB of 0xFF bytes"},
    };
    for (const auto& flood : floods) {
        const std::vector<std::string> whole = {program("brevast-bench-monitor"), flood.option,
                                                std::to_string(flood.size)};
        const std::vector<std::string> small = {program("brevast-bench-monitor"), flood.option,
                                                std::to_string(flood.size / 1000)};
        std::vector<double> floor, figure;
        for (int i = 0; i < rounds; ++i) {
            floor.push_back(peakMb(timed(small), whole[1] + " " + small[2]));
            figure.push_back(peakMb(timed(whole), whole[1] + " " + whole[2]));
        }
        const double a = median(floor), b = median(figure);
        g_rows.push_back({std::string("Peak memory of the window under ") + flood.what,
                          format("%.1f MB", b), format("%.1f MB", a) + " (a thousandth)", b / a,
                          std::nullopt, format("≤ 64 MB above (%.1f MB)", b - a), b - a <= 64});
    }
}

// --- The event journal -------------------------------------------------------------------

// The numbers a run of brevast-bench-journal printed on its line, `count` of them.
std::vector<double> figuresOf(const Run& run, std::size_t count, const std::string& what)
{
    std::istringstream in(run.output);
    std::vector<double> figures;
    for (double figure; in >> figure;)
        figures.push_back(figure);
    if (figures.size() != count || !in.eof())
        fail("brevast-bench-journal " + what + " printed " + excerpt(run.output));
    return figures;
}

// A journal of 1,000,000 reports built once by the benchmark, then, in turns with their
// floors: a burst of 100,000 more through the Recorder against the same burst in one
// transaction (both into a copy of the million, which grows by them); a query by serial
// returning 100 reports against the newest 100; "Histórico de eventos" on the million
// against the same window on an empty journal; and its peak memory once scrolled to the end
// against after its first page.
void journalSection(int rounds)
{
    std::fprintf(stderr, "the event journal...\n");
    const std::string bench = program("brevast-bench-journal");
    const ScratchFolder scratch;
    const std::string million = scratch.file("milhao.sqlite");
    const std::string empty = scratch.file("vazio.sqlite");
    const std::string bursts = scratch.file("rajadas.sqlite");
    constexpr long kReports = 1000000;
    constexpr long kBurst = 100000;

    const double built = figuresOf(
        timed({bench, "build", million, "--reports", std::to_string(kReports)}), 1, "build")[0];
    figuresOf(timed({bench, "build", empty, "--reports", "0"}), 1, "build");
    std::filesystem::copy_file(million, bursts);
    const double fileMb = double(std::filesystem::file_size(million)) / (1024 * 1024);

    std::vector<double> recorded, oneTransaction;
    for (int i = 0; i < rounds; ++i) {
        recorded.push_back(figuresOf(
            timed({bench, "burst", bursts, "--reports", std::to_string(kBurst)}), 1, "burst")[0]);
        oneTransaction.push_back(figuresOf(timed({bench, "burst", bursts, "--reports",
                                                  std::to_string(kBurst), "--one-transaction"}),
                                           1, "burst --one-transaction")[0]);
    }
    const double burst = median(recorded), burstFloor = median(oneTransaction);
    const double rate = double(kBurst) / burst;
    g_rows.push_back({"Journal: a burst of 100,000 event reports stored through the Recorder "
                      "(a transaction a 1,000) into a journal of 1,000,000",
                      ms(burst) + " (" + grouped(long(rate)) + " reports/s)",
                      ms(burstFloor) + " (the burst in one transaction)", burst / burstFloor,
                      std::nullopt, "≥ 100,000 reports/s", rate >= 100000});

    std::vector<double> bySerial, newest;
    for (int i = 0; i < rounds; ++i) {
        const std::vector<double> f = figuresOf(timed({bench, "query", million}), 2, "query");
        bySerial.push_back(f[0] / 1000);
        newest.push_back(f[1] / 1000);
    }
    const double query = median(bySerial), queryFloor = median(newest);
    g_rows.push_back({"Journal: a query by serial, 100 of 1,000,000 reports, newest first "
                      "(median of 21 serials a run)",
                      ms(query), ms(queryFloor) + " (the newest 100, no filter)",
                      query / queryFloor, std::nullopt, "≤ 20 ms", query <= 0.020});

    std::vector<double> shown, shownEmpty, firstMb, endMb;
    for (int i = 0; i < rounds; ++i) {
        const std::vector<double> full = figuresOf(timed({bench, "window", million}), 4, "window");
        if (full[3] != double(kReports))
            fail("the history scrolled to row " + format("%.0f", full[3]) + ", not the last");
        shown.push_back(full[0] / 1000);
        firstMb.push_back(full[1] / 1024);
        endMb.push_back(full[2] / 1024);
        shownEmpty.push_back(
            figuresOf(timed({bench, "window", empty}), 4, "window on an empty journal")[0] / 1000);
    }
    const double first = median(shown), firstFloor = median(shownEmpty);
    g_rows.push_back({"\"Histórico de eventos\" on 1,000,000 reports: construction to its first "
                      "page painted",
                      ms(first), ms(firstFloor) + " (an empty journal)", first / firstFloor,
                      std::nullopt, "≤ 300 ms", first <= 0.300});
    const double atEnd = median(endMb), atFirst = median(firstMb);
    g_rows.push_back({"\"Histórico de eventos\": peak memory once scrolled to the end of "
                      "1,000,000 reports",
                      format("%.1f MB", atEnd), format("%.1f MB", atFirst) + " (its first page)",
                      atEnd / atFirst, std::nullopt,
                      format("≤ 16 MB above (%.1f MB)", atEnd - atFirst), atEnd - atFirst <= 16});
    g_notes.push_back("Journal: the file of 1,000,000 reports (" + format("%.0f MB", fileMb) +
                      ") was built through the Recorder in " + format("%.1f s", built) + " (" +
                      grouped(long(double(kReports) / built)) +
                      " reports/s); each report has one of 10,000 serials, in turn, so each "
                      "transaction of 1,000 touches 1,000 places of the serial index. Scrolled "
                      "to the end, the history keeps a few pages of reports; Qt's row header "
                      "keeps 8 bytes a row.");
}

// --- Carrying the device memory -----------------------------------------------------------

// A backup of a full central against a plain listing of it, in turns: the backup keeps the
// records and writes the file at the end, so it should cost about the listing. Then restores
// of 10,000 records, each into an empty central of its own, at the central's pace: the
// client's gap from a status to the next registration, whose 99th percentile must stay
// under a millisecond on loopback.
void deviceMemory(int rounds)
{
    std::fprintf(stderr, "backup and restore...\n");
    constexpr int kFull = 65535;
    const Server central({program("central-sim"), "--records", std::to_string(kFull)});
    const ScratchFolder scratch;
    const std::string file = scratch.file("copia.json");
    const std::string saved =
        "Cópia salva: " + std::to_string(kFull) + " dispositivos em " + file + "\n";
    std::vector<double> listed, backedUp;
    for (int i = 0; i < rounds; ++i) {
        const Run list = timed({program("brevast-cli"), "--host", "127.0.0.1", "--port",
                                central.port(), "devices", "list"});
        const std::string problem = listingProblem(list.output, kFull);
        if (!problem.empty())
            fail("brevast-cli devices list, 65,535 records, not whole: " + problem);
        listed.push_back(list.seconds);
        const Run backup = timed({program("brevast-cli"), "--host", "127.0.0.1", "--port",
                                  central.port(), "devices", "backup", "--out", file, "--force"});
        if (backup.output != saved)
            fail("brevast-cli devices backup printed " + excerpt(backup.output));
        backedUp.push_back(backup.seconds);
    }
    const double backup = median(backedUp), list = median(listed);
    g_rows.push_back({"Backup of 65,535 records, `brevast-cli devices backup`, start to exit",
                      ms(backup),
                      ms(list) + " (`devices list` of the same central)",
                      backup / list,
                      1.1,
                      {},
                      true});

    constexpr int kRestored = 10000;
    std::vector<double> p50, p99, whole;
    for (int i = 0; i < rounds; ++i) {
        const Server empty({program("central-sim"), "--records", "0"});
        const Run run =
            timed({program("brevast-bench-restore"), empty.port(), std::to_string(kRestored)});
        std::istringstream in(run.output);
        double a = 0, b = 0, c = 0;
        if (!(in >> a >> b >> c))
            fail("brevast-bench-restore printed " + excerpt(run.output));
        p50.push_back(a / 1e9);
        p99.push_back(b / 1e9);
        whole.push_back(c);
    }
    const double gap = median(p99);
    g_rows.push_back({"Restore of 10,000 records: the client's gap from a status to the next "
                      "registration, 99th percentile",
                      us(gap), us(median(p50)) + " (the median gap)", gap / median(p50),
                      std::nullopt, "< 1 ms", gap < 0.001});
    g_notes.push_back("Restore of 10,000 records into an empty simulated central on loopback: " +
                      ms(median(whole)) + " in all (median of the runs), " +
                      us(median(whole) / kRestored) + " a record.");
}

// --- Spreadsheets --------------------------------------------------------------------------

// A spreadsheet of `rows` active tags, as a person fills in the template.
void writeSheet(const std::string& path, int rows)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        fail("cannot write " + path);
    std::fputs("tipo;serialSenha;unidade;bloco;identificacao\r\n", file);
    for (int i = 1; i <= rows; ++i)
        std::fprintf(file, "TAG Ativo;%06X;%d;B;APTO %d\r\n", i, i % 10000, i % 10000);
    std::fclose(file);
}

// Checking 10,000 rows (import::checkTable, in this process) against reading the file
// alone; then registering them into an empty simulated central against restoring the same
// records, each run into a central of its own.
void spreadsheetImport(int rounds)
{
    std::fprintf(stderr, "spreadsheet import...\n");
    constexpr int kRows = 10000;
    const ScratchFolder scratch;
    const std::string sheet = scratch.file("planilha.csv");
    writeSheet(sheet, kRows);
    std::vector<double> checked, read;
    for (int i = 0; i < rounds * 4; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const brevast::import::SheetRead file =
            brevast::import::readSheetFile(QString::fromStdString(sheet));
        const auto readAt = std::chrono::steady_clock::now();
        if (!file.table)
            fail("the spreadsheet was not read: " + file.problem.toStdString());
        const brevast::import::Checked rows = brevast::import::checkTable(*file.table);
        const auto end = std::chrono::steady_clock::now();
        if (!rows.ok() || rows.rows.size() != std::size_t(kRows))
            fail("the spreadsheet's rows did not all check");
        read.push_back(std::chrono::duration<double>(readAt - start).count());
        checked.push_back(std::chrono::duration<double>(end - start).count());
    }
    const double check = median(checked);
    g_rows.push_back({"Reading and checking a spreadsheet (CSV) of 10,000 rows "
                      "(`import::checkTable`)",
                      ms(check), ms(median(read)) + " (reading the file alone)",
                      check / median(read), std::nullopt, "<= 200 ms", check <= 0.2});

    // The same records as a backup, read from a central the sheet was imported into.
    const std::string backup = scratch.file("copia.json");
    {
        const Server central({program("central-sim"), "--records", "0"});
        timed({program("brevast-cli"), "--host", "127.0.0.1", "--port", central.port(), "devices",
               "import", "--in", sheet, "--yes"});
        timed({program("brevast-cli"), "--host", "127.0.0.1", "--port", central.port(), "devices",
               "backup", "--out", backup, "--force"});
    }
    const std::string done = "Cadastrados: " + std::to_string(kRows) +
                             "; já existentes: 0; falhas: 0; não enviados: 0\n";
    std::vector<double> imported, restored;
    for (int i = 0; i < rounds; ++i) {
        {
            const Server empty({program("central-sim"), "--records", "0"});
            const Run run = timed({program("brevast-cli"), "--host", "127.0.0.1", "--port",
                                   empty.port(), "devices", "import", "--in", sheet, "--yes"});
            if (run.output.find(done) == std::string::npos)
                fail("brevast-cli devices import printed " + excerpt(run.output));
            imported.push_back(run.seconds);
        }
        {
            const Server empty({program("central-sim"), "--records", "0"});
            restored.push_back(
                timed({program("brevast-cli"), "--host", "127.0.0.1", "--port", empty.port(),
                       "devices", "restore", "--in", backup, "--yes", "--no-verify"})
                    .seconds);
        }
    }
    const double import = median(imported), restore = median(restored);
    g_rows.push_back({"Registering 10,000 spreadsheet rows, `devices import --yes`, start to exit",
                      ms(import),
                      ms(restore) + " (`devices restore --no-verify` of the same records)",
                      import / restore,
                      1.1,
                      {},
                      true});
}

// --- A click under a flood ----------------------------------------------------------------

// One run of brevast-bench-click: a line per click, the nanoseconds from the posted click to
// the page's change, then "reports N seconds S", what the flooding central sent and for how
// long. The program has already checked that the window showed the last report sent.
struct Clicks {
    std::vector<double> seconds;
    long long reports = 0;
    double floodSeconds = 0;
};

Clicks clicksOf(const Run& run, const std::string& what)
{
    Clicks clicks;
    std::istringstream in(run.output);
    std::string word;
    while (in >> word && word != "reports") {
        const bool digits = word.find_first_not_of("0123456789") == std::string::npos;
        if (!digits)
            fail("brevast-bench-click " + what + " printed " + excerpt(run.output));
        clicks.seconds.push_back(std::strtod(word.c_str(), nullptr) / 1e9);
    }
    std::string secondsWord, more;
    if (word != "reports" || !(in >> clicks.reports >> secondsWord >> clicks.floodSeconds) ||
        secondsWord != "seconds" || (in >> more) || clicks.seconds.empty())
        fail("brevast-bench-click " + what + " printed " + excerpt(run.output));
    return clicks;
}

void clickUnderFlood(int rounds)
{
    std::fprintf(stderr, "a click under a flood...\n");
    // Offered more than the window is to take in (200,000 reports/s), so its own pace shows.
    const long rate = 300000;
    const std::vector<std::string> quiet = {program("brevast-bench-click"), "--no-flood"};
    const std::vector<std::string> flooded = {program("brevast-bench-click"), "--rate",
                                              std::to_string(rate)};
    std::vector<double> floor, figure, slowest, taken;
    for (int i = 0; i < rounds; ++i) {
        const Clicks q = clicksOf(timed(quiet), "without a flood");
        const Clicks f = clicksOf(timed(flooded), "under a flood");
        if (f.reports <= 1 || f.floodSeconds <= 0)
            fail("brevast-bench-click sent no flood");
        floor.push_back(median(q.seconds));
        figure.push_back(median(f.seconds));
        slowest.push_back(*std::max_element(f.seconds.begin(), f.seconds.end()));
        taken.push_back(double(f.reports) / f.floodSeconds);
    }
    const double c = median(figure), b = median(floor), intake = median(taken);
    g_rows.push_back({"Click under a flood of " + grouped(rate) +
                          " event reports/s, window: posted click on a tab to the page's change "
                          "(median of " +
                          std::to_string(rounds) + " runs' medians)",
                      ms(c), ms(b) + " (no flood)", c / b, std::nullopt, "≤ 100 ms", c <= 0.1});
    g_rows.push_back({"Window intake, journal off: event reports handled a second, offered " +
                          grouped(rate) + "/s (start of the flood to the last report shown)",
                      grouped(long(intake)) + " reports/s", grouped(rate) + " reports/s (offered)",
                      intake / double(rate), std::nullopt, "≥ 200,000 reports/s",
                      intake >= 200000});
    g_notes.push_back("Click under a flood (medians of runs): the central offered " +
                      grouped(rate) + " reports/s and the window took in " +
                      format("%.0f", intake) +
                      " reports/s (what it had not taken yet waited in the system's buffers); "
                      "the slowest click of a run " +
                      ms(median(slowest)) + ".");

    // The same window keeping its journal, for a minute at 100,000 reports/s: the program
    // fails unless every report sent is in the journal once the window has closed.
    std::fprintf(stderr, "a minute's flood into the journal...\n");
    const long journaledRate = 100000;
    const ScratchFolder scratch;
    const Clicks j =
        clicksOf(timed({program("brevast-bench-click"), "--rate", std::to_string(journaledRate),
                        "--seconds", "60", "--journal", scratch.file("eventos.sqlite")}),
                 "under a flood, journal on");
    const double journaled = double(j.reports) / j.floodSeconds;
    g_rows.push_back({"Window with its journal, a 60 s flood offered at " + grouped(journaledRate) +
                          " reports/s: every report stored (checked), reports handled a second",
                      grouped(long(journaled)) + " reports/s (" + grouped(long(j.reports)) +
                          " stored in " + format("%.1f", j.floodSeconds) + " s)",
                      grouped(journaledRate) + " reports/s (offered)",
                      journaled / double(journaledRate), std::nullopt,
                      "stored whole at 100,000 reports/s", journaled >= double(journaledRate)});
}

// --- The gateway ------------------------------------------------------------------------

// One run of brevast-bench-gateway: its line, "reports N cpu S peakmb MB summb MB seconds S".
struct Watch {
    double reports = 0, cpu = 0, peakMb = 0, sumMb = 0;
};

Watch watchOf(const Run& run, const std::string& what)
{
    Watch w;
    double seconds = 0;
    if (std::sscanf(run.output.c_str(), "reports %lf cpu %lf peakmb %lf summb %lf seconds %lf",
                    &w.reports, &w.cpu, &w.peakMb, &w.sumMb, &seconds) != 5 ||
        w.reports <= 0)
        fail("brevast-bench-gateway (" + what + ") said: " + excerpt(run.output));
    return w;
}

// Ten centrals at 1,000 event reports a second each for 30 s: brevast-gateway through a real
// broker (every report journaled and delivered to a consumer, checked by the program)
// against one brevast-cli events --journal per central (every report journaled), in turns.
void gatewaySection(int rounds)
{
    std::fprintf(stderr, "the gateway...\n");
    const std::vector<std::string> gateway = {program("brevast-bench-gateway"), "gateway"};
    const std::vector<std::string> cli = {program("brevast-bench-gateway"), "cli"};
    std::vector<double> figure, floor, peak, floorPeak, floorSum;
    double reports = 0;
    for (int i = 0; i < rounds; ++i) {
        const Watch g = watchOf(timed(gateway), "gateway");
        const Watch c = watchOf(timed(cli), "cli");
        reports = g.reports;
        figure.push_back(g.cpu / g.reports);
        floor.push_back(c.cpu / c.reports);
        peak.push_back(g.peakMb);
        floorPeak.push_back(c.peakMb);
        floorSum.push_back(c.sumMb);
    }
    const double f = median(figure), b = median(floor);
    g_rows.push_back({"Gateway: 10 centrals × 1,000 reports/s for 30 s through mosquitto, "
                      "processor time per report (every report journaled and delivered)",
                      format("%.1f µs", f * 1e6),
                      format("%.1f µs", b * 1e6) + " (10 × brevast-cli events --journal)",
                      f / b,
                      std::nullopt,
                      {},
                      true});
    const double p = median(peak), q = median(floorPeak);
    g_rows.push_back({"Gateway, the same run: peak memory",
                      format("%.1f MB", p),
                      format("%.1f MB", q) + " (one brevast-cli; the ten: " +
                          format("%.1f MB", median(floorSum)) + ")",
                      p / q,
                      std::nullopt,
                      {},
                      true});
    g_notes.push_back("Gateway (medians of " + std::to_string(rounds) + " runs of " +
                      grouped(long(reports)) +
                      " reports): the processor time is the watchers' own (brevast-gateway, or "
                      "the ten brevast-cli), not the broker's nor the centrals'.");
}

std::string firstLineWith(const char* file, const char* key)
{
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(key, 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "?";
}

void printMachine()
{
    utsname system{};
    uname(&system);
    std::printf("Machine: %s, %u logical cores, %s RAM; %s %s; Qt %s; %s\n",
                firstLineWith("/proc/cpuinfo", "model name").c_str(),
                std::thread::hardware_concurrency(),
                firstLineWith("/proc/meminfo", "MemTotal").c_str(), system.sysname, system.release,
                qVersion(), "g++ " __VERSION__);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    g_bin = QCoreApplication::applicationDirPath().toStdString();
    // Every window of the run, the floor's included, on the offscreen platform.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    // The sections, in the order they run.
    const QStringList sections = {"startup", "download",    "growth",  "receive",
                                  "click",   "monitor",     "flood",   "journal",
                                  "memory",  "spreadsheet", "gateway", "windows"};
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Every benchmark with its floor, measured in the same run, and the "
                       "table of figures and ratios."));
    parser.addHelpOption();
    const QCommandLineOption roundsOption(
        QStringLiteral("rounds"),
        QStringLiteral("Runs of each figure and of its floor, taking turns (default 5)."),
        QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("Only this section (repeatable): ") +
                                            sections.join(QStringLiteral(", ")) +
                                            QStringLiteral("."),
                                        QStringLiteral("SECTION"));
    // The Windows folder of scripts/windows.sh, beside this build's folder by default.
    const QCommandLineOption windowsOption(
        QStringLiteral("windows"),
        QStringLiteral("The Windows programs' folder for the windows section (default: "
                       "build-windows/Brevast beside this build's folder)."),
        QStringLiteral("FOLDER"), QString::fromStdString(g_bin + "/../../build-windows/Brevast"));
    parser.addOption(roundsOption);
    parser.addOption(onlyOption);
    parser.addOption(windowsOption);
    // Unknown options and stray arguments end the run before anything is measured.
    parser.process(application);
    if (!parser.positionalArguments().isEmpty())
        fail("unexpected argument: " + parser.positionalArguments().first().toStdString());
    bool number = false;
    const int rounds = parser.value(roundsOption).toInt(&number);
    if (!number || rounds < 1)
        fail("--rounds wants a whole number of at least 1");
    const QStringList only = parser.values(onlyOption);
    const std::string windowsFolder = parser.value(windowsOption).toStdString();
    for (const QString& section : only) {
        if (!sections.contains(section))
            fail("unknown section " + section.toStdString() +
                 "; the sections: " + sections.join(QStringLiteral(", ")).toStdString());
    }
    const auto wanted = [&](const char* section) {
        return only.isEmpty() || only.contains(QLatin1String(section));
    };

    if (wanted("startup"))
        startup(rounds);
    if (wanted("download"))
        downloads(rounds);
    // The least of as many runs a size as the other sections have: fewer left the bend to
    // one slow run.
    if (wanted("growth"))
        growth(rounds);
    if (wanted("receive"))
        receive(rounds);
    if (wanted("click"))
        clickUnderFlood(rounds);
    if (wanted("monitor"))
        monitorMemory(rounds);
    if (wanted("flood"))
        floodMemory(rounds);
    if (wanted("journal"))
        journalSection(rounds);
    if (wanted("memory"))
        deviceMemory(rounds);
    if (wanted("spreadsheet"))
        spreadsheetImport(rounds);
    if (wanted("gateway"))
        gatewaySection(std::max(1, (rounds + 1) / 2));
    if (wanted("windows"))
        windowsCli(rounds, windowsFolder);

    printMachine();
    printRows();
    return 0;
}
