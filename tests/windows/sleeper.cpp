// A program that only waits, so that a test can find it by its image name and stop it. With
// "saves" it waits in a window that, asked to close, writes saved.txt in its folder and exits;
// with "stays" its window ignores that request.
#include <windows.h>

#include <tlhelp32.h>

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

// The test that started this one, found before it may end.
HANDLE OpenParent() {
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more != FALSE;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return parent != 0 ? OpenProcess(SYNCHRONIZE, FALSE, parent) : nullptr;
}

// Never outlives its test: a sleeper the test could not stop ends with it, so nothing the test
// started is left for anyone else to end.
void EndWithTheParent() {
    const HANDLE parent = OpenParent();
    if (parent == nullptr) {
        return;
    }
    CreateThread(
        nullptr, 0,
        [](void* handle) -> DWORD {
            WaitForSingleObject(static_cast<HANDLE>(handle), INFINITE);
            ExitProcess(0);
        },
        parent, 0, nullptr);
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
    EndWithTheParent();
    if (argc > 1) {
        Stays = std::strcmp(argv[1], "stays") == 0;
        return WaitInAWindow();
    }
    Sleep(60000);
    return 0;
}
