#include "platform/shell_open.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>

#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

namespace {

std::wstring CurrentFolder() {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring folder(size, L'\0');
    folder.resize(GetCurrentDirectoryW(size, folder.data()));
    return folder;
}

// The shell expands %NAME% in the file it is given, whatever the mask says (Wine does, with a
// path or an item list alike). Such a path is started as it stands, with no shell at all.
void StartAsIs(const std::wstring& path, const std::wstring& folder) {
    std::wstring commandLine = L"\"" + path + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &startup, &process) != FALSE) {
        const OwnedHandle thread(process.hThread);
        const OwnedHandle started(process.hProcess);
    }
}

} // namespace

void OpenWithShell(const std::string& entry) {
    // The full path in the working directory, where the file was written: nothing is left for
    // the shell to look up on the search path or to expand.
    std::wstring relative = WideFromFileName(entry);
    std::replace(relative.begin(), relative.end(), L'/', L'\\');
    const std::wstring folder = CurrentFolder();
    if (folder.empty()) {
        return;
    }
    const std::wstring path = folder + (folder.back() == L'\\' ? L"" : L"\\") + relative;
    if (path.find(L'%') != std::wstring::npos) {
        StartAsIs(path, folder);
        return;
    }
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The program may end right after; an unattended run never waits on an error box.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = path.c_str();
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    ShellExecuteExW(&info);
}
