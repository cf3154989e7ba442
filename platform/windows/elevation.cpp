#include "platform/elevation.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <optional>

#include "platform/folder_hand_on.h"
#include "platform/windows/folder_inside.h"
#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

namespace {

std::wstring CurrentFolder() {
    std::wstring path(32768, L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(path.size()), path.data());
    path.resize(length < path.size() ? length : 0);
    return path;
}

std::string IdentityOfWorkingFolder() {
    const std::optional<FileIdentity> identity = IdentityOf(L".");
    if (!identity) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lX-%llX", static_cast<unsigned long>(identity->first),
                  static_cast<unsigned long long>(identity->second));
    return text;
}

} // namespace

FolderAccess ProbeWorkingFolderAccess() {
    // A file of its own that goes as its handle closes (GetTempFileName cannot tell: Wine's
    // reports a number even when it could not make the file).
    for (unsigned attempt = 0; attempt < 10; ++attempt) {
        wchar_t name[64];
        swprintf(name, 64, L"corvane-probe-%lu-%u.tmp", GetCurrentProcessId(), attempt);
        const OwnedHandle probe(CreateFileW(name, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                            nullptr));
        if (probe.Valid()) {
            return FolderAccess::Writable; // and gone as the probe closes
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

bool StartElevatedCopy(const std::string& parameters) {
    std::wstring program(32768, L'\0');
    const DWORD length =
        GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (length == 0 || length == program.size()) {
        return false;
    }
    program.resize(length);
    // An elevated program may start elsewhere (System32): it is started in this folder, and is
    // told which one it is besides.
    const std::wstring folder = CurrentFolder();
    const std::wstring wideParameters = WideFromSystem(parameters);
    SHELLEXECUTEINFOW start{};
    start.cbSize = sizeof start;
    start.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    start.lpVerb = L"runas";
    start.lpFile = program.c_str();
    start.lpParameters = wideParameters.c_str();
    start.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    start.nShow = SW_SHOWNORMAL;
    return ShellExecuteExW(&start) != FALSE;
}

std::string WorkingFolderToHandOn() {
    const std::wstring folder = CurrentFolder();
    if (folder.empty()) {
        return {};
    }
    // UTF-8, not the ANSI code page: a name outside it would be lost or best-fitted to another.
    return FolderHandOn::Encode(CodePageFromWide(folder, CP_UTF8), IdentityOfWorkingFolder());
}

bool EnterHandedOnFolder(const std::string& handedOn) {
    const std::optional<FolderHandOn::Parts> parts = FolderHandOn::Decode(handedOn);
    if (!parts) {
        return false;
    }
    const std::wstring folder = WideFromCodePage(parts->Utf8Path, CP_UTF8);
    return !folder.empty() && SetCurrentDirectoryW(folder.c_str()) != FALSE &&
           IdentityOfWorkingFolder() == parts->Identity;
}
