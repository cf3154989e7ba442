// The window's transfer-progress handler, called on the worker's thread inside GetURL.
#include <QMetaObject>
#include <QProgressBar>
#include <chrono>
#include <thread>

#include "app/main_form.h"
#include "http/transfer_progress.h"

namespace {

// Pacing of the per-file bar: the user sees every take.
constexpr auto ProgressPause = std::chrono::milliseconds(50);

} // namespace

void TMainForm::HttpWork(WorkMode mode, std::int64_t count) {
    if (mode != WorkMode::Read || ProgressBusy) {
        return;
    }
    ProgressBusy = true;
    const int position = ProgressPosition(count, Http->ContentLength());
    QMetaObject::invokeMethod(
        this, [this, position] { SetBarPosition(ProgressBarFile, position); },
        Qt::QueuedConnection);
    std::this_thread::sleep_for(ProgressPause);
    ProgressBusy = false;
}
