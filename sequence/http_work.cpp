// The run's transfer-progress handler, called on the worker's thread inside GetURL.
#include <thread>

#include "http/transfer_progress.h"
#include "sequence/update_run.h"

void TUpdateRun::HttpWork(WorkMode mode, std::int64_t count, std::int64_t contentLength) {
    if (mode != WorkMode::Read || ProgressBusy) {
        return;
    }
    ProgressBusy = true;
    const int position = ProgressPosition(count, contentLength);
    Window.OnUiThread([this, position] { Window.SetFileBarPosition(position); });
    std::this_thread::sleep_for(Options.ProgressPause);
    ProgressBusy = false;
}
