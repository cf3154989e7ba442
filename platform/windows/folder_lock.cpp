#include "platform/folder_lock.h"
#include "platform/windows/owned_handle.h"

#include <windows.h>

namespace {

// The file "corvane-lock" in the folder, held open without sharing and deleted as its handle
// closes, however the process ends: while a run holds it nobody else can open it, and only who
// may write the folder can make it. (A named mutex could be made first by any process of the
// session and hold off every update.)
class HeldLockFile final : public WorkingFolderLock {
public:
    explicit HeldLockFile(HANDLE file) : File(file) {}

private:
    OwnedHandle File;
};

std::wstring LockFileName() {
    const std::string name = WorkingFolderLock::FileName;
    return std::wstring(name.begin(), name.end());
}

} // namespace

std::unique_ptr<WorkingFolderLock> WorkingFolderLock::Take() {
    const HANDLE file =
        CreateFileW(LockFileName().c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        return std::make_unique<HeldLockFile>(file);
    }
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return nullptr; // another run holds it
    default:
        // A folder this user cannot write (the run can change nothing there), or one the
        // system cannot lock: the run goes on as it would have.
        return std::make_unique<HeldLockFile>(INVALID_HANDLE_VALUE);
    }
}
