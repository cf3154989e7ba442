#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "download/kill_process.h"
#include "encoding/ascii.h"
#include "platform/process_list.h"
#include "tests/support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A running process whose image file name is the given one: a copy of sleep, or with a
// script, a copy of bash running it (so that its program file is the copy); such a script
// touches the file "ready" once it has set itself up.
class Sleeper {
public:
    Sleeper(const TempFolder& folder, const std::string& imageName,
            const std::string& script = "") {
        const std::string image = folder.Path(imageName);
        if (!fs::exists(image)) {
            fs::copy_file(script.empty() ? "/bin/sleep" : "/bin/bash", image);
        }
        std::vector<std::string> words = {image};
        if (script.empty()) {
            words.emplace_back("60");
        } else {
            words.insert(words.end(), {"-c", script});
        }
        std::vector<char*> arguments;
        for (std::string& word : words) {
            arguments.push_back(word.data());
        }
        arguments.push_back(nullptr);
        posix_spawn(&Pid, image.c_str(), nullptr, nullptr, arguments.data(), environ);
        // The image name shows once the new program has replaced the spawned copy.
        for (int i = 0; i < 500 && ProcessImageName(Pid) != imageName; ++i) {
            std::this_thread::sleep_for(2ms);
        }
        for (int i = 0; !script.empty() && i < 2500 && !fs::exists(folder.Path("ready")); ++i) {
            std::this_thread::sleep_for(2ms);
        }
        fs::remove(folder.Path("ready"));
    }
    ~Sleeper() {
        kill(Pid, SIGKILL);
        Reap();
    }
    // True when the process was ended by a signal (asked to close, or stopped).
    bool WasStopped() {
        Reap();
        return Ended && WIFSIGNALED(Status) &&
               (WTERMSIG(Status) == SIGKILL || WTERMSIG(Status) == SIGTERM);
    }
    // True when the process was stopped outright.
    bool WasKilled() {
        Reap();
        return Ended && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
    }
    // True when it ended by itself with status 0.
    bool EndedByItself() {
        Reap();
        return Ended && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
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
    EXPECT_TRUE(first.WasStopped());
    EXPECT_TRUE(second.WasStopped());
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
    EXPECT_TRUE(running.WasStopped());
}

// A user's open program is asked to close first and may save its work; one that does not
// close within the wait is stopped as before.
TEST(KillProcessByName, AProgramIsAskedToCloseBeforeItIsStopped) {
    TempFolder folder;
    const std::string marker = folder.Path("saved");
    Sleeper saving(folder, "editor.exe",
                   "trap 'echo saved > " + marker + "; exit 0' TERM; touch " +
                       folder.Path("ready") + "; while :; do sleep 0.05; done");
    const auto asked = std::chrono::steady_clock::now();
    KillProcessByName("editor.exe", folder.Path("editor.exe"));
    EXPECT_TRUE(saving.EndedByItself());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, CloseWait); // not a moment longer

    Sleeper stubborn(folder, "stubborn.exe",
                     "trap '' TERM; touch " + folder.Path("ready") +
                         "; while :; do sleep 0.05; done");
    const auto stopping = std::chrono::steady_clock::now();
    KillProcessByName("stubborn.exe", folder.Path("stubborn.exe"), 300ms);
    EXPECT_TRUE(stubborn.WasKilled());
    EXPECT_GE(std::chrono::steady_clock::now() - stopping, 300ms); // it had its time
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
    EXPECT_TRUE(EqualsIgnoringCase("App.Exe", "APP.EXE"));
    EXPECT_FALSE(EqualsIgnoringCase("app.exe", "app.exe "));
    EXPECT_FALSE(EqualsIgnoringCase("\xC3\xA9", "\xC3\x89"));
}

} // namespace
