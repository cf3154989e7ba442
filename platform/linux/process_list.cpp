#include "platform/process_list.h"

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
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
        processes.push_back({id, ProcessImageName(id)});
    }
    return processes;
}

std::string ProcessImageName(int id) {
    const std::string folder = "/proc/" + std::to_string(id);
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

int CurrentProcessId() {
    return static_cast<int>(getpid());
}

bool ForceStop(int id) {
    return kill(id, SIGKILL) == 0;
}
