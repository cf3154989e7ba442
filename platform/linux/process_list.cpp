/*
 * Finds, names and stops processes through /proc and pidfds. Listing walks the numeric folders of
 * /proc and names each process from its exe link. Stopping and asking to close share one order:
 * pin the process with a pidfd, check that it runs the file at path, then signal through that same
 * pidfd. If the process ends in between and its id is reused, the signal fails with ESRCH and does
 * not reach the newcomer.
 */
#include "platform/process_list.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::vector<int> ProcessIds() {
    std::vector<int> ids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return ids;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        // Only names that are numbers to the last character count: "1234" is taken, while "self"
        // stops the parse at its first letter.
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0) {
            ids.push_back(static_cast<int>(pid));
        }
    }
    closedir(proc);
    return ids;
}

} // namespace

std::vector<RunningProcess> RunningProcesses() {
    std::vector<RunningProcess> processes;
    for (const int id : ProcessIds()) {
        // A process can end between the listing and this lookup; it then stays in the list with an
        // empty name.
        processes.push_back({id, ProcessImageName(id)});
    }
    return processes;
}

std::string ProcessImageName(int id) {
    const std::string folder = "/proc/" + std::to_string(id);
    std::string target(4096, '\0');
    // readlink writes no terminator, so its return value is the only word on where the target
    // ends.
    const ssize_t length = readlink((folder + "/exe").c_str(), target.data(), target.size());
    if (length > 0) {
        target.resize(static_cast<std::size_t>(length));
        // The kernel adds this suffix once the program file is unlinked: "/opt/app/tool (deleted)"
        // must still give "tool".
        constexpr std::string_view deleted = " (deleted)";
        if (target.ends_with(deleted)) {
            target.resize(target.size() - deleted.size());
        }
        return target.substr(target.rfind('/') + 1);
    }
    // Reached for kernel threads and processes whose link may not be read. The kernel cuts comm to
    // 15 characters, so a long name comes back shortened.
    std::ifstream comm(folder + "/comm");
    std::string processName;
    std::getline(comm, processName);
    return processName;
}

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

namespace {

// Owns a pidfd: the process it names is never confused with a later one of the same id.
class ProcessFd {
public:
    explicit ProcessFd(int id) : Fd(static_cast<int>(syscall(SYS_pidfd_open, id, 0))) {}
    ~ProcessFd() {
        if (Fd >= 0) {
            close(Fd);
        }
    }
    ProcessFd(const ProcessFd&) = delete;
    ProcessFd& operator=(const ProcessFd&) = delete;
    [[nodiscard]] int Get() const { return Fd; }

private:
    int Fd;
};

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

namespace {

// Whether the pinned process runs the very file at path: Stopped stands for yes.
StopOutcome RunsTheFile(const ProcessFd& process, int id, const std::string& path) {
    // errno is still the one pidfd_open left in the constructor, so no call that may change it can
    // come between.
    if (process.Get() < 0) {
        return errno == ESRCH ? StopOutcome::Gone : StopOutcome::Failed;
    }
    struct stat program {};
    // stat follows the link to the file really being executed, even if another file has since
    // taken its path.
    if (stat(("/proc/" + std::to_string(id) + "/exe").c_str(), &program) != 0) {
        // Gone, or another user's process whose program cannot be told: left alone.
        return errno == ENOENT ? StopOutcome::Gone : StopOutcome::OtherProgram;
    }
    // The target itself, not what a link there points to: the link is what gets replaced.
    struct stat target {};
    if (lstat(path.c_str(), &target) != 0 || !SameFile(program, target)) {
        return StopOutcome::OtherProgram;
    }
    return StopOutcome::Stopped;
}

} // namespace

StopOutcome StopIfRunning(int id, const std::string& path) {
    const ProcessFd process(id);
    if (const StopOutcome runs = RunsTheFile(process, id, path); runs != StopOutcome::Stopped) {
        return runs;
    }
    if (syscall(SYS_pidfd_send_signal, process.Get(), SIGKILL, nullptr, 0) == 0) {
        return StopOutcome::Stopped;
    }
    return errno == ESRCH ? StopOutcome::Gone : StopOutcome::Failed;
}

CloseOutcome AskToClose(int id, const std::string& path, std::chrono::milliseconds wait) {
    const ProcessFd process(id);
    if (RunsTheFile(process, id, path) != StopOutcome::Stopped ||
        syscall(SYS_pidfd_send_signal, process.Get(), SIGTERM, nullptr, 0) != 0) {
        return CloseOutcome::NotAsked;
    }
    // A pidfd becomes readable once its process has ended.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    pollfd ended{process.Get(), POLLIN, 0};
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready =
            poll(&ended, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (ready > 0) {
            return CloseOutcome::Closed;
        }
        // An interrupted wait goes round again with only the time left: of 5000 ms, a signal after
        // 1200 leaves 3800.
        if (ready == 0 || errno != EINTR) {
            return CloseOutcome::StillRunning;
        }
    }
}
