// Its own test program, so that no other test process shares its image name.
#include <gtest/gtest.h>

#include <unistd.h>

#include "download/kill_process.h"
#include "platform/process_list.h"

TEST(KillProcessByName, NeverStopsItsOwnProcess) {
    const std::string ownName = ProcessImageName(getpid());
    ASSERT_EQ(ownName, "kill_own_process_tests");
    KillProcessByName(ownName);
    SUCCEED(); // still here
}
