// The Windows program's entry: guard the DLL search, load the controls, run the window.
#include <commctrl.h>
#include <windows.h>

#include "platform/system_text.h"
#include "sequence/command_line.h"
#include "ui/win32/main_form.h"

namespace {

using InitCommonControlsExFunction = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

// The program sits in the folder it writes downloaded files into, so no DLL is ever taken
// from there: everything not imported from the system's known DLLs is loaded from the system
// folder by name, before any file is downloaded.
bool LoadSystemParts() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const HMODULE richEdit = LoadLibraryExW(L"Msftedit.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    for (const wchar_t* library : {L"secur32.dll", L"crypt32.dll"}) {
        LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    if (controls == nullptr || richEdit == nullptr) {
        return false;
    }
    const auto init = reinterpret_cast<InitCommonControlsExFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(controls, "InitCommonControlsEx")));
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return init != nullptr && init(&classes) != FALSE;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    if (!LoadSystemParts()) {
        MessageBoxW(nullptr, L"The window's controls cannot be loaded.", L"Tarvo",
                    MB_OK | MB_ICONERROR);
        return 0;
    }
    std::vector<std::string> arguments = SplitCommandLine(ProcessCommandLine());
    if (!arguments.empty()) {
        arguments.erase(arguments.begin()); // the program's own name
    }
    TMainForm MainForm(arguments);
    MainForm.Show();
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
