#pragma once

#include <string>
#include <vector>

#include "download/download_host.h"

// A worker host that keeps the log lines, called on the worker's own thread (the tests run the
// worker there with Execute).
class LogHost : public DownloadHost {
public:
    std::vector<std::string> Lines;
    void SetFileBarPosition(int) override {}
    void RedrawFileBar() override {}
    void ShowCurrentFileName(const std::string&) override {}
    void ShowFileCounts(const std::string&) override {}
    void SetFilesBarPosition(int) override {}
    void RedrawFilesBar() override {}
    void AddLogLine(const std::string& line) override { Lines.push_back(line); }
    void HandBack(WorkerResult /*result*/) override { Lines.emplace_back("handback"); }

    // The "was written as" lines only.
    [[nodiscard]] std::vector<std::string> Written() const {
        std::vector<std::string> written;
        for (const std::string& line : Lines) {
            if (line.find(" was written as ") != std::string::npos) {
                written.push_back(line);
            }
        }
        return written;
    }
};
