// Its own test program, so that no other test process shares its image name.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "download/kill_process.h"
#include "platform/process_list.h"

TEST(KillProcessByName, NeverStopsItsOwnProcess) {
    const std::string ownName = ProcessImageName(getpid());
    ASSERT_EQ(ownName, "kill_own_process_tests");
    // Its name and its very file: everything matches but the rule that spares itself.
    KillProcessByName(ownName, std::filesystem::read_symlink("/proc/self/exe").string());
    SUCCEED(); // still here
}
