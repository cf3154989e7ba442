// What is already in the working directory, and what the worker makes of it. Nothing is ever
// written outside the working directory, through a link or otherwise.
#include <cerrno>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include "download/download_thread.h"
#include "platform/file_replace.h"
#include "tests/support/file_content.h"
#include "tests/support/log_host.h"
#include "tests/support/no_pacing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/worker_state.h"
#include "tests/support/working_folder.h"
#include "text/log_file.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(WorkingFolderTable, EachCaseHasItsDefinedOutcome) {
    TempFolder work;
    TempFolder outside;
    WorkingFolder here(work.Root());
    std::ofstream(outside.Path("victim.txt")) << "outside";
    fs::create_directory(outside.Path("dir"));
    fs::create_directory("real");

    fs::create_directory("folder.bin"); // a target that is a folder
    std::ofstream("ro.bin") << "kept";  // a read-only target
    fs::permissions("ro.bin", fs::perms::owner_read | fs::perms::group_read);
    fs::create_directory("lib");                                  // an existing first level
    fs::create_directory_symlink(fs::absolute("real"), "inlink"); // a link that stays inside
    fs::create_directory_symlink(outside.Path("dir"), "outlink"); // a link leading out
    fs::create_symlink(outside.Path("victim.txt"), "link.txt");   // a target linking out
    fs::create_directory("sub");
    fs::create_directory_symlink(outside.Path("dir"), "sub/deep"); // a deeper link out

    struct Row {
        const char* Entry;
        std::int64_t Written;
    };
    const std::string logFolder = LogFileName() + "/x.txt"; // a folder under the log's name
    const std::vector<Row> rows = {
        {"folder.bin", -1},    {"ro.bin", -1},  {"lib/a.dll", 4},       {"inlink/b.dll", 4},
        {"outlink/c.dll", -1}, {"link.txt", 4}, {"sub/deep/d.dll", -1}, {logFolder.c_str(), -1},
    };
    ScriptServer server(
        [](const RecordedRequest&) { return ScriptedReply::Of(HttpReply(200, "body")); });
    THttpClient http;
    LogHost host;
    WorkerRunState State;
    std::vector<std::string> entries;
    for (const Row& row : rows) {
        entries.emplace_back(row.Entry);
    }
    const std::string baseURL = server.Url("/upd");
    TDownloadThread worker(host, {entries, baseURL, http, false, State.Undo, State.LogName},
                           NoWorkerPauses());
    (void)worker.Execute();
    ASSERT_EQ(host.Written().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(host.Written()[i], "> " + std::string(rows[i].Entry) + " was written as " +
                                         std::to_string(rows[i].Written) + " bytes.");
    }
    EXPECT_TRUE(fs::is_directory("folder.bin"));
    EXPECT_EQ(FileContent("ro.bin"), "kept");
    EXPECT_EQ(FileContent("real/b.dll"), "body");
    // The link at the target was replaced by the file; what it pointed to is untouched.
    EXPECT_FALSE(fs::is_symlink("link.txt"));
    EXPECT_EQ(FileContent("link.txt"), "body");
    EXPECT_EQ(FileContent(outside.Path("victim.txt")), "outside");
    EXPECT_TRUE(fs::is_empty(outside.Path("dir")));
    EXPECT_FALSE(fs::exists(LogFileName()));
}

// A folder the system will not let us write fails the run at its first entry there; a file
// its owner protected only refuses itself. Root writes anywhere, so the worker runs as nobody.
TEST(WorkingFolderTable, AFolderThatCannotBeWrittenFailsTheRun) {
    TempFolder work;
    WorkingFolder here(work.Root());
    fs::permissions(work.Root(), fs::perms::all);
    std::ofstream("ro.txt") << "kept";
    fs::permissions("ro.txt", fs::perms::owner_read | fs::perms::others_read);
    fs::create_directory("lib");
    fs::permissions("lib", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    ScriptServer server(
        [](const RecordedRequest&) { return ScriptedReply::Of(HttpReply(200, "body")); });
    const std::string baseURL = server.Url("/upd");
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(3);
        }
        THttpClient http;
        LogHost host;
        WorkerRunState State;
        const std::vector<std::string> entries = {"ro.txt", "lib/a.dll", "b.txt"};
        TDownloadThread worker(host, {entries, baseURL, http, false, State.Undo, State.LogName},
                               NoWorkerPauses());
        const WorkerResult result = worker.Execute();
        {
            std::ofstream log("worker.log");
            for (const std::string& line : host.Lines) {
                log << line << "\n";
            }
            // How the worker ended: where, the class, and the system's own code.
            log << (result.End == WorkerEnd::AllWritten ? "all written" : "failed") << " "
                << to_string(result.Failure.Step) << " " << to_string(result.Failure.Class) << " "
                << result.Failure.Cause.Code << "\n";
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    fs::permissions("lib", fs::perms::owner_all);
    EXPECT_EQ(FileContent("worker.log"), "> downloading ro.txt ....\n"
                                         "> ro.txt was written as -1 bytes.\n"
                                         "> downloading lib/a.dll ....\n"
                                         ">> Error while downloading lib/a.dll.\n"
                                         "failed install access " +
                                             std::to_string(EACCES) + "\n");
    EXPECT_EQ(FileContent("ro.txt"), "kept");
    EXPECT_TRUE(fs::is_empty("lib"));
    EXPECT_FALSE(fs::exists("b.txt"));
}

TEST(WorkingFolderTable, TheProgramBeingReplacedIsStoppedFirst) {
    TempFolder work;
    WorkingFolder here(work.Root());
    fs::copy_file("/bin/sleep", "tool.exe");
    const std::string image = (work.Root() / "tool.exe").string();
    std::string seconds = "60";
    char* arguments[] = {const_cast<char*>(image.c_str()), seconds.data(), nullptr};
    pid_t running = 0;
    ASSERT_EQ(posix_spawn(&running, image.c_str(), nullptr, nullptr, arguments, environ), 0);
    ScriptServer server(
        [](const RecordedRequest&) { return ScriptedReply::Of(HttpReply(200, "new")); });
    THttpClient http;
    LogHost host;
    WorkerRunState State;
    const std::string baseURL = server.Url("/upd");
    const std::vector<std::string> entries = {"tool.exe"};
    TDownloadThread worker(host, {entries, baseURL, http, false, State.Undo, State.LogName},
                           NoWorkerPauses());
    (void)worker.Execute();
    int status = 0;
    ASSERT_EQ(waitpid(running, &status, 0), running);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM); // asked, and it went
    EXPECT_EQ(FileContent("tool.exe"), "new");
}

// A folder swapped for a link out of the working directory between the check and the write
// does not take the file: it goes into the folder that was checked.
TEST(WorkingFolderTable, AFolderSwappedForALinkAfterTheCheckIsNotWrittenThrough) {
    TempFolder work;
    TempFolder outside;
    WorkingFolder here(work.Root());
    fs::create_directory("lib");
    class Swapper final : public ReplaceGuard {
    public:
        explicit Swapper(fs::path target) : Target(std::move(target)) {}
        bool BeforeReplace(const std::string&, bool) override {
            fs::rename("lib", "lib-checked");
            fs::create_directory_symlink(Target, "lib");
            return true;
        }
        void ReplaceFailed(const std::string&, bool) override {}
        fs::path Target;
    } swapper(outside.Root());
    const auto file = PendingFile::Create(".");
    ASSERT_TRUE(file && file->Append("body"));
    EXPECT_EQ(file->ReplaceTarget("lib/x.dll", &swapper), 4);
    EXPECT_TRUE(fs::is_empty(outside.Root()));
    EXPECT_EQ(FileContent("lib-checked/x.dll"), "body");
}

} // namespace
