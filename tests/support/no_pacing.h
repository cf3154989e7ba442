#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "sequence/update_run.h"

// The worker's pauses in a test: none, and retries after 10 ms, 20 ms, 40 ms.
inline DownloadPauses NoWorkerPauses() {
    using namespace std::chrono_literals;
    DownloadPauses pauses{0ms, 0ms, 0ms, 0ms, RetryPlan()};
    pauses.Retries.FirstPause = 10ms;
    return pauses;
}

// Options for a run in a test: no pauses, the language given, and the shell's "open"
// recorded in opened (when given) instead of carried out.
inline RunOptions NoPacing(std::vector<std::string>* opened = nullptr, bool korean = false) {
    using namespace std::chrono_literals;
    RunOptions options;
    options.StartPause = 0ms;
    options.ProgressPause = 0ms;
    options.WorkerPauses = NoWorkerPauses();
    options.ReadUseKorean = [korean] { return korean; };
    options.OpenFile = [opened](const std::string& entry) {
        if (opened != nullptr) {
            opened->push_back(entry);
        }
    };
    return options;
}
