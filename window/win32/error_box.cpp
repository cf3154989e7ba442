#include "window/win32/error_box.h"

namespace {

// The box is a dialog of this thread; the thread's timer fires inside its modal loop.
BOOL CALLBACK PressOk(HWND window, LPARAM) {
    wchar_t className[8] = {};
    if (GetClassNameW(window, className, 8) > 0 && wcscmp(className, L"#32770") == 0) {
        PostMessageW(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

void CALLBACK OnTimeout(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    EnumThreadWindows(GetCurrentThreadId(), PressOk, 0);
}

} // namespace

void ShowErrorBoxClosingItself(HWND owner, const std::wstring& text,
                               std::chrono::milliseconds timeout) {
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(timeout.count()), OnTimeout);
    MessageBoxW(owner, text.c_str(), L"Tarvo", MB_OK | MB_ICONERROR);
    if (timer != 0) {
        KillTimer(nullptr, timer);
    }
}
