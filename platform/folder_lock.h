#pragma once

#include <memory>

// One run per working directory: a lock held by the process itself, so a run that is killed
// frees it at once and no lock file is ever left to clear.
class WorkingFolderLock {
public:
    virtual ~WorkingFolderLock() = default;
    // The lock on the working directory, or nullptr when another process holds it. Where the
    // system cannot lock the folder at all, an empty holder: the run goes on as it would have.
    [[nodiscard]] static std::unique_ptr<WorkingFolderLock> Take();
};
