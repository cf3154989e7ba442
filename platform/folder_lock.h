#pragma once

#include <memory>

// One run per working directory: a lock held by the process itself, so a run that is killed
// frees it at once, and one that only a process able to write the folder can take (the file
// FileName in it, which goes when the run ends).
class WorkingFolderLock {
public:
    static constexpr const char* FileName = "corvane-lock";

    virtual ~WorkingFolderLock() = default;
    // The lock on the working directory, or nullptr when another process holds it. Where the
    // system cannot lock the folder at all, an empty holder: the run goes on as it would have.
    [[nodiscard]] static std::unique_ptr<WorkingFolderLock> Take();
};
