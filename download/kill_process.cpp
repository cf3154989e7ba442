#include "download/kill_process.h"

#include <chrono>
#include <thread>

#include "encoding/ascii.h"
#include "platform/process_list.h"

namespace {

// A process that refuses to go gets this many attempts, a pause after each failed one.
constexpr int MaxTerminateAttempts = 11;
constexpr auto RetryPause = std::chrono::milliseconds(100);

void Terminate(int id, const std::string& file) {
    for (int attempt = 0; attempt < MaxTerminateAttempts; ++attempt) {
        if (StopIfRunning(id, file) != StopOutcome::Failed) {
            return; // stopped, gone, or not running this file
        }
        std::this_thread::sleep_for(RetryPause);
    }
}

} // namespace

void KillProcessByName(const std::string& name, const std::string& file,
                       std::chrono::milliseconds closeWait) {
    if (name.empty()) {
        return;
    }
    const int self = CurrentProcessId();
    for (const RunningProcess& process : RunningProcesses()) {
        if (process.Id != self && EqualsIgnoringCase(process.ImageName, name) &&
            AskToClose(process.Id, file, closeWait) != CloseOutcome::Closed) {
            Terminate(process.Id, file);
        }
    }
}
