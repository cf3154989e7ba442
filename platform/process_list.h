#pragma once

#include <string>
#include <vector>

struct RunningProcess {
    int Id = 0;
    std::string ImageName; // the base name of its program file
};

// Every process running now, this one included.
[[nodiscard]] std::vector<RunningProcess> RunningProcesses();

// The image file name of a running process: the base name of its program file, or its process
// name when the program file cannot be read. Empty when the process is gone.
[[nodiscard]] std::string ProcessImageName(int id);

[[nodiscard]] int CurrentProcessId();

// One attempt to end a process at once; false when it could not be stopped.
[[nodiscard]] bool ForceStop(int id);
