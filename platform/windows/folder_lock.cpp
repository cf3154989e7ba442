#include "platform/folder_lock.h"

#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows/folder_inside.h"

namespace {

// A named mutex per folder, held for as long as its handle is open: the name comes from the
// folder's identity (volume serial number and file index), so every spelling of the path,
// short names and junctions included, meets the same one. The mutex exists while a run holds
// it and goes with the last handle, however the process ends; a run that finds it already
// there is not the first.
class FolderMutex final : public WorkingFolderLock {
public:
    explicit FolderMutex(HANDLE mutex) : Mutex(mutex) {}
    ~FolderMutex() override {
        if (Mutex != nullptr) {
            CloseHandle(Mutex);
        }
    }
    FolderMutex(const FolderMutex&) = delete;
    FolderMutex& operator=(const FolderMutex&) = delete;

private:
    HANDLE Mutex;
};

// The mutex's name for the working directory; empty when the folder cannot be looked at.
std::wstring LockName() {
    const std::optional<FileIdentity> folder = IdentityOf(L".");
    if (!folder) {
        return {};
    }
    wchar_t name[64];
    swprintf(name, 64, L"Local\\corvane-%08lx-%016llx", folder->first, folder->second);
    return name;
}

} // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::Take() {
    const std::wstring name = LockName();
    if (name.empty()) {
        return std::make_unique<FolderMutex>(nullptr);
    }
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) {
        // There, but made by another user: a run of theirs holds it open.
        return GetLastError() == ERROR_ACCESS_DENIED ? nullptr
                                                     : std::make_unique<FolderMutex>(nullptr);
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return std::make_unique<FolderMutex>(mutex);
}
