#include "platform/shell_open.h"

#include <cstdlib>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The entry's full path: never an option, a URL or a name looked up anywhere else.
std::string FullPathOf(const std::string& entry) {
    if (!entry.empty() && entry.front() == '/') {
        return entry;
    }
    const std::unique_ptr<char, decltype(&std::free)> here(getcwd(nullptr, 0), &std::free);
    return here ? std::string(here.get()) + "/" + entry : std::string();
}

} // namespace

void OpenWithShell(const std::string& entry) {
    const std::string path = FullPathOf(entry);
    if (path.empty()) {
        return;
    }
    std::string program = "xdg-open";
    char* arguments[] = {program.data(), const_cast<char*>(path.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int started = posix_spawnp(&child, "xdg-open", nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        return;
    }
    // Reaped if it ends while we still run; after our exit it belongs to init.
    std::thread([child] {
        int status = 0;
        waitpid(child, &status, 0);
    }).detach();
}
