#include "window/win32/main_form.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "platform/windows/wide_text.h"
#include "text/window_captions.h"
#include "window/win32/error_box.h"
#include "window/win32/resource_ids.h"

namespace {

constexpr UINT_PTR SeqTimerId = 1;
constexpr UINT SequenceInterval = 100; // ms between steps
constexpr UINT HandedChangeMessage = WM_APP + 1;

std::wstring Wide(const std::string& utf8) {
    return WideFromCodePage(utf8, CP_UTF8);
}

} // namespace

bool LoadControlLibraries() {
    using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    const auto load = [](const wchar_t* library) {
        return LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    };
    const HMODULE controls = load(L"comctl32.dll");
    const HMODULE richEdit = load(L"Msftedit.dll");
    load(L"secur32.dll");
    load(L"crypt32.dll");
    load(L"winhttp.dll");
    if (controls == nullptr || richEdit == nullptr) {
        return false;
    }
    const auto init = reinterpret_cast<InitCommonControlsExFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(controls, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return init != nullptr && init(&classes) != FALSE;
}

TMainForm::TMainForm(const std::vector<std::string>& arguments, RunOptions options)
    : ErrorBoxTimeout(options.ErrorBoxTimeout) {
    BuildWindow();
    Run = std::make_unique<TUpdateRun>(*this, std::move(options));
    Run->FormCreate(arguments);
}

TMainForm::~TMainForm() {
    if (Window != nullptr && IsWindow(Window)) {
        ClosingBySequence = true;
        DestroyWindow(Window);
    }
    for (HGDIOBJ object :
         {static_cast<HGDIOBJ>(Regular), static_cast<HGDIOBJ>(Bold), static_cast<HGDIOBJ>(Heading),
          static_cast<HGDIOBJ>(White), static_cast<HGDIOBJ>(Logo)}) {
        if (object != nullptr) {
            DeleteObject(object);
        }
    }
}

void TMainForm::Show() {
    RECT frame{};
    GetWindowRect(Window, &frame);
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(Window, nullptr, work.left + (work.right - work.left - width) / 2,
                 work.top + (work.bottom - work.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(Window, SW_SHOWNORMAL);
    UpdateWindow(Window);
    if (!Shown) {
        Shown = true;
        // Where the desktop does not activate a new window, the first show stands for the
        // first activation; a real activation later changes nothing.
        Run->FormActivate();
    }
}

LRESULT CALLBACK TMainForm::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TMainForm*>(creation->lpCreateParams);
        form->Window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return form->OnMessage(message, wParam, lParam);
}

LRESULT TMainForm::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == SeqTimerId && Run) {
            Run->TimerSeqTimer();
        }
        return 0;
    case HandedChangeMessage:
        RunHandedChanges();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE && Run) {
            Run->FormActivate();
        }
        break;
    case WM_CTLCOLORSTATIC:
        return OnColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_PAINT:
        OnPaint();
        return 0;
    case 0x02E0: // WM_DPICHANGED: the window moved to a screen of another scale
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        KillTimer(Window, SeqTimerId);
        // Other threads may still post to the handle; a destroyed window drops such posts.
        SetWindowLongPtrW(Window, GWLP_USERDATA, 0);
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(Window, message, wParam, lParam);
}

LRESULT TMainForm::OnColorStatic(HDC context, HWND control) {
    RECT box{};
    GetWindowRect(control, &box);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&box), 2);
    SetBkMode(context, TRANSPARENT);
    // The step labels and the logo stand on the white panel; everything else on the face.
    if (box.right <= WhitePanelBox().right) {
        return reinterpret_cast<LRESULT>(White);
    }
    return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

void TMainForm::OnPaint() {
    PAINTSTRUCT paint{};
    const HDC context = BeginPaint(Window, &paint);
    const RECT panel = WhitePanelBox();
    FillRect(context, &panel, White);
    EndPaint(Window, &paint);
}

void TMainForm::OnClose() {
    // Only the sequence closes the window: the worker must never outlive what it uses.
    if (ClosingBySequence) {
        DestroyWindow(Window);
    }
}

void TMainForm::RunHandedChanges() {
    while (true) {
        std::function<void()> change;
        {
            std::lock_guard guard(HandedLock);
            if (Handed.empty()) {
                return;
            }
            change = std::move(Handed.front());
            Handed.pop_front();
        }
        change();
    }
}

void TMainForm::OnUiThread(std::function<void()> change) {
    {
        std::lock_guard guard(HandedLock);
        Handed.push_back(std::move(change));
    }
    // The message only wakes the UI thread; the changes wait in order in Handed, owned by the
    // window, so none is lost or leaked when the window goes first.
    PostMessageW(Window, HandedChangeMessage, 0, 0);
}

void TMainForm::SetCaption(HWND control, const std::string& utf8) {
    SetWindowTextW(control, Wide(utf8).c_str());
}

void TMainForm::ApplyKoreanCaptions() {
    // Tahoma has no Hangul; Korean Windows draws its own UI in Malgun Gothic.
    MakeFonts(L"Malgun Gothic");
    ApplyFonts();
    SetCaption(GroupBox1, std::string(KoreanCaptions.FilesBox));
    SetCaption(LabelCurrentFileName, std::string(KoreanCaptions.NoFile));
    SetCaption(Label1, std::string(KoreanCaptions.SequenceTitle));
    for (std::size_t i = 0; i < LabelSeq.size(); ++i) {
        SetCaption(LabelSeq[i], std::string(KoreanCaptions.Steps[i]));
    }
}

void TMainForm::HighlightStep(int step) {
    CurrentStep = step;
    for (std::size_t i = 0; i < LabelSeq.size(); ++i) {
        const bool current = static_cast<int>(i) + 1 == step;
        SendMessageW(LabelSeq[i], WM_SETFONT, reinterpret_cast<WPARAM>(current ? Bold : Regular),
                     FALSE);
    }
    // The UI thread often blocks right after a step begins; the change must show first.
    const RECT panel = WhitePanelBox();
    RedrawWindow(Window, &panel, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TMainForm::AddLog(const std::string& text) {
    // Paragraphs of a rich edit end in CR; the first line needs none before it.
    std::wstring line = (LogLines > 0 ? L"\r" : L"") + Wide(text);
    ++LogLines;
    CHARRANGE end{-1, -1};
    SendMessageW(EditLog, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    SendMessageW(EditLog, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
    // The caret at the end of a line longer than the pane would leave the pane scrolled
    // sideways, cutting the start of every later line: it goes to the line's start, and the
    // pane to its left edge.
    const LRESULT lastLine = SendMessageW(EditLog, EM_GETLINECOUNT, 0, 0) - 1;
    const auto lineStart = static_cast<LONG>(SendMessageW(EditLog, EM_LINEINDEX, lastLine, 0));
    CHARRANGE start{lineStart, lineStart};
    SendMessageW(EditLog, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    SendMessageW(EditLog, WM_VSCROLL, SB_BOTTOM, 0);
    POINT scrolled{};
    SendMessageW(EditLog, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scrolled));
    scrolled.x = 0;
    SendMessageW(EditLog, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scrolled));
    // The user must see the line before the UI thread blocks (pause or request).
    RedrawWindow(EditLog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_FRAME);
}

void TMainForm::ShowCurrentFileName(const std::string& name) {
    SetCaption(LabelCurrentFileName, name);
    UpdateWindow(LabelCurrentFileName);
}

void TMainForm::ShowFileCounts(const std::string& text) {
    SetCaption(LabelFileCounts, text);
    UpdateWindow(LabelFileCounts);
}

void SetBarPosition(HWND bar, int position) {
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    SendMessageW(bar, PBM_SETPOS,
                 static_cast<WPARAM>(std::clamp(position, range.iLow, range.iHigh)), 0);
}

void TMainForm::SetFileBarPosition(int position) {
    SetBarPosition(ProgressBarFile, position);
}

void TMainForm::RedrawFileBar() {
    UpdateWindow(ProgressBarFile);
}

void TMainForm::SetFilesBarMaximum(int maximum) {
    SendMessageW(ProgressBarFileCounts, PBM_SETRANGE32, 0, maximum);
}

void TMainForm::SetFilesBarPosition(int position) {
    SetBarPosition(ProgressBarFileCounts, position);
}

void TMainForm::RedrawFilesBar() {
    UpdateWindow(ProgressBarFileCounts);
}

void TMainForm::ShowErrorBox(const std::string& text) {
    ShowErrorBoxClosingItself(Window, Wide(text), ErrorBoxTimeout);
}

void TMainForm::CloseWindow() {
    ClosingBySequence = true;
    SendMessageW(Window, WM_CLOSE, 0, 0);
}

void TMainForm::EnableSeqTimer(bool enabled) {
    TimerSeqEnabled = enabled;
    if (enabled) {
        SetTimer(Window, SeqTimerId, SequenceInterval, nullptr); // a full new interval
    } else {
        KillTimer(Window, SeqTimerId);
    }
}
