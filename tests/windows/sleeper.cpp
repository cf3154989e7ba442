// A program that only waits, so that a test can find it by its image name and stop it. With
// "saves" it waits in a window that, asked to close, writes saved.txt in its folder and exits;
// with "stays" its window ignores that request.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

bool Stays = false;

LRESULT CALLBACK Answer(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        if (Stays) {
            return 0;
        }
        if (FILE* file = _wfopen(L"saved.txt", L"w")) {
            std::fputs("saved", file);
            std::fclose(file);
        }
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WaitInAWindow() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = &Answer;
    kind.hInstance = GetModuleHandleW(nullptr);
    kind.lpszClassName = L"CorvaneTestSleeper";
    RegisterClassW(&kind);
    CreateWindowW(kind.lpszClassName, L"sleeper", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                  nullptr, kind.hInstance, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        Stays = std::strcmp(argv[1], "stays") == 0;
        return WaitInAWindow();
    }
    Sleep(60000);
    return 0;
}
