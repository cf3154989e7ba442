#include "platform/shell_open.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/windows/wide_text.h"

void OpenWithShell(const std::string& entry) {
    // A relative entry is resolved against the working directory, where it was written.
    ShellExecuteW(nullptr, L"open", WideFromSystem(entry).c_str(), L"", nullptr, SW_SHOWNORMAL);
}
