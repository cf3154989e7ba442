#include "download/kill_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A process that refuses to go gets this many attempts, a pause after each failed one.
constexpr int MaxTerminateAttempts = 11;
constexpr auto RetryPause = std::chrono::milliseconds(100);

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::vector<int> RunningProcessIds() {
    std::vector<int> ids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return ids;
    }
    while (const dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end == '\0' && pid > 0) {
            ids.push_back(static_cast<int>(pid));
        }
    }
    closedir(proc);
    return ids;
}

void Terminate(int pid) {
    for (int attempt = 0; attempt < MaxTerminateAttempts; ++attempt) {
        if (kill(pid, SIGKILL) == 0) {
            return;
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

} // namespace

bool ImageNamesEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (UpperAscii(a[i]) != UpperAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string ProcessImageName(int pid) {
    const std::string folder = "/proc/" + std::to_string(pid);
    std::string target(4096, '\0');
    const ssize_t length = readlink((folder + "/exe").c_str(), target.data(), target.size());
    if (length > 0) {
        target.resize(static_cast<std::size_t>(length));
        constexpr std::string_view deleted = " (deleted)";
        if (target.ends_with(deleted)) {
            target.resize(target.size() - deleted.size());
        }
        return target.substr(target.rfind('/') + 1);
    }
    std::ifstream comm(folder + "/comm");
    std::string processName;
    std::getline(comm, processName);
    return processName;
}

void KillProcessByName(const std::string& name) {
    if (name.empty()) {
        return;
    }
    const int self = getpid();
    for (const int pid : RunningProcessIds()) {
        if (pid != self && ImageNamesEqual(ProcessImageName(pid), name)) {
            Terminate(pid);
        }
    }
}
