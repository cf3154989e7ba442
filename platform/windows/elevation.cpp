#include "platform/elevation.h"

#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "platform/windows/wide_text.h"

namespace {

// One argument as the program's own command line reads it back: quoted when it holds a blank
// (a quote in it could not be, and such an argument is never passed).
std::wstring Quoted(const std::string& argument) {
    const std::wstring wide = WideFromSystem(argument);
    return wide.find_first_of(L" \t") == std::wstring::npos ? wide : L"\"" + wide + L"\"";
}

} // namespace

FolderAccess ProbeWorkingFolderAccess() {
    // A file of its own that goes as its handle closes (GetTempFileName cannot tell: Wine's
    // reports a number even when it could not make the file).
    for (unsigned attempt = 0; attempt < 10; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"corvane-probe-%lu-%u.tmp", GetCurrentProcessId(), attempt);
        const HANDLE probe =
            CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            CloseHandle(probe);
            return FolderAccess::Writable;
        }
        if (GetLastError() == ERROR_ACCESS_DENIED) {
            return FolderAccess::Denied;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            break; // another trouble: the run meets it as it would have
        }
    }
    return FolderAccess::Writable;
}

bool StartElevatedCopy(const std::vector<std::string>& arguments) {
    std::wstring parameters;
    for (const std::string& argument : arguments) {
        if (argument.find('"') != std::string::npos) {
            return false;
        }
        parameters += (parameters.empty() ? L"" : L" ") + Quoted(argument);
    }
    std::wstring program(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length == program.size()) {
        return false;
    }
    program.resize(length);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = L"runas";
    start.lpFile = program.c_str();
    start.lpParameters = parameters.c_str();
    start.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&start) != FALSE;
}

std::string WorkingFolderPath() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    if (length == 0 || length >= path.size()) {
        return ".";
    }
    path.resize(length);
    return SystemFromWide(path);
}

bool EnterWorkingFolder(const std::string& folder) {
    return SetCurrentDirectoryW(WideFromSystem(folder).c_str()) != FALSE;
}
