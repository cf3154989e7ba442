// A real process killed (SIGKILL) at several points while it replaces a large file: the
// installed file is afterwards the old one or the new one, whole, and nothing half-written
// is left under any name.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "download/save_file.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(KilledWhileReplacing, TheInstalledFileIsOldOrNewWhole) {
    TempFolder folder;
    const std::string target = folder.Path("app.bin");
    const std::string oldContent(8 << 20, 'o');
    const std::string newContent(32 << 20, 'n');
    const auto startWriter = [&] {
        std::ofstream(target, std::ios::binary | std::ios::trunc) << oldContent;
        const pid_t child = fork();
        if (child == 0) {
            const bool whole = SaveStringAsFile(target, newContent) ==
                               static_cast<std::int64_t>(newContent.size());
            _exit(whole ? 0 : 1);
        }
        return child;
    };
    // How long a whole replace takes here; the kill points spread over it and past it.
    const auto started = std::chrono::steady_clock::now();
    waitpid(startWriter(), nullptr, 0);
    const auto whole = std::chrono::steady_clock::now() - started;
    int sawOld = 0;
    int sawNew = 0;
    for (int point = 0; point <= 14; ++point) {
        SCOPED_TRACE("killed after " + std::to_string(point) + "/12 of a replace");
        const pid_t child = startWriter();
        std::this_thread::sleep_for(whole * point / 12);
        if (point < 14) { // the last one runs to its end
            kill(child, SIGKILL);
        }
        waitpid(child, nullptr, 0);
        const std::string installed = FileContent(target);
        EXPECT_TRUE(installed == oldContent || installed == newContent) << installed.size();
        sawOld += installed == oldContent ? 1 : 0;
        sawNew += installed == newContent ? 1 : 0;
        for (const auto& entry : fs::directory_iterator(folder.Root())) {
            if (entry.path().filename() != "app.bin") {
                // Only in the moment between naming the finished file and the rename can a
                // temporary file stay: then it is whole, never partial.
                EXPECT_EQ(FileContent(entry.path()), newContent) << entry.path();
                fs::remove(entry.path());
            }
        }
    }
    // The first kill comes before anything is replaced, the last run is not killed.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
