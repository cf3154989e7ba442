// The run's side of the worker: each change is handed to the UI thread, where the changes
// are carried out in the order they were issued.
#include "sequence/update_run.h"

void TUpdateRun::SetFileBarPosition(int position) {
    Window.OnUiThread([this, position] { Window.SetFileBarPosition(position); });
}

void TUpdateRun::RedrawFileBar() {
    Window.OnUiThread([this] { Window.RedrawFileBar(); });
}

void TUpdateRun::ShowCurrentFileName(const std::string& name) {
    Window.OnUiThread([this, name] { Window.ShowCurrentFileName(name); });
}

void TUpdateRun::ShowFileCounts(const std::string& text) {
    Window.OnUiThread([this, text] { Window.ShowFileCounts(text); });
}

void TUpdateRun::SetFilesBarPosition(int position) {
    Window.OnUiThread([this, position] { Window.SetFilesBarPosition(position); });
}

void TUpdateRun::RedrawFilesBar() {
    Window.OnUiThread([this] { Window.RedrawFilesBar(); });
}

void TUpdateRun::AddLogLine(const std::string& line) {
    Window.OnUiThread([this, line] { AddLog(line); });
}

void TUpdateRun::HandBack(WorkerResult result) {
    Window.OnUiThread([this, result] {
        // The hand-back is the worker's last call: this only waits for its thread to return.
        Worker.reset();
        WrittenBytes = result.WrittenBytes;
        FirstEntryWritten = result.FirstEntryWritten;
        Failure = result.Failure;
        Files = result.Files;
        SeqStep = result.End == WorkerEnd::AllWritten ? SeqComplete : SeqFinish;
        Window.EnableSeqTimer(true);
    });
}
