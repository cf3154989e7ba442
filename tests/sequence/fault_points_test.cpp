// A run ended at every step that changes the working directory, one step at a time: killed
// right before it, or with that step failing as the system may make it fail. Whatever the point,
// after the next start the folder holds the old set without a log, or the new set with its log.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/fault_point.h"
#include "sequence/run_start.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_release.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"
#include "text/log_file.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

enum class Fault { Kill, Fail };

std::atomic<int> StepsLeft{0};
std::atomic<bool> Reached{false};
Fault Meets = Fault::Kill;

// The step that brings StepsLeft to zero meets the fault.
bool CountDown() {
    if (StepsLeft.fetch_sub(1) != 1) {
        return true;
    }
    Reached = true;
    if (Meets == Fault::Kill) {
        _exit(9);
    }
    return false;
}

constexpr int PointNeverReached = 3;

void MakeOldSet() {
    for (const auto& entry : fs::directory_iterator(fs::current_path())) {
        fs::remove_all(entry.path());
    }
    std::ofstream("a.bin") << "installed a";
}

constexpr int TimedOut = -2;

// The child's exit status, or TimedOut (the child is then killed) when it has not ended in time.
int WaitWithin(pid_t child, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A whole run in a child process, whose point-th step meets the fault; its exit status tells
// whether the run got that far. A child forked while another thread of this process (the
// scripted server's) held a lock, the allocator's say, waits on it for ever: that child is
// ended and the run made once more from the old set. A run that hangs twice fails the test.
int RunWithFaultAt(const ScriptServer& server, bool signedRun, int point, Fault fault) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            MakeOldSet();
        }
        const pid_t child = fork();
        if (child == 0) {
            StepsLeft = point;
            Meets = fault;
            FaultPointHookNow = &CountDown;
            RecordingWindow window;
            RunOptions options = NoPacing();
            options.LoadTrustAnchor = [signedRun] { return TestKeyAnchor(signedRun); };
            TUpdateRun run(window, options);
            run.FormCreate({server.Url("/upd/list.txt")});
            const bool closed = window.Drive(run);
            _exit(!closed ? 1 : Reached ? 0 : PointNeverReached);
        }
        if (const int status = WaitWithin(child, std::chrono::seconds(60)); status != TimedOut) {
            return status;
        }
    }
    return TimedOut;
}

// The folder without its log, and whether the log is there. The install id is made after the
// change, outside it: it is not part of either set.
std::pair<FolderSnapshot, bool> StateOf(const fs::path& root) {
    FolderSnapshot state = SnapshotOf(root);
    state.erase("corvane-install-id");
    const bool logged = state.erase(LogFileName()) == 1;
    return {state, logged};
}

TEST(FaultPoints, EveryPointLeavesTheOldSetWithoutALogOrTheNewWithIt) {
    Files files = {{"/upd/list.txt", SignedRelease::List},
                   {"/upd/a.bin", SignedRelease::A},
                   {"/upd/lib/b.txt", SignedRelease::B},
                   {"/upd/SHA256SUMS", SignedRelease::SumsLate},
                   {"/upd/SHA256SUMS.sig", SignedRelease::SumsLateSignature}};
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    TempFolder folder;
    WorkingFolder here(folder.Root());
    for (const bool signedRun : {false, true}) {
        MakeOldSet();
        const FolderSnapshot oldSet = SnapshotOf(folder.Root());
        ASSERT_EQ(RunWithFaultAt(server, signedRun, 0, Fault::Kill), PointNeverReached);
        const auto [newSet, logged] = StateOf(folder.Root());
        ASSERT_TRUE(logged);
        ASSERT_NE(newSet, oldSet);
        for (const Fault fault : {Fault::Kill, Fault::Fail}) {
            int sawOld = 0;
            int sawNew = 0;
            for (int point = 1;; ++point) {
                SCOPED_TRACE((signedRun ? "signed, " : "unsigned, ") +
                             std::string(fault == Fault::Kill ? "killed" : "failed") + " at step " +
                             std::to_string(point));
                MakeOldSet();
                const int status = RunWithFaultAt(server, signedRun, point, fault);
                ASSERT_TRUE(status == 0 || status == 9 || status == PointNeverReached) << status;
                // The next start.
                EXPECT_FALSE(TakeTheFolder().UndoStuck);
                const auto [state, hasLog] = StateOf(folder.Root());
                const bool isOld = state == oldSet && !hasLog;
                const bool isNew = state == newSet && hasLog;
                EXPECT_TRUE(isOld || isNew) << testing::PrintToString(state) << " log " << hasLog;
                sawOld += isOld ? 1 : 0;
                sawNew += isNew ? 1 : 0;
                if (status == PointNeverReached) {
                    break;
                }
                ASSERT_LT(point, 200);
            }
            EXPECT_GT(sawOld, 0);
            EXPECT_GT(sawNew, 0);
        }
    }
}

} // namespace
#endif
