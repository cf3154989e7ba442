// What an update run costs beyond its fixed pacing. Every figure is a ratio of two things
// measured in the same run, because the machines are shared and noisy.
//
//   corvane_bench [--runs N] [--memory-runs N] [--out FILE]   all rows, as a Markdown table
//   corvane_bench addlog LINES                                  child: AddLog timings
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bench/measure.h"
#include "download/kill_process.h"
#include "http/http_client.h"
#include "sequence/update_list.h"
#include "tools/script_server.h"
#include "window/qt/main_form.h"

// Handed to posix_spawn and posix_spawnp, so that the spawned processes get this process's
// environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t KiB = 1024;
constexpr std::size_t MiB = 1024 * KiB;

// The product's pacing (ms): start pause, the timer interval before each of the seven steps,
// two pauses per entry, the completion pause, one pause per progress take.
constexpr double StartPauseMs = 1000;
constexpr double TimerTicksMs = 7 * 100;
constexpr double EntryPausesMs = 500;
constexpr double CompletionPauseMs = 250;
constexpr double TakePauseMs = 50;
// The read size TakesFor assumes for the client; if the client's own size changes, the pacing
// floor is wrong until this follows.
constexpr std::size_t ReadAhead = 32768;

// Uses the steady clock, so an adjustment of the system time during a run cannot distort a figure.
double ElapsedMs(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

// Formats with a set number of decimals and no exponent: 0.98765 with 3 decimals gives "0.988".
// Goals are checked on the unrounded values, not on this text.
std::string Fixed(double value, int decimals = 2) {
    std::ostringstream text;
    text.setf(std::ios::fixed);
    text.precision(decimals);
    text << value;
    return text.str();
}

// Serves TRACE, a list of `count` entries and their bodies of `size` bytes at /upd-COUNT-SIZE/,
// and /big-SIZE as one body. Bodies are made once per size. It runs in a process of its own:
// a child's peak memory, as the kernel reports it, starts from its parent's.
class BenchServer {
public:
    // The callback uses Lock and Replies. Server is declared after both, so they are constructed
    // before it and destroyed after it; keep that order.
    BenchServer() : Server([this](const RecordedRequest& request) { return Answer(request); }) {}
    std::uint16_t Port() const { return Server.Port(); }

private:
    // Picks the reply from the method and then the target alone, so a benchmark chooses its load
    // through the URL and the server needs no setup. A target that fits no pattern gets a 404.
    ScriptedReply Answer(const RecordedRequest& request) {
        if (request.Method() == "TRACE") {
            return ScriptedReply::Of(HttpReply(200, request.Raw));
        }
        const std::string target = request.Target();
        std::size_t count = 0;
        std::size_t size = 0;
        // For /upd-10-65536/f3.bin this reads count 10 and size 65536. The names under the folder
        // are not checked: whatever does not end in /list.txt gets a body of that size.
        if (std::sscanf(target.c_str(), "/upd-%zu-%zu/", &count, &size) == 2) {
            if (target.ends_with("/list.txt")) {
                std::string list;
                for (std::size_t i = 0; i < count; ++i) {
                    // The names are relative and one per line, so the run requests each of them
                    // from the same /upd-COUNT-SIZE/ folder.
                    list += "f" + std::to_string(i) + ".bin\r\n";
                }
                return ScriptedReply::Of(HttpReply(200, list));
            }
            return Prepared(size);
        }
        if (std::sscanf(target.c_str(), "/big-%zu", &size) == 1) {
            return Prepared(size);
        }
        if (std::sscanf(target.c_str(), "/slow-%zu", &size) == 1) {
            return Slow(size);
        }
        return ScriptedReply::Of(HttpReply(404, ""));
    }

    // The whole reply for a body of size bytes, made once and shared by every request, so
    // that the server allocates nothing while the client under test reads.
    ScriptedReply Prepared(std::size_t size) {
        // Held while the body is built too, so two requests for a new size cannot both build it or
        // change the map at once.
        std::lock_guard guard(Lock);
        // A reference into the map: a new size gets a null pointer here, and the assignment below
        // fills that same entry for later requests.
        std::shared_ptr<const std::string>& reply = Replies[size];
        if (!reply) {
            reply = std::make_shared<const std::string>(HttpReply(200, std::string(size, 'u')));
        }
        ScriptedReply scripted;
        scripted.Prepared = reply;
        return scripted;
    }

    // A server slower than the client, as real ones are: 1 MiB pieces about 12 ms apart
    // (some 80 MB/s), so the client waits for data instead of finding it there.
    static ScriptedReply Slow(std::size_t size) {
        ScriptedReply scripted;
        scripted.Parts.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) +
                                 "\r\n\r\n");
        // The last piece carries what is left: 2.5 MiB goes out as 1, 1 and 0.5 MiB. A 256 MiB
        // body makes 256 pieces, so the pauses alone take about 3 s.
        for (std::size_t sent = 0; sent < size; sent += MiB) {
            scripted.Parts.emplace_back(std::min(MiB, size - sent), 's');
        }
        scripted.PauseBetweenParts = std::chrono::milliseconds(12);
        return scripted;
    }

    std::mutex Lock;
    std::map<std::size_t, std::shared_ptr<const std::string>> Replies;
    ScriptServer Server;
};

// The orchestrator's handle on the server process.
class ServerProcess {
public:
    // Starts this same program in its serve mode and learns the port through a file named after
    // this process's id, since the child picks the port only after it has started.
    explicit ServerProcess(const std::string& self) {
        const std::string portFile =
            fs::temp_directory_path() / ("corvane-bench-port-" + std::to_string(getpid()));
        // A file left by an earlier process with the same id would otherwise be read at once as
        // the new server's port.
        fs::remove(portFile);
        std::string mode = "serve";
        std::string program = self;
        std::string file = portFile;
        char* argv[] = {program.data(), mode.data(), file.data(), nullptr};
        posix_spawn(&Pid, self.c_str(), nullptr, nullptr, argv, environ);
        // Polls for at most 500 x 10 ms, about 5 s. While the file is missing or empty the
        // extraction fails and PortNumber stays 0, which keeps the loop going.
        for (int i = 0; i < 500 && PortNumber == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream(portFile) >> PortNumber;
        }
        fs::remove(portFile);
    }
    ~ServerProcess() {
        // SIGTERM lets the child leave its loop and destroy its server; waitpid then collects it,
        // so no zombie is left.
        kill(Pid, SIGTERM);
        waitpid(Pid, nullptr, 0);
    }
    // The destructor stops the process, so a copy would signal and wait for the same child twice.
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(PortNumber) + path;
    }
    std::string ListUrl(std::size_t count, std::size_t size) const {
        return Url("/upd-" + std::to_string(count) + "-" + std::to_string(size) + "/list.txt");
    }
    std::string BigUrl(std::size_t size) const { return Url("/big-" + std::to_string(size)); }
    std::string SlowUrl(std::size_t size) const { return Url("/slow-" + std::to_string(size)); }
    // Takes the head of an empty reply, whose length is the single digit 0, and swaps that digit
    // for those of size. A size of 65536 has five digits, so the head grows by four.
    static std::size_t HeadLength(std::size_t size) {
        return HttpReply(200, "").size() - 1 + std::to_string(size).size();
    }

private:
    pid_t Pid = 0;
    int PortNumber = 0;
};

// Written by the signal handler and read by the loop, hence the one type the language allows a
// handler to set like this, and volatile so each check reads it again.
volatile std::sig_atomic_t StopServing = 0;

int ServeChild(const std::string& portFile) {
    // Installed before the port is written: once the parent knows the port it may send SIGTERM,
    // which without the handler would end the process on the spot.
    std::signal(SIGTERM, [](int) { StopServing = 1; });
    BenchServer server;
    std::ofstream(portFile) << server.Port() << "\n";
    while (!StopServing) {
        // Sleeps until a signal handler has run; the loop condition then sees the flag.
        pause();
    }
    return 0;
}

// One line of the result table. Name must begin with the row's number and a dot, because main
// sorts on the first two characters.
struct Row {
    std::string Name;
    std::string Figure;
    std::string Goal;
    bool Met;
    std::string Detail;
};

// Takes of one body read, as the client makes them when the whole reply is there at once:
// the body bytes that came with the head, then blocks of 32 KiB.
double TakesFor(std::size_t size, std::size_t headLength) {
    // With a 65536-byte body and a 100-byte head, 32668 body bytes come with the head. The
    // remaining 32868 need two blocks, so the body takes three in all. The inner min keeps the
    // unsigned subtraction from wrapping when the head fills the whole first read.
    const std::size_t withHead = std::min(size, ReadAhead - std::min(ReadAhead, headLength));
    const std::size_t rest = size - withHead;
    return (withHead > 0 ? 1 : 0) + std::ceil(static_cast<double>(rest) / ReadAhead);
}

// The time a run would take if it did nothing but pause. One 64 KiB entry makes three takes, so
// the floor is 1000 + 700 + 250 + 500 + 3 x 50 = 2600 ms.
double PacingFloorMs(std::size_t count, std::size_t size, std::size_t headLength) {
    return StartPauseMs + TimerTicksMs + CompletionPauseMs +
           static_cast<double>(count) * (EntryPausesMs + TakesFor(size, headLength) * TakePauseMs);
}

// Environment for children that create a QApplication: the offscreen platform needs no display,
// and the fixed locale keeps the window's language the same on every machine.
std::map<std::string, std::string> Headless() {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}};
}

// Times whole runs of the program against PacingFloorMs. A ratio of 1.05 means that work outside
// the pauses added 5 percent.
Row RunOverhead(const ServerProcess& server, std::size_t count, std::size_t size, int runs) {
    const double floor = PacingFloorMs(count, size, server.HeadLength(size));
    std::vector<double> walls;
    for (int run = 0; run < runs; ++run) {
        const fs::path folder =
            fs::temp_directory_path() / ("corvane-bench-" + std::to_string(getpid()));
        // Every run starts in an empty folder, so files downloaded by the run before cannot change
        // what this one does.
        fs::remove_all(folder);
        fs::create_directories(folder);
        const ChildCost cost =
            RunMeasured({CORVANE_BINARY, server.ListUrl(count, size)}, folder, Headless());
        walls.push_back(cost.WallMs);
        fs::remove_all(folder);
    }
    const double ratio = Median(walls) / floor;
    const std::string sizeText =
        size >= MiB ? std::to_string(size / MiB) + " MiB" : std::to_string(size / KiB) + " KiB";
    return {"1. Run overhead, " + std::to_string(count) + " x " + sizeText,
            Fixed(ratio, 3) + " (wall / pacing floor)", "<= 1.05", ratio <= 1.05,
            "median wall " + Fixed(Median(walls), 0) + " ms, floor " + Fixed(floor, 0) + " ms"};
}

// CPU (user + system) of the raw client and of curl fetching the same 256 MiB from one server,
// and the client's own peak memory against curl's.
std::vector<Row> RawClientAgainstCurl(const std::string& url, const std::string& serverName,
                                      int runs) {
    // Warm the server's copy of the body first.
    RunMeasured({"curl", "-s", "-o", "/dev/null", url}, ".", {});
    std::vector<double> ourWall, ourCpu, ourPeak, curlWall, curlCpu, curlPeak, hashedCpu;
    for (int run = 0; run < runs; ++run) {
        const std::string report =
            fs::temp_directory_path() / ("corvane-fetch-" + std::to_string(getpid()));
        // The kernel's peak for a spawned child starts from its parent's, so the client
        // reports its own high-water mark.
        const ChildCost ours = RunMeasured({FETCH_BINARY, url, report}, ".", {});
        // Read only to get past it: the report holds the byte count first and the peak second.
        std::size_t bytes = 0;
        double ownPeak = 0;
        std::ifstream(report) >> bytes >> ownPeak;
        fs::remove(report);
        // Plain client, curl and hashing client take turns within one pass, so a change in the
        // machine's load touches all three instead of one whole series.
        const ChildCost curl = RunMeasured({"curl", "-s", "-o", "/dev/null", url}, ".", {});
        // Only the CPU time of this fetch is used; it still writes its report, which is removed
        // below.
        hashedCpu.push_back(RunMeasured({FETCH_BINARY, url, report, "--hash"}, ".", {}).CpuMs);
        fs::remove(report);
        ourWall.push_back(ours.WallMs);
        ourCpu.push_back(ours.CpuMs);
        ourPeak.push_back(ownPeak);
        curlWall.push_back(curl.WallMs);
        curlCpu.push_back(curl.CpuMs);
        curlPeak.push_back(curl.PeakMiB);
    }
    const double cpuRatio = Median(ourCpu) / Median(curlCpu);
    // A difference, not a ratio: negative when the client needs less than curl. A value of -3.2 is
    // shown as "curl - 3.2 MiB" and meets the goal.
    const double peakOver = Median(ourPeak) - Median(curlPeak);
    const double hashedRatio = Median(hashedCpu) / Median(curlCpu);
    const std::string name = "2. Raw client vs curl, 256 MiB, " + serverName + ": ";
    return {
        {name + "CPU", Fixed(cpuRatio) + " x curl", "<= 1.00", cpuRatio <= 1.0,
         "CPU " + Fixed(Median(ourCpu), 0) + " ms vs " + Fixed(Median(curlCpu), 0) + " ms; wall " +
             Fixed(Median(ourWall), 0) + " ms vs " + Fixed(Median(curlWall), 0) + " ms"},
        {name + "CPU with the SHA-256 of a signed run", Fixed(hashedRatio) + " x curl", "<= 1.00",
         hashedRatio <= 1.0,
         "CPU " + Fixed(Median(hashedCpu), 0) + " ms vs " + Fixed(Median(curlCpu), 0) + " ms"},
        {name + "peak memory",
         "curl " + std::string(peakOver < 0 ? "- " : "+ ") + Fixed(std::abs(peakOver), 1) + " MiB",
         "<= curl + 8 MiB", peakOver <= 8,
         "peak " + Fixed(Median(ourPeak), 1) + " MiB vs curl " + Fixed(Median(curlPeak), 1) +
             " MiB"},
    };
}

// Runs the program once on a list of one file in an empty folder and gives the peak the kernel
// reported for that child.
double RunPeakMiB(const ServerProcess& server, std::size_t size) {
    const fs::path folder =
        fs::temp_directory_path() / ("corvane-bench-mem-" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const double peak =
        RunMeasured({CORVANE_BINARY, server.ListUrl(1, size)}, folder, Headless()).PeakMiB;
    fs::remove_all(folder);
    return peak;
}

// Peak memory of a whole run with one small file and with one large one, in the same bench
// run: the body goes to disk as it arrives, so the difference stays flat.
Row RunMemory(const ServerProcess& server, std::size_t largeSize, int runs) {
    std::vector<double> small, large;
    for (int run = 0; run < runs; ++run) {
        // Small and large runs alternate, so both medians are drawn from the same stretch of time.
        small.push_back(RunPeakMiB(server, MiB));
        large.push_back(RunPeakMiB(server, largeSize));
    }
    const double difference = Median(large) - Median(small);
    // Whole units only: 1024 MiB is shown as "1 GiB", the default as "256 MiB".
    const std::string largeText = largeSize >= 1024 * MiB
                                      ? std::to_string(largeSize / (1024 * MiB)) + " GiB"
                                      : std::to_string(largeSize / MiB) + " MiB";
    return {"3. Memory of a run, 1 x " + largeText + " against 1 x 1 MiB",
            "+" + Fixed(difference, 1) + " MiB", "<= +8 MiB", difference <= 8,
            "peak " + Fixed(Median(large), 1) + " MiB vs " + Fixed(Median(small), 1) + " MiB, " +
                std::to_string(runs) + " run(s)"};
}

// The list built in ListSplit holds no zero byte, so memchr has to scan it to the end and its time
// covers the full length.
volatile char Needle = '\0';
// Takes the outcome of each scan, so that the memchr call has a visible effect and must be carried
// out.
volatile int ScanSink = 0;

Row ListSplit(int runs) {
    std::string body;
    for (int i = 0; i < 1'000'000; ++i) {
        if (i % 3 == 0) {
            body += "\"docs/read me " + std::to_string(i) + ".txt\", ";
        } else {
            body += "lib/module" + std::to_string(i) + ".dll\r\n";
        }
    }
    std::vector<double> splitMs, scanMs;
    std::size_t entries = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = Clock::now();
        entries = SplitUpdateList(body).value_or(std::vector<std::string>{}).size();
        splitMs.push_back(ElapsedMs(started));
        started = Clock::now();
        // The needle is read at run time so that the scan cannot be folded away.
        const void* found = std::memchr(body.data(), Needle, body.size());
        ScanSink = ScanSink + (found == nullptr ? 1 : 0);
        scanMs.push_back(ElapsedMs(started));
    }
    const double megabytes = static_cast<double>(body.size()) / 1e6;
    const double splitRate = megabytes / (Median(splitMs) / 1000);
    const double scanRate = megabytes / (Median(scanMs) / 1000);
    return {"4. SplitUpdateList, 1,000,000 entries", Fixed(splitRate / scanRate, 3) + " x memchr",
            ">= 0.333", splitRate / scanRate >= 1.0 / 3,
            Fixed(splitRate, 0) + " MB/s vs memchr " + Fixed(scanRate, 0) + " MB/s; " +
                std::to_string(entries) + " entries, " + Fixed(megabytes, 1) + " MB"};
}

// Measures how long one search for a process by name takes when 500 more processes are running.
Row ProcessEnumeration(int runs) {
    std::vector<pid_t> sleepers;
    for (int i = 0; i < 500; ++i) {
        std::string program = "sleep";
        std::string seconds = "600";
        char* argv[] = {program.data(), seconds.data(), nullptr};
        pid_t pid = 0;
        // Only children that did start are kept, so the cleanup signals real process ids and the
        // row shows the true number of sleepers.
        if (posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) {
            sleepers.push_back(pid);
        }
    }
    std::vector<double> perCall;
    // At least 20 calls whatever --runs says; 10 runs make 40.
    for (int run = 0; run < std::max(runs, 5) * 4; ++run) {
        const auto started = Clock::now();
        // The name differs from that of the sleepers, so they stay alive and every call faces the
        // same crowd.
        KillProcessByName("no-such-image.exe", "no-such-image.exe");
        perCall.push_back(ElapsedMs(started));
    }
    for (const pid_t pid : sleepers) {
        // The sleepers would stay for up to 600 s, so they are killed here, then waited for so
        // that no zombies remain for the rows that follow.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    const double median = Median(perCall);
    return {"5. KillProcessByName, 500 extra processes", Fixed(median) + " ms per call", "< 20 ms",
            median < 20, std::to_string(sleepers.size()) + " sleepers running"};
}

// Checks that adding a line does not get slower as the log grows: 40 ms for the first thousand
// lines and 60 ms for the last give 1.50.
Row AddLogFlat(const std::string& self, int runs) {
    std::vector<double> ratios, firsts, lasts;
    for (int run = 0; run < runs; ++run) {
        const std::string output =
            fs::temp_directory_path() / ("corvane-addlog-" + std::to_string(getpid()));
        // Runs in a child because the form needs a QApplication, which this process does not
        // create; the two timings come back through the file.
        RunMeasured({self, "addlog", output}, ".", Headless());
        std::ifstream in(output);
        double first = 0;
        double last = 0;
        in >> first >> last;
        fs::remove(output);
        firsts.push_back(first);
        lasts.push_back(last);
        ratios.push_back(first > 0 ? last / first : 0);
    }
    const double ratio = Median(ratios);
    return {"6. AddLog, 10,000 lines", Fixed(ratio) + " (last 1000 / first 1000)", "<= 2.00",
            ratio <= 2,
            "first 1000: " + Fixed(Median(firsts), 0) +
                " ms, last 1000: " + Fixed(Median(lasts), 0) + " ms"};
}

int AddLogChild(int argc, char* argv[], const std::string& output) {
    // Must exist before the form, since Qt allows no widget without an application object.
    QApplication application(argc, argv);
    TMainForm form({"http://127.0.0.1:9/none/list.txt"});
    form.show();
    std::vector<double> thousands;
    // Started after the form is built and shown, so that cost does not count towards the first
    // thousand lines.
    auto started = Clock::now();
    for (int line = 1; line <= 10'000; ++line) {
        form.Run->AddLog("> downloading lib/module" + std::to_string(line) + ".dll ....");
        if (line % 1000 == 0) {
            thousands.push_back(ElapsedMs(started));
            started = Clock::now();
        }
    }
    std::ofstream(output) << thousands.front() << " " << thousands.back() << "\n";
    return 0;
}

// Builds the machine line of the report from /proc, so it works on Linux only.
std::string MachineDescription() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    std::string model = "unknown";
    while (std::getline(cpuinfo, line)) {
        // Processors are listed one after another, so the first match is enough. Where no such
        // line exists the model stays "unknown".
        if (line.starts_with("model name")) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::ifstream meminfo("/proc/meminfo");
    // The first line of this file is the total memory. Below, the label and the padding are cut
    // off, so "MemTotal:   16384 kB" becomes "16384 kB".
    std::getline(meminfo, line);
    std::ifstream version("/proc/sys/kernel/osrelease");
    std::string kernel;
    std::getline(version, kernel);
    std::string memory = line.substr(line.find(':') + 1);
    memory.erase(0, memory.find_first_not_of(' '));
    return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, " +
           memory + " memory, Linux " + kernel;
}

} // namespace

int main(int argc, char* argv[]) {
    // The child modes come before the options: the benchmark starts itself with these words, and a
    // child that went on would start a server and children of its own.
    if (argc >= 3 && std::strcmp(argv[1], "serve") == 0) {
        return ServeChild(argv[2]);
    }
    if (argc >= 3 && std::strcmp(argv[1], "addlog") == 0) {
        return AddLogChild(argc, argv, argv[2]);
    }
    int runs = 5;
    int memoryRuns = 5;
    std::string out = "bench/RESULTS.md";
    bool fastOnly = false; // --fast: skip the rows that are mostly product pacing
    // --gib: the memory row with a 1 GiB file (about 27 minutes of pacing per run)
    std::size_t largeSize = 256 * MiB;
    // Unknown options are skipped without a message, as is an option that lacks its value at the
    // end of the line.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == "--fast") {
            fastOnly = true;
        } else if (option == "--gib") {
            largeSize = 1024 * MiB;
        } else if (option == "--runs" && hasValue) {
            runs = std::atoi(argv[++i]);
        } else if (option == "--memory-runs" && hasValue) {
            memoryRuns = std::atoi(argv[++i]);
        } else if (option == "--out" && hasValue) {
            out = argv[++i];
        }
    }
    // The resolved path of the running program, so the children start correctly even when argv[0]
    // is relative or was found through PATH.
    const std::string self = fs::canonical("/proc/self/exe").string();
    // Lives until main returns, so the server is up for all rows and is stopped by the destructor.
    const ServerProcess server(self);
    std::vector<Row> rows;
    // Progress goes to the error stream as each row is done, which leaves standard output to the
    // finished table.
    const auto report = [&](const Row& row) {
        rows.push_back(row);
        std::cerr << row.Name << ": " << row.Figure << " (" << row.Detail << ")\n";
    };
    // Rows that read a child's peak memory come before anything that grows this process.
    for (const Row& row : RawClientAgainstCurl(server.BigUrl(256 * MiB), "fast server", runs)) {
        report(row);
    }
    for (const Row& row : RawClientAgainstCurl(server.SlowUrl(256 * MiB), "slow server", runs)) {
        report(row);
    }
    if (!fastOnly) {
        report(RunOverhead(server, 1, 64 * KiB, runs));
        report(RunOverhead(server, 10, 64 * KiB, runs));
        report(RunOverhead(server, 100, 64 * KiB, runs));
        report(RunOverhead(server, 1, 16 * MiB, runs));
    }
    // --memory-runs 0 leaves this row out, and so does --fast.
    if (memoryRuns > 0 && !fastOnly) {
        report(RunMemory(server, largeSize, memoryRuns));
    }
    report(ProcessEnumeration(runs));
    report(AddLogFlat(self, runs));
    // Last because it builds its large list inside this process, which would raise the peak from
    // which later children start.
    report(ListSplit(runs));

    std::ostringstream table;
    table << "# Benchmark results\n\nMachine: " << MachineDescription() << "\n\n"
          << "Medians of " << runs << " runs (memory of a run: " << memoryRuns
          << "). Pacing floor = 1000 ms start + 7 x 100 ms timer + 250 ms completion + per entry "
             "500 ms + 50 ms per progress take (the body bytes that came with the head, then "
             "32 KiB blocks).\n\n"
          << "| Measure | Figure | Goal | Met | Detail |\n|---|---|---|---|---|\n";
    // Row 4 is measured last but belongs between 3 and 5. The stable sort keeps rows with the same
    // number, such as the four run overheads, in the order they were measured.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.Name.substr(0, 2) < b.Name.substr(0, 2);
    });
    for (const Row& row : rows) {
        table << "| " << row.Name << " | " << row.Figure << " | " << row.Goal << " | "
              << (row.Met ? "yes" : "**no**") << " | " << row.Detail << " |\n";
    }
    std::cout << table.str();
    std::ofstream(out) << table.str();
    // The status says only that the benchmark ran through; a missed goal shows in the Met column
    // alone.
    return 0;
}
