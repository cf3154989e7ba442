/*
 * Runs child programs for tests through posix_spawn, polls them with a non-blocking waitpid and
 * kills those that overstay, and adds loopback TCP helpers for tests with a server. RunProgram is
 * RunProgramKilledWhen without a kill condition. With a server, the order is to choose a port,
 * start the BackgroundProcess, then call WaitForListener, because a successful spawn does not mean
 * that the server is listening yet.
 */
#include "tests/support/program_runner.h"

#include "tools/spawn_lists.h"

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder,
                      const std::map<std::string, std::string>& overrides,
                      std::chrono::milliseconds timeout) {
    return RunProgramKilledWhen(program, arguments, folder, overrides, timeout, {});
}

ProgramRun
RunProgramKilledWhen(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::map<std::string, std::string>& overrides,
                     std::chrono::milliseconds timeout, const std::function<bool()>& killWhen) {
    std::vector<std::string> argumentTexts = {program};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    SpawnList argv(std::move(argumentTexts));
    SpawnList envp(EnvironmentWith(overrides));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change happens in the child before it executes program, so the test's own working
    // directory stays as it was and a relative program path is resolved from folder.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const auto started = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.Data(), envp.Data());
    posix_spawn_file_actions_destroy(&actions);
    ProgramRun run;
    // A failed spawn returns the defaults, ExitStatus -1 and Elapsed 0, which is also what a
    // timeout returns.
    if (spawned != 0) {
        return run;
    }
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // An empty std::function tests false, so calls from RunProgram skip this and cannot yield
        // -2.
        if (killWhen && killWhen()) {
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed child, which would otherwise stay behind as a
            // zombie.
            waitpid(pid, &status, 0);
            run.ExitStatus = -2;
            return run;
        }
        if (std::chrono::steady_clock::now() - started > timeout) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    run.Elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    // A program ended by a signal of its own has no exit code and gives -1, while exit(3) gives 3.
    run.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& command) {
    SpawnList argv(command);
    pid_t pid = 0;
    // posix_spawnp searches PATH for a bare name, and the child inherits this process's
    // environment and folder. On failure Pid stays -1, so Started() is false and the destructor
    // does nothing.
    if (posix_spawnp(&pid, command.front().c_str(), nullptr, nullptr, argv.Data(), environ) == 0) {
        Pid = pid;
    }
}

BackgroundProcess::~BackgroundProcess() {
    if (Pid > 0) {
        kill(Pid, SIGTERM);
        int status = 0;
        // SIGTERM leaves the server ten seconds to shut down by itself before SIGKILL ends it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (waitpid(Pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(Pid, SIGKILL);
                waitpid(Pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

} // namespace

int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back into address.
    sockaddr_in address = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

bool WaitForListener(int port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a new socket, since one whose connect failed cannot be reliably
        // reused. The server sees the successful probe as a connection that closes without sending
        // data.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(port);
        const bool connected =
            connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        if (connected) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
