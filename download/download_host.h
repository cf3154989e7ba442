#pragma once

#include <string>

// How the worker ended: the run picks its next step from this.
enum class WorkerEnd {
    AllWritten,     // every entry was fetched (and written where it could be)
    DownloadFailed, // a request failed, or a file could not be written; the entries after it
                    // were not fetched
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
    // Hands the run back to the sequence, which joins the worker for its result; queued after
    // every change above, and the worker's last call.
    virtual void HandBack() = 0;
};
