#pragma once

#include <chrono>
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

enum class StopOutcome {
    Stopped,
    Gone,         // no such process (any more)
    OtherProgram, // its program file is not the file at path, or cannot be told
    Failed,       // it is, and it could not be stopped
};

// One attempt to end process id at once, but only while its program file is the very file at
// path: the same file by identity (device and file number), not by name or path text. The
// process is pinned first (a pidfd, a process handle), so a reused id is never hit.
[[nodiscard]] StopOutcome StopIfRunning(int id, const std::string& path);

enum class CloseOutcome {
    Closed,       // it was asked and ended within the wait
    NotAsked,     // not running the file at path, gone, or (Windows) no window to ask
    StillRunning, // asked, and still running when the wait ended
};

// Asks process id to close as a person would, only while its program file is the very file at
// path (as StopIfRunning tells): SIGTERM on Linux, WM_CLOSE to each of its top-level windows on
// Windows. Then waits up to wait for it to end, returning as soon as it does, so that a program
// that saves its work first can.
[[nodiscard]] CloseOutcome AskToClose(int id, const std::string& path,
                                      std::chrono::milliseconds wait);
