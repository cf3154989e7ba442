#pragma once

#include <functional>
#include <string>

// What the update run asks of its window. The run calls every operation on the UI thread;
// a change that starts on another thread goes through OnUiThread.
class RunWindow {
public:
    virtual ~RunWindow() = default;

    // Step n (1..5) in bold and the others regular; any other n leaves none bold. Painted
    // before it returns: the UI thread often blocks right after.
    virtual void HighlightStep(int step) = 0;
    // Appends one line (empty: an empty line) to the on-screen log, shows it and paints it.
    virtual void AddLog(const std::string& text) = 0;
    virtual void ApplyKoreanCaptions() = 0;

    virtual void ShowCurrentFileName(const std::string& name) = 0; // painted at once
    virtual void ShowFileCounts(const std::string& text) = 0;      // painted at once
    // Bar positions outside the range are clamped to it, as the classic control does.
    virtual void SetFileBarPosition(int position) = 0;
    virtual void RedrawFileBar() = 0;
    virtual void SetFilesBarMaximum(int maximum) = 0;
    virtual void SetFilesBarPosition(int position) = 0;
    virtual void RedrawFilesBar() = 0;

    // A modal error box (caption "Tarvo", error icon, OK); returns once it is closed.
    virtual void ShowErrorBox(const std::string& text) = 0;
    // Closes the window, which ends the program. The window refuses every other close.
    virtual void CloseWindow() = 0;
    // TimerSeq: enabling starts a full new interval of 100 ms; each tick calls the run's
    // TimerSeqTimer.
    virtual void EnableSeqTimer(bool enabled) = 0;
    // Carries change out on the UI thread after every change handed over before it. Safe to
    // call from any thread; a change still pending when the window is gone is dropped.
    virtual void OnUiThread(std::function<void()> change) = 0;
};
