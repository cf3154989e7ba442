#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProgramRun {
    int ExitStatus = -1; // -1 when it did not exit by itself in time
    std::chrono::milliseconds Elapsed{0};
};

// Starts program with arguments in folder, with the environment changed by overrides (an
// empty value removes a variable), and waits at most timeout for it to exit.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder,
                      const std::map<std::string, std::string>& overrides,
                      std::chrono::milliseconds timeout);

// The same, but the program is killed with SIGKILL as soon as killWhen says so (polled every
// few milliseconds); ExitStatus is then -2.
ProgramRun
RunProgramKilledWhen(const std::string& program, const std::vector<std::string>& arguments,
                     const std::string& folder, const std::map<std::string, std::string>& overrides,
                     std::chrono::milliseconds timeout, const std::function<bool()>& killWhen);

// A server program started in the background for one test; stopped and reaped on destruction.
class BackgroundProcess {
public:
    explicit BackgroundProcess(const std::vector<std::string>& command);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    [[nodiscard]] bool Started() const { return Pid > 0; }

private:
    int Pid = -1;
};

// A loopback port that was free a moment ago.
[[nodiscard]] int FreeLoopbackPort();

// Waits (bounded) until something accepts connections on 127.0.0.1:port.
[[nodiscard]] bool WaitForListener(int port, std::chrono::milliseconds timeout);
