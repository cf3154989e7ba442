#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sequence/run_window.h"
#include "sequence/update_run.h"

// A window in plain C++ that records what the run asks of it, in order, and plays the event
// loop: changes handed over from the worker are carried out in order, and a tick is given
// whenever the timer is on and nothing is pending.
class RecordingWindow : public RunWindow {
public:
    std::vector<std::string> Calls; // touched on the driving thread only
    bool TimerEnabled = false;
    bool Closed = false;

    void HighlightStep(int step) override { Calls.push_back("step " + std::to_string(step)); }
    void AddLog(const std::string& text) override { Calls.push_back("log " + text); }
    void ApplyKoreanCaptions() override { Calls.push_back("korean captions"); }
    void ShowCurrentFileName(const std::string& name) override { Calls.push_back("name " + name); }
    void ShowFileCounts(const std::string& text) override { Calls.push_back("count " + text); }
    void SetFileBarPosition(int position) override { Add("file", position); }
    void RedrawFileBar() override {}
    void SetFilesBarMaximum(int maximum) override { Add("files max", maximum); }
    void SetFilesBarPosition(int position) override { Add("files", position); }
    void RedrawFilesBar() override {}
    void ShowErrorBox(const std::string& text) override { Calls.push_back("error box " + text); }
    void CloseWindow() override {
        Calls.push_back("close");
        Closed = true;
    }
    void EnableSeqTimer(bool enabled) override {
        TimerEnabled = enabled;
        Calls.push_back(enabled ? "timer on" : "timer off");
    }
    void OnUiThread(std::function<void()> change) override {
        std::lock_guard guard(Lock);
        Pending.push_back(std::move(change));
        Changed.notify_all();
    }

    // Activates the window and runs until it is closed; false when the run stood still (timer
    // off, nothing handed over) for the given time.
    bool Drive(TUpdateRun& run, std::chrono::seconds stillLimit = std::chrono::seconds(60)) {
        run.FormActivate();
        while (!Closed) {
            std::function<void()> change;
            {
                std::unique_lock guard(Lock);
                if (Pending.empty() && !TimerEnabled &&
                    !Changed.wait_for(guard, stillLimit, [this] { return !Pending.empty(); })) {
                    return false;
                }
                if (!Pending.empty()) {
                    change = std::move(Pending.front());
                    Pending.pop_front();
                }
            }
            if (change) {
                change();
            } else {
                run.TimerSeqTimer();
            }
        }
        return true;
    }

    // The calls that start with prefix, in order.
    [[nodiscard]] std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : Calls) {
            if (call.starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }

private:
    void Add(const std::string& what, int value) {
        Calls.push_back(what + " " + std::to_string(value));
    }

    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::function<void()>> Pending;
};
