// brevast-bench: every benchmark with its floor, measured in the same run, and the table of
// figures and ratios. These machines are noisy, so each figure is the median of several
// runs, the runs of a figure and of its floor take turns, and only ratios are judged.
//
//   brevast-bench [--rounds N] [--only startup|download|growth|receive]...
//
// The programs it runs are its neighbours in the build's bin/ folder. Every window runs on
// the offscreen platform; every connection is to 127.0.0.1.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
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
        fail(argv[0] + " failed (status " + std::to_string(status) + ")");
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
    // Processor time the server has used so far.
    double cpuSeconds() const
    {
        std::ifstream in("/proc/" + std::to_string(m_pid) + "/schedstat");
        double nanoseconds = 0;
        in >> nanoseconds;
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

double firstNumber(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}

std::size_t lineCount(const std::string& text)
{
    return std::size_t(std::count(text.begin(), text.end(), '\n'));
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

// --- The table -------------------------------------------------------------------------

struct Row {
    std::string what, figure, floor;
    double ratio = 0;
    double target = 0; // the ratio must not exceed it
    std::string extra; // a further condition, already judged
    bool extraMet = true;
};
std::vector<Row> g_rows;
std::vector<std::string> g_notes;

void printRows()
{
    std::printf("\n| Measure | Brevast | Floor | Ratio | Target | Met |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Row& r : g_rows) {
        const bool met = r.ratio <= r.target && r.extraMet;
        std::string target = format("≤ %.1f ×", r.target);
        if (!r.extra.empty())
            target += "; " + r.extra;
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
    // The floor first; the others tell what the start-up is made of.
    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"bare QWidget (the floor)", {program("brevast-bench-bare-window"), width, height}},
        {"bare QWidget + one caption",
         {program("brevast-bench-bare-window"), width, height, "--caption"}},
        {"bare QWidget + Qt Network", {program("brevast-bench-bare-window-net"), width, height}},
        {"bare QWidget + Qt Network + one caption",
         {program("brevast-bench-bare-window-net"), width, height, "--caption"}},
        {"brevast", {program("brevast"), "--quit-after-first-frame"}},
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

struct Download {
    double cli = 0;          // brevast-cli devices list, start to exit
    double window = 0;       // the window, press to laid-out list
    double pingpong = 0;     // the floor, start to exit
    double pingpongLoop = 0; // the floor's round trips alone
    // Processor time per record (or round trip), in seconds.
    double cliCpu = 0, cliCentralCpu = 0;
    double windowCpu = 0, windowCentralCpu = 0;
    double pingpongCpu = 0, pingpongServerCpu = 0;
};

Download download(int records, int rounds)
{
    std::fprintf(stderr, "download of %d records...\n", records);
    const std::string n = std::to_string(records);
    Server floorServer({program("brevast-bench-pingpong"), "serve", "--answer", "42"});
    Server central({program("central-sim"), "--records", n});
    const std::vector<std::string> pingpong{program("brevast-bench-pingpong"),
                                            "client",
                                            "--port",
                                            floorServer.port(),
                                            "--round-trips",
                                            n,
                                            "--answer",
                                            "42"};
    const std::vector<std::string> cli{program("brevast-cli"), "--host",  "127.0.0.1", "--port",
                                       central.port(),         "devices", "list"};
    const std::vector<std::string> window{program("brevast-bench-window"), "--port", central.port(),
                                          "--records", n};

    std::vector<double> cliTimes, windowTimes, floorTimes, floorLoops;
    std::vector<double> cliCpu, cliCentral, windowCpu, windowCentral, floorCpu, floorServerCpu;
    const double perRecord = 1.0 / records;
    for (int i = 0; i < rounds; ++i) {
        double before = floorServer.cpuSeconds();
        const Run f = timed(pingpong);
        floorServerCpu.push_back((floorServer.cpuSeconds() - before) * perRecord);
        floorTimes.push_back(f.seconds);
        floorLoops.push_back(firstNumber(f.output) / 1e9);
        floorCpu.push_back(f.cpuSeconds * perRecord);

        before = central.cpuSeconds();
        const Run c = timed(cli);
        cliCentral.push_back((central.cpuSeconds() - before) * perRecord);
        // "Quantidade: N", a line per record, "Leitura finalizada!".
        if (lineCount(c.output) != std::size_t(records) + 2)
            fail("brevast-cli printed " + std::to_string(lineCount(c.output)) + " lines");
        cliTimes.push_back(c.seconds);
        cliCpu.push_back(c.cpuSeconds * perRecord);

        before = central.cpuSeconds();
        std::istringstream w(timed(window).output);
        windowCentral.push_back((central.cpuSeconds() - before) * perRecord);
        double elapsed = 0, cpu = 0;
        w >> elapsed >> cpu;
        windowTimes.push_back(elapsed / 1e9);
        windowCpu.push_back(cpu / 1e9 * perRecord);
    }
    Download d;
    d.cli = median(cliTimes);
    d.window = median(windowTimes);
    d.pingpong = median(floorTimes);
    d.pingpongLoop = median(floorLoops);
    d.cliCpu = median(cliCpu);
    d.cliCentralCpu = median(cliCentral);
    d.windowCpu = median(windowCpu);
    d.windowCentralCpu = median(windowCentral);
    d.pingpongCpu = median(floorCpu);
    d.pingpongServerCpu = median(floorServerCpu);
    return d;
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
                      ms(d.cli),
                      ms(d.pingpong) + " (ping-pong, start to exit)",
                      d.cli / d.pingpong,
                      1.5,
                      {},
                      true});
    g_rows.push_back({"Download of 10,000 records, window, press to laid-out list",
                      ms(d.window),
                      ms(d.pingpongLoop) + " (ping-pong, round trips)",
                      d.window / d.pingpongLoop,
                      1.5,
                      {},
                      true});
    g_notes.push_back(
        "Download of 10,000 records, per record (medians): a round trip waits for both sides "
        "in turn, so its time is about the processor time of the two.\n\n"
        "| Run | Time per record | Client's processor time | Central's processor time |\n"
        "|---|---|---|---|\n"
        "| ping-pong (floor) | " +
        us(d.pingpongLoop / records) + " | " + us(d.pingpongCpu) + " | " + us(d.pingpongServerCpu) +
        " |\n| brevast-cli with central-sim | " + us(d.cli / records) + " | " + us(d.cliCpu) +
        " | " + us(d.cliCentralCpu) + " |\n| window with central-sim | " + us(d.window / records) +
        " | " + us(d.windowCpu) + " | " + us(d.windowCentralCpu) + " |\n");
}

void growth(int rounds)
{
    const int sizes[] = {1000, 10000, 65535};
    std::vector<Download> d;
    for (int records : sizes)
        d.push_back(download(records, rounds));

    // The step: the extra time per extra record from the size above. The ping-pong's own
    // step says how much of a change is the machine's: a long run meets more of what else
    // runs on it, so each step is also judged relative to the ping-pong's.
    struct Steps {
        double cli = 0, window = 0, pingpong = 0;
    };
    std::vector<Steps> steps(1);
    for (std::size_t i = 1; i < d.size(); ++i) {
        const double extra = sizes[i] - sizes[i - 1];
        steps.push_back({(d[i].cli - d[i - 1].cli) / extra, (d[i].window - d[i - 1].window) / extra,
                         (d[i].pingpongLoop - d[i - 1].pingpongLoop) / extra});
    }
    std::string note = "Growth (medians; step = the extra time per extra record from the size "
                       "above; × = the step relative to the ping-pong's step):\n\n"
                       "| Records | brevast-cli | step | × | window | step | × | ping-pong "
                       "round trips | step |\n|---|---|---|---|---|---|---|---|---|\n";
    for (std::size_t i = 0; i < d.size(); ++i) {
        const Steps& s = steps[i];
        const bool first = i == 0;
        note += "| " + grouped(sizes[i]) + " | " + ms(d[i].cli) + " | " + (first ? "" : us(s.cli)) +
                " | " + (first ? "" : format("%.2f", s.cli / s.pingpong)) + " | " +
                ms(d[i].window) + " | " + (first ? "" : us(s.window)) + " | " +
                (first ? "" : format("%.2f", s.window / s.pingpong)) + " | " +
                ms(d[i].pingpongLoop) + " | " + (first ? "" : us(s.pingpong)) + " |\n";
    }
    g_notes.push_back(note);
    const auto row = [&](const char* what, double Steps::*of) {
        const double early = steps[1].*of / steps[1].pingpong;
        const double late = steps[2].*of / steps[2].pingpong;
        g_rows.push_back({std::string("Growth, ") + what +
                              ": step per record 10,000→65,535 vs 1,000→10,000, each × the "
                              "ping-pong's step",
                          format("%.2f", late),
                          format("%.2f", early),
                          late / early,
                          1.2,
                          {},
                          true});
    };
    row("brevast-cli", &Steps::cli);
    row("window", &Steps::window);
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
    const double storesMs =
        medians[QStringLiteral("TextStoresAlone")].value(QStringLiteral("real_time")).toDouble();
    const double pathMs = path.value(QStringLiteral("real_time")).toDouble();
    const double decodingMs = decoding.value(QStringLiteral("real_time")).toDouble();
    const double floorMs = floor.value(QStringLiteral("real_time")).toDouble();
    const double rate = path.value(QStringLiteral("reports_per_second")).toDouble();
    g_rows.push_back({"Receive path, 1,000,000 event reports in reads of 1 to 2,000 bytes",
                      format("%.0f ms", pathMs) + format(" (%.2f M reports/s)", rate / 1e6),
                      format("%.0f ms", floorMs) + " (reassembler alone)", pathMs / floorMs, 5.0,
                      "≥ 1 M reports/s", rate >= 1e6});
    // Milliseconds for a million reports are nanoseconds per report.
    g_notes.push_back("Receive path, per report (medians): reassembly " +
                      format("%.1f ns", floorMs) + ", event decoding alone " +
                      format("%.1f ns", decodingMs) + " (of which storing its nine texts, " +
                      format("%.1f ns", storesMs) + " alone), dispatch and the rest " +
                      format("%.1f ns", pathMs - floorMs - decodingMs) + ", whole path " +
                      format("%.1f ns", pathMs) + ".");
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

    int rounds = 5;
    QStringList only;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QStringLiteral("--only"))
            only << args[i + 1];
    }
    const auto wanted = [&](const char* section) {
        return only.isEmpty() || only.contains(QLatin1String(section));
    };

    if (wanted("startup"))
        startup(rounds);
    if (wanted("download"))
        downloads(rounds);
    if (wanted("growth"))
        growth(std::max(1, (rounds + 1) / 2));
    if (wanted("receive"))
        receive(rounds);

    printMachine();
    printRows();
    return 0;
}
