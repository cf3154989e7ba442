#include "platform/shell_open.h"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

void OpenWithShell(const std::string& entry) {
    // "./" keeps a relative entry a path: never an option, never a URL.
    const std::string path = !entry.empty() && entry.front() == '/' ? entry : "./" + entry;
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
