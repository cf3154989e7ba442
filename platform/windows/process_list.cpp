#include "platform/process_list.h"

#include <windows.h>

#include <tlhelp32.h>

#include "platform/windows/owned_handle.h"
#include "platform/windows/wide_text.h"

std::vector<RunningProcess> RunningProcesses() {
    std::vector<RunningProcess> processes;
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.Valid()) {
        return processes;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more != FALSE;
         more = Process32NextW(snapshot.Get(), &entry)) {
        processes.push_back(
            {static_cast<int>(entry.th32ProcessID), FileNameFromWide(entry.szExeFile)});
    }
    return processes;
}

std::string ProcessImageName(int id) {
    for (const RunningProcess& process : RunningProcesses()) {
        if (process.Id == id) {
            return process.ImageName;
        }
    }
    return {};
}

int CurrentProcessId() {
    return static_cast<int>(GetCurrentProcessId());
}

namespace {

// The volume and file number of a file, which name it whatever path leads to it.
bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& identity,
                  DWORD extraFlags = 0) {
    const OwnedHandle file(
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | extraFlags, nullptr));
    return file.Valid() && GetFileInformationByHandle(file.Get(), &identity) != FALSE;
}

// program: a running program's file; target: the file about to be replaced, itself and not
// what a link there points to (the link is what gets replaced).
bool SameFile(const std::wstring& program, const std::wstring& target) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return FileIdentity(program, first) &&
           FileIdentity(target, second, FILE_FLAG_OPEN_REPARSE_POINT) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh &&
           first.nFileIndexLow == second.nFileIndexLow;
}

// The process's program file is the very file at path (by identity, not by name).
bool RunsTheFile(HANDLE process, const std::string& path) {
    std::wstring program(32768, L'\0');
    DWORD length = static_cast<DWORD>(program.size());
    if (QueryFullProcessImageNameW(process, 0, program.data(), &length) == FALSE) {
        return false;
    }
    program.resize(length);
    return SameFile(program, WideFromFileName(path));
}

} // namespace

StopOutcome StopIfRunning(int id, const std::string& path) {
    // The handle pins the process: its id cannot pass to another one while it is open.
    const OwnedHandle process(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION,
                                          FALSE, static_cast<DWORD>(id)));
    if (!process.Valid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER) {
            return StopOutcome::Gone;
        }
        // Another user's process or a protected one: what it runs cannot be told.
        return error == ERROR_ACCESS_DENIED ? StopOutcome::OtherProgram : StopOutcome::Failed;
    }
    if (!RunsTheFile(process.Get(), path)) {
        return StopOutcome::OtherProgram;
    }
    if (TerminateProcess(process.Get(), 0) != FALSE) {
        return StopOutcome::Stopped;
    }
    DWORD exitCode = 0;
    return GetExitCodeProcess(process.Get(), &exitCode) != FALSE && exitCode != STILL_ACTIVE
               ? StopOutcome::Gone
               : StopOutcome::Failed;
}

namespace {

struct WindowsOf {
    DWORD Process;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM parameter) {
    auto* windows = reinterpret_cast<WindowsOf*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == windows->Process) {
        windows->Found.push_back(window);
    }
    return TRUE;
}

} // namespace

CloseOutcome AskToClose(int id, const std::string& path, std::chrono::milliseconds wait) {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                          static_cast<DWORD>(id)));
    if (!process.Valid() || !RunsTheFile(process.Get(), path)) {
        return CloseOutcome::NotAsked;
    }
    // A program without a window has no one to ask: it is stopped at once.
    WindowsOf windows{static_cast<DWORD>(id), {}};
    EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
    if (windows.Found.empty()) {
        return CloseOutcome::NotAsked;
    }
    for (const HWND window : windows.Found) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    return WaitForSingleObject(process.Get(), static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0
               ? CloseOutcome::Closed
               : CloseOutcome::StillRunning;
}
