#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "download/kill_process.h"
#include "platform/process_list.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A sleeping process whose image file name is the given one.
class Sleeper {
public:
    Sleeper(const TempFolder& folder, const std::string& imageName) {
        const std::string image = folder.Path(imageName);
        if (!fs::exists(image)) {
            fs::copy_file("/bin/sleep", image);
        }
        std::string seconds = "60";
        char* arguments[] = {const_cast<char*>(image.c_str()), seconds.data(), nullptr};
        posix_spawn(&Pid, image.c_str(), nullptr, nullptr, arguments, environ);
        // The image name shows once the new program has replaced the spawned copy.
        for (int i = 0; i < 500 && ProcessImageName(Pid) != imageName; ++i) {
            std::this_thread::sleep_for(2ms);
        }
    }
    ~Sleeper() {
        kill(Pid, SIGKILL);
        Reap();
    }
    // True when the process ended by SIGKILL.
    bool WasKilled() {
        Reap();
        return Ended && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    }
    bool IsRunning() { return waitpid(Pid, &Status, WNOHANG) == 0; }

private:
    void Reap() {
        if (!Ended && waitpid(Pid, &Status, 0) == Pid) {
            Ended = true;
        }
    }
    pid_t Pid = 0;
    int Status = 0;
    bool Ended = false;
};

TEST(KillProcessByName, StopsOnlyWhatRunsTheFileBeingReplaced) {
    TempFolder folder;
    TempFolder elsewhere;
    Sleeper first(folder, "app.exe");
    Sleeper second(folder, "app.exe");
    Sleeper sameNameElsewhere(elsewhere, "app.exe");
    Sleeper other(folder, "other.exe");
    KillProcessByName("APP.EXE", folder.Path("app.exe"));
    EXPECT_TRUE(first.WasKilled());
    EXPECT_TRUE(second.WasKilled());
    EXPECT_TRUE(sameNameElsewhere.IsRunning());
    EXPECT_TRUE(other.IsRunning());
}

TEST(KillProcessByName, TheSameFileByAnotherPathCountsALinkToItDoesNot) {
    TempFolder folder;
    Sleeper running(folder, "tool.exe");
    fs::create_directory(folder.Path("sub"));
    fs::create_directory(folder.Path("links"));
    // A symbolic link is replaced itself: what it points to may go on running.
    fs::create_symlink(folder.Path("tool.exe"), folder.Path("links/tool.exe"));
    KillProcessByName("tool.exe", folder.Path("links/tool.exe"));
    EXPECT_TRUE(running.IsRunning());
    // A hard link is the very file under another name.
    fs::create_hard_link(folder.Path("tool.exe"), folder.Path("sub/tool.exe"));
    KillProcessByName("tool.exe", folder.Path("sub/tool.exe"));
    EXPECT_TRUE(running.WasKilled());
}

TEST(KillProcessByName, NamesThatMatchNothing) {
    TempFolder folder;
    Sleeper accented(folder, "\xC3\xA9t\xC3\xA9.exe");
    for (const char* name : {"", "\xC3\x89T\xC3\x89.EXE", "sub/\xC3\xA9t\xC3\xA9.exe",
                             "x\\\xC3\xA9t\xC3\xA9.exe", "\xC3\xA9t\xC3\xA9.ex"}) {
        KillProcessByName(name, folder.Path("\xC3\xA9t\xC3\xA9.exe"));
    }
    EXPECT_TRUE(accented.IsRunning());
}

TEST(ImageNames, ComparedAsBytesExceptAsciiLetters) {
    EXPECT_TRUE(ImageNamesEqual("App.Exe", "APP.EXE"));
    EXPECT_FALSE(ImageNamesEqual("app.exe", "app.exe "));
    EXPECT_FALSE(ImageNamesEqual("\xC3\xA9", "\xC3\x89"));
}

} // namespace
