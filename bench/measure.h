#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

// One finished child process: wall time, CPU time (user + system) and peak resident memory.
struct ChildCost {
    double WallMs = 0;
    double CpuMs = 0;
    double PeakMiB = 0;
    int ExitStatus = -1;
};

// Runs command (argv[0] looked up on PATH) in folder with extra environment variables, waits
// for it and reads its cost from the kernel (wait4).
ChildCost RunMeasured(const std::vector<std::string>& command, const std::string& folder,
                      const std::map<std::string, std::string>& environment);

double Median(std::vector<double> values);
