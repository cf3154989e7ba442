// The window's layout: every control in its box as designed at 96 DPI, scaled to the DPI of the
// monitor the window is on, and laid out again when that changes.
#include "window/win32/main_form.h"

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "window/win32/resource_ids.h"

namespace {

constexpr int ClientWidth = 549;
constexpr int ClientHeight = 352;
constexpr RECT WhitePanel = {0, 0, 193, 353};
constexpr const wchar_t* WindowClass = L"CorvaneMainForm";

LRESULT CALLBACK GroupBoxProcedure(HWND group, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(group, GWLP_USERDATA));
    if (message == WM_ERASEBKGND) {
        RECT inside{};
        GetClientRect(group, &inside);
        FillRect(reinterpret_cast<HDC>(wParam), &inside, GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    return CallWindowProcW(original, group, message, wParam, lParam);
}

RECT Box(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

HFONT MakeFont(const wchar_t* face, bool bold, bool underline, int height) {
    return CreateFontW(-height, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE,
                       underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(ProgramIconId));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = WindowClass;
    RegisterClassExW(&windowClass); // a second window finds the class already there
}

// The DPI the window is shown at: its monitor's where the system knows it per window
// (Windows 10 1607 and later), else the system's.
UINT DpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    const auto perWindow = reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (perWindow != nullptr) {
        if (const UINT dpi = perWindow(window); dpi != 0) {
            return dpi;
        }
    }
    const HDC context = GetDC(window);
    const int dpi = GetDeviceCaps(context, LOGPIXELSY);
    ReleaseDC(window, context);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

} // namespace

void TMainForm::BuildWindow() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    RegisterWindowClass(instance, &TMainForm::WindowProcedure);
    // A caption and a thin border, no system menu: no title-bar buttons, no resizing.
    constexpr DWORD style = WS_CAPTION | WS_CLIPCHILDREN;
    RECT frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, 0);
    Window = CreateWindowExW(0, WindowClass, L"Corvane", style, CW_USEDEFAULT, CW_USEDEFAULT,
                             frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                             instance, this);
    Dpi = DpiOf(Window);
    FitFrameToClient();
    White = CreateSolidBrush(RGB(255, 255, 255));
    MakeFonts(L"Tahoma");
    CreateControls();
}

int TMainForm::TextWidth(HWND label) const {
    const HDC context = GetDC(label);
    const auto previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    wchar_t text[256] = {};
    const int length = GetWindowTextW(label, text, 256);
    SIZE extent{};
    GetTextExtentPoint32W(context, text, length, &extent);
    SelectObject(context, previous);
    ReleaseDC(label, context);
    return extent.cx;
}

void TMainForm::FitHeading() {
    // The box is made for Tahoma; a wider stand-in (Wine's) would cut the caption short, so
    // the box may grow to the white panel's edge, and only then. Where even that is too
    // narrow (a scaled stand-in grows faster than its scale), the heading's font gives up to
    // two pixels.
    RECT box{};
    GetWindowRect(Label1, &box);
    MapWindowPoints(nullptr, Window, reinterpret_cast<POINT*>(&box), 2);
    const int widest = WhitePanelBox().right - box.left;
    for (int smaller = 1; smaller <= 2 && TextWidth(Label1) > widest; ++smaller) {
        DeleteObject(Heading);
        Heading = MakeFont(FontFace, true, true, Scaled(11) - smaller);
        SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(Heading), FALSE);
    }
    const int width = std::min<int>(std::max<int>(box.right - box.left, TextWidth(Label1)), widest);
    SetWindowPos(Label1, nullptr, 0, 0, width, box.bottom - box.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::MakeFonts(const wchar_t* face) {
    for (HFONT* font : {&Regular, &Bold, &Heading}) {
        if (*font != nullptr) {
            DeleteObject(*font);
        }
    }
    FontFace = face;
    // 11 px characters at 96 DPI.
    Regular = MakeFont(face, false, false, Scaled(11));
    Bold = MakeFont(face, true, false, Scaled(11));
    Heading = MakeFont(face, true, true, Scaled(11));
}

void TMainForm::ApplyFonts() {
    for (HWND control : {Label1, LabelSeq[0], LabelSeq[1], LabelSeq[2], LabelSeq[3], LabelSeq[4],
                         Label7, EditLog, GroupBox1, LabelCurrentFileName, LabelFileCounts}) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Regular), FALSE);
    }
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(Heading), FALSE);
    if (CurrentStep >= 1 && CurrentStep <= static_cast<int>(LabelSeq.size())) {
        SendMessageW(LabelSeq[static_cast<std::size_t>(CurrentStep - 1)], WM_SETFONT,
                     reinterpret_cast<WPARAM>(Bold), FALSE);
    }
}

int TMainForm::Scaled(int pixels) const {
    return MulDiv(pixels, static_cast<int>(Dpi), 96);
}

RECT TMainForm::Scaled(RECT box) const {
    return {Scaled(box.left), Scaled(box.top), Scaled(box.right), Scaled(box.bottom)};
}

RECT TMainForm::WhitePanelBox() const {
    return Scaled(WhitePanel);
}

void TMainForm::FitFrameToClient() {
    RECT frame{};
    RECT client{};
    GetWindowRect(Window, &frame);
    GetClientRect(Window, &client);
    const int frameWidth = frame.right - frame.left - client.right;
    const int frameHeight = frame.bottom - frame.top - client.bottom;
    SetWindowPos(Window, nullptr, 0, 0, Scaled(ClientWidth) + frameWidth,
                 Scaled(ClientHeight) + frameHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainForm::LoadLogo() {
    // Drawn for the size where there is one; scaled down from the next larger otherwise.
    const int size = Scaled(64);
    const int id = size <= 64 ? LogoBitmapId : (size <= 96 ? LogoBitmap96Id : LogoBitmap128Id);
    const int drawn = size <= 64 ? 64 : (size <= 96 ? 96 : 128);
    const HBITMAP logo = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP,
                   size == drawn ? 0 : size, size == drawn ? 0 : size, LR_CREATEDIBSECTION));
    SendMessageW(ImageLogo, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(logo));
    if (Logo != nullptr) {
        DeleteObject(Logo);
    }
    Logo = logo;
}

void TMainForm::Relayout() {
    for (const auto& [control, box] : Boxes) {
        const RECT scaled = Scaled(box);
        MoveWindow(control, scaled.left, scaled.top, scaled.right - scaled.left,
                   scaled.bottom - scaled.top, FALSE);
    }
    LoadLogo();
    const RECT logo = Scaled(Box(112, 280, 64, 64));
    MoveWindow(ImageLogo, logo.left, logo.top, logo.right - logo.left, logo.bottom - logo.top,
               FALSE); // SS_BITMAP sizes itself to the picture
    ApplyFonts();
    FitHeading();
}

void TMainForm::OnDpiChanged(UINT dpi, const RECT& suggested) {
    Dpi = dpi;
    SetWindowPos(Window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    FitFrameToClient();
    MakeFonts(FontFace);
    Relayout();
    RedrawWindow(Window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

HWND TMainForm::MakeControl(const wchar_t* kind, const std::wstring& text, DWORD style, RECT box) {
    // Siblings overlap (the group box and what stands in it): none paints over another.
    const RECT scaled = Scaled(box);
    const HWND control = CreateWindowExW(
        0, kind, text.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, scaled.left,
        scaled.top, scaled.right - scaled.left, scaled.bottom - scaled.top, Window, nullptr,
        GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Regular), FALSE);
    Boxes.emplace_back(control, box);
    return control;
}

void TMainForm::CreateControls() {
    // Labels never wrap and never read '&' as a mnemonic: entry names are shown as they are.
    constexpr DWORD label = SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    Label1 = MakeControl(L"STATIC", L"* Internet updating sequence", label, Box(8, 8, 177, 20));
    SendMessageW(Label1, WM_SETFONT, reinterpret_cast<WPARAM>(Heading), FALSE);
    FitHeading();
    const wchar_t* steps[] = {L"Connecting to server", L"Receving update lists",
                              L"Preparing to install", L"Installing", L"Completing"};
    for (std::size_t i = 0; i < LabelSeq.size(); ++i) {
        LabelSeq[i] = MakeControl(L"STATIC", steps[i], label,
                                  Box(24, 64 + 32 * static_cast<int>(i), 161, 20));
    }
    Label7 = MakeControl(L"STATIC", L"Corvane 1.0 - keeps your application up to date",
                         SS_RIGHT | SS_NOPREFIX, Box(199, 336, 342, 17));
    ImageLogo = MakeControl(L"STATIC", L"", SS_BITMAP, Box(112, 280, 64, 64));
    LoadLogo();
    const RECT logo = Scaled(Box(112, 280, 64, 64));
    MoveWindow(ImageLogo, logo.left, logo.top, logo.right - logo.left, logo.bottom - logo.top,
               FALSE); // SS_BITMAP sizes itself to the picture

    // Read-only, no word wrap (the target device line width 1), scroll bars only when needed.
    const RECT log = Box(199, 112, 342, 218);
    const RECT scaledLog = Scaled(log);
    EditLog = CreateWindowExW(WS_EX_CLIENTEDGE, MSFTEDIT_CLASS, L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | WS_HSCROLL |
                                  ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL,
                              scaledLog.left, scaledLog.top, scaledLog.right - scaledLog.left,
                              scaledLog.bottom - scaledLog.top, Window, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    Boxes.emplace_back(EditLog, log);
    SendMessageW(EditLog, WM_SETFONT, reinterpret_cast<WPARAM>(Regular), FALSE);
    SendMessageW(EditLog, EM_SETTARGETDEVICE, 0, 1);

    // The group's children sit in the window at the group's origin plus their own place.
    GroupBox1 = MakeControl(L"BUTTON", L"Files", BS_GROUPBOX, Box(199, 8, 342, 98));
    // A group box paints its frame but not its inside, which the window clips away from its
    // own background: the group fills it itself.
    SetWindowLongPtrW(
        GroupBox1, GWLP_USERDATA,
        SetWindowLongPtrW(GroupBox1, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GroupBoxProcedure)));
    LabelCurrentFileName = MakeControl(L"STATIC", L"NO FILE", label, Box(215, 24, 313, 13));
    ProgressBarFile = MakeControl(PROGRESS_CLASSW, L"", 0, Box(215, 57, 226, 15));
    LabelFileCounts = MakeControl(L"STATIC", L"0/0", SS_RIGHT | SS_NOPREFIX, Box(447, 59, 79, 13));
    ProgressBarFileCounts = MakeControl(PROGRESS_CLASSW, L"", 0, Box(215, 78, 311, 15));
    // The group lies under what stands in it, and with WS_CLIPSIBLINGS paints around it.
    SetWindowPos(GroupBox1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    for (HWND bar : {ProgressBarFile, ProgressBarFileCounts}) {
        SendMessageW(bar, PBM_SETRANGE32, 0, 100);
        SendMessageW(bar, PBM_SETPOS, 0, 0);
    }
}
