#include "window/win32/program.h"

#include <windows.h>

#include "platform/system_text.h"
#include "sequence/command_line.h"
#include "window/win32/error_box.h"
#include "window/win32/main_form.h"

int RunWindowsProgram() {
    // No DLL is ever taken from the program's folder, which holds downloaded files.
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!LoadControlLibraries()) {
        ShowErrorBoxClosingItself(nullptr, L"The window's controls cannot be loaded.",
                                  RunOptions().ErrorBoxTimeout);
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
    // The window is gone and the opened program started: the run's report, then its status.
    return MainForm.Run->Conclude();
}
