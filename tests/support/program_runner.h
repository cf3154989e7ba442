#pragma once

#include <chrono>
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
