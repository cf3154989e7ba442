#pragma once

#include <windows.h>

#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "sequence/run_window.h"
#include "sequence/update_run.h"

// The one window of the Windows program, in plain Win32: it shows the run it owns, which
// drives it through TimerSeq. The window procedure only dispatches; the run does the work.
class TMainForm final : public RunWindow {
public:
    // arguments: the command line without the program's name.
    explicit TMainForm(const std::vector<std::string>& arguments, RunOptions options = {});
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // Shows the window centred; the first show counts as the first activation.
    void Show();

    std::unique_ptr<TUpdateRun> Run;

    // Controls, by their designer names.
    HWND Window = nullptr;
    HWND Label1 = nullptr;
    std::array<HWND, 5> LabelSeq{}; // LabelSeq1 .. LabelSeq5
    HWND Label7 = nullptr;
    HWND ImageLogo = nullptr;
    HWND EditLog = nullptr;
    HWND GroupBox1 = nullptr;
    HWND LabelCurrentFileName = nullptr;
    HWND ProgressBarFile = nullptr;
    HWND LabelFileCounts = nullptr;
    HWND ProgressBarFileCounts = nullptr;
    bool TimerSeqEnabled = false;

    // RunWindow.
    void HighlightStep(int step) override;
    void AddLog(const std::string& text) override;
    void ApplyKoreanCaptions() override;
    void ShowCurrentFileName(const std::string& name) override;
    void ShowFileCounts(const std::string& text) override;
    void SetFileBarPosition(int position) override;
    void RedrawFileBar() override;
    void SetFilesBarMaximum(int maximum) override;
    void SetFilesBarPosition(int position) override;
    void RedrawFilesBar() override;
    void ShowErrorBox(const std::string& text) override;
    void CloseWindow() override;
    void EnableSeqTimer(bool enabled) override;
    void OnUiThread(std::function<void()> change) override;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnColorStatic(HDC context, HWND control);
    void OnPaint();
    void OnClose();
    void RunHandedChanges();
    // The window at the DPI of its monitor, with its fonts and controls.
    void BuildWindow();
    void CreateControls();
    void MakeFonts(const wchar_t* face);
    // Every control's font: the heading's, the current step's bold, the others regular.
    void ApplyFonts();
    // Every size is given at 96 DPI, as the designer laid the window out, and scaled to the
    // window's DPI here.
    [[nodiscard]] int Scaled(int pixels) const;
    [[nodiscard]] RECT Scaled(RECT box) const;
    [[nodiscard]] RECT WhitePanelBox() const;
    // The window's frame around a client area of the scaled size.
    void FitFrameToClient();
    // Every control in its scaled box, the logo drawn for the DPI, the fonts at its size.
    void Relayout();
    void LoadLogo();
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    HWND MakeControl(const wchar_t* kind, const std::wstring& text, DWORD style, RECT box);
    void SetCaption(HWND control, const std::string& utf8);
    [[nodiscard]] int TextWidth(HWND label) const;
    void FitHeading();

    HFONT Regular = nullptr;
    HFONT Bold = nullptr;
    HFONT Heading = nullptr;
    HBRUSH White = nullptr;
    HBITMAP Logo = nullptr;
    UINT Dpi = 96;
    const wchar_t* FontFace = L"Tahoma";
    int CurrentStep = 0;                      // the step shown in bold, 0 for none
    std::vector<std::pair<HWND, RECT>> Boxes; // each control's box at 96 DPI
    std::mutex HandedLock;
    std::deque<std::function<void()>> Handed; // changes from other threads, in order
    int LogLines = 0;
    bool Shown = false;
    bool ClosingBySequence = false;
    std::chrono::milliseconds ErrorBoxTimeout;
};

// Loads the controls' libraries (common controls, rich edit) and the others the program uses
// later (secur32, crypt32) from the system folder only, before any file is downloaded; false
// when the window cannot be made.
[[nodiscard]] bool LoadControlLibraries();

// Sets a bar as the classic control does: a position outside the range is clamped to it.
void SetBarPosition(HWND bar, int position);
