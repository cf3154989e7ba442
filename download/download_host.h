#pragma once

#include <cstdint>
#include <string>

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
    // SeqStep := nextStep, then TimerSeq enabled; queued after every change above.
    virtual void HandBack(std::int32_t nextStep) = 0;
};
