#include "download/kill_process.h"

#include <chrono>
#include <thread>

#include "platform/process_list.h"

namespace {

// A process that refuses to go gets this many attempts, a pause after each failed one.
constexpr int MaxTerminateAttempts = 11;
constexpr auto RetryPause = std::chrono::milliseconds(100);

char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

void Terminate(int id, const std::string& file) {
    for (int attempt = 0; attempt < MaxTerminateAttempts; ++attempt) {
        if (StopIfRunning(id, file) != StopOutcome::Failed) {
            return; // stopped, gone, or not running this file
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

void KillProcessByName(const std::string& name, const std::string& file,
                       std::chrono::milliseconds closeWait) {
    if (name.empty()) {
        return;
    }
    const int self = CurrentProcessId();
    for (const RunningProcess& process : RunningProcesses()) {
        if (process.Id != self && ImageNamesEqual(process.ImageName, name) &&
            AskToClose(process.Id, file, closeWait) != CloseOutcome::Closed) {
            Terminate(process.Id, file);
        }
    }
}
