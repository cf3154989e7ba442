// One run per folder, and only a process that may write the folder holds it: a user who may only
// read it cannot hold off its updates.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folder_lock.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderLock, OnlyWhoMayWriteTheFolderHoldsIt) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    {
        const auto first = WorkingFolderLock::Take();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(WorkingFolderLock::Take(), nullptr); // a second run in the same folder
    }
    EXPECT_FALSE(fs::exists(WorkingFolderLock::FileName)); // nothing is left on disk
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    fs::permissions(folder.Root(), fs::perms(0755));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        // nobody, who may read the folder but not write it, tries to hold it.
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(1);
        }
        const auto lock = WorkingFolderLock::Take();
        const char taken = lock ? 't' : 'n';
        (void)!write(ready[1], &taken, 1);
        pause();
        _exit(0);
    }
    char taken = 0;
    ASSERT_EQ(read(ready[0], &taken, 1), 1);
    EXPECT_NE(WorkingFolderLock::Take(), nullptr);
    kill(reader, SIGKILL);
    waitpid(reader, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// What nobody's run in folder gets: 't' when it takes the lock, 'n' when not.
char TakenByNobody(const fs::path& folder) {
    int ready[2];
    if (pipe(ready) != 0) {
        return '?';
    }
    const pid_t other = fork();
    if (other == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0 || chdir(folder.c_str()) != 0) {
            _exit(1);
        }
        const char taken = WorkingFolderLock::Take() ? 't' : 'n';
        (void)!write(ready[1], &taken, 1);
        _exit(0);
    }
    close(ready[1]);
    char taken = '?';
    (void)!read(ready[0], &taken, 1);
    close(ready[0]);
    waitpid(other, nullptr, 0);
    return taken;
}

// A killed run of another user (root, say) leaves a lock file only they may open: the folder's
// owner removes it when nobody holds it, and is still kept out while someone does.
TEST(FolderLock, AStaleLockOfAnotherUserBlocksNobody) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "acting as another user needs root";
    }
    TempFolder folder;
    WorkingFolder here(folder.Root());
    ASSERT_EQ(chown(folder.Root().c_str(), 65534, 65534), 0);
    {
        const auto held = WorkingFolderLock::Take(); // root's run, alive: its file is 0600
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(TakenByNobody(folder.Root()), 'n');
        EXPECT_TRUE(fs::exists(WorkingFolderLock::FileName));
    }
    // The same file left behind by a run that was killed.
    const int left = open(WorkingFolderLock::FileName, O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(left, 0);
    close(left);
    EXPECT_EQ(TakenByNobody(folder.Root()), 't');
    EXPECT_FALSE(fs::exists(WorkingFolderLock::FileName)); // and gone when that run ended
}

} // namespace
