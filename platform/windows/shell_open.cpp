#include "platform/shell_open.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/windows/wide_text.h"

namespace {

std::wstring CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    folder.resize(GetCurrentDirectoryW(size, folder.data()));
    return folder;
}

} // namespace

void OpenWithShell(const std::string& entry) {
    // The full path in the working directory, where the file was written: nothing is left for
    // the shell to look up on the search path or to expand.
    std::wstring relative = WideFromSystem(entry);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    const std::wstring folder = CurrentFolder();
    if (folder.empty()) {
        return;
    }
    const std::wstring path = folder + (folder.back() == L'\\' ? L"" : L"\\") + relative;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC; // the program may end right after
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}
