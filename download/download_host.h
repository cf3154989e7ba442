#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "download/file_outcome.h"
#include "download/run_failure.h"

// How the worker ended: the run picks its next step from this.
enum class WorkerEnd {
    AllWritten,     // every entry was fetched (and written where it could be)
    DownloadFailed, // a request failed, or a file could not be written; the entries after it
                    // were not fetched
};

// What the worker hands back when it ends.
struct WorkerResult {
    WorkerEnd End = WorkerEnd::DownloadFailed;
    // The last entry's byte count, WriteRefused or WriteFailed.
    std::int64_t WrittenBytes = 0;
    // The first entry was written by this run (not -1), or found holding its signed bytes.
    bool FirstEntryWritten = false;
    RunFailure Failure; // DownloadFailed: where and why
    // Each entry the worker finished with, in list order: the way it took, its size, its cost.
    std::vector<FileOutcome> Files;
};

// What the download worker asks of the window. The worker never touches a widget: each call
// hands the change to the UI thread, where the changes are carried out in the order issued.
class DownloadHost {
public:
    virtual ~DownloadHost() = default;
    virtual void SetFileBarPosition(int position) = 0;
    virtual void RedrawFileBar() = 0;
    virtual void ShowCurrentFileName(const std::string& name) = 0; // redrawn at once
    virtual void ShowFileCounts(const std::string& text) = 0;      // redrawn at once
    virtual void SetFilesBarPosition(int position) = 0;
    virtual void RedrawFilesBar() = 0;
    virtual void AddLogLine(const std::string& line) = 0;
    // Hands the run back to the sequence with the worker's result, as the worker's last call;
    // queued after every change above. The sequence joins the worker there.
    virtual void HandBack(WorkerResult result) = 0;
};
