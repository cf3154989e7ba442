/*
 * Runs SaveStringAsFile against a real temporary folder, where a save returns the number of bytes
 * written, or -1 when it refuses or fails. The tests put starting files in place, save over or
 * beside them, then read back content, mode bits or the sorted folder listing. The listing is what
 * would show a leftover temporary file, and the old content shows that a failed save changed
 * nothing. Modes, the umask and the size limit are set with POSIX calls.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "download/save_file.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

void Put(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// Nothing but the named files: no temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class SaveFileTest : public testing::Test {
protected:
    TempFolder Folder;
};

TEST_F(SaveFileTest, WritesAndReplacesWhole) {
    // The length 7 is passed because the leading NUL would otherwise end the string at once. The
    // line end and the bytes above 0x7f must come back unaltered as well.
    const std::string bytes("\0a\xff\r\n\x80z", 7);
    EXPECT_EQ(SaveStringAsFile(Folder.Path("new.bin"), bytes), 7);
    EXPECT_EQ(FileContent(Folder.Path("new.bin")), bytes);

    Put(Folder.Path("old.txt"), "a much longer old content");
    EXPECT_EQ(SaveStringAsFile(Folder.Path("old.txt"), "short"), 5);
    EXPECT_EQ(FileContent(Folder.Path("old.txt")), "short");

    // 0 is a success here, distinct from -1: an empty body still has to create its file.
    EXPECT_EQ(SaveStringAsFile(Folder.Path("empty.dat"), ""), 0);
    EXPECT_TRUE(fs::exists(Folder.Path("empty.dat")));
    EXPECT_EQ(fs::file_size(Folder.Path("empty.dat")), 0u);

    fs::create_directory(Folder.Path("sub"));
    // On POSIX a backslash is an ordinary name character, so finding the file as sub/x.bin shows
    // that the save took it as a separator.
    EXPECT_EQ(SaveStringAsFile(Folder.Path("sub\\x.bin"), "x"), 1);
    EXPECT_EQ(FileContent(Folder.Path("sub/x.bin")), "x");
    EXPECT_EQ(Names(Folder.Root()),
              (std::vector<std::string>{"empty.dat", "new.bin", "old.txt", "sub"}));
}

TEST_F(SaveFileTest, RefusalsCreateAndLoseNothing) {
    EXPECT_EQ(SaveStringAsFile(Folder.Path("missing/x.bin"), "x"), -1);
    EXPECT_FALSE(fs::exists(Folder.Path("missing")));

    Put(Folder.Path("locked.txt"), "installed");
    // The save has to honour this mode itself: on POSIX, renaming over a file asks for write
    // permission on the folder, not on the file.
    chmod(Folder.Path("locked.txt").c_str(), 0444);
    EXPECT_EQ(SaveStringAsFile(Folder.Path("locked.txt"), "new"), -1);
    EXPECT_EQ(FileContent(Folder.Path("locked.txt")), "installed");

    fs::create_directory(Folder.Path("folder"));
    EXPECT_EQ(SaveStringAsFile(Folder.Path("folder"), "x"), -1);
    EXPECT_TRUE(fs::is_directory(Folder.Path("folder")));

    EXPECT_EQ(SaveStringAsFile("", "x"), -1);
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"folder", "locked.txt"}));
}

TEST_F(SaveFileTest, KeepsTheModeOfTheFileItReplaces) {
    Put(Folder.Path("tool"), "v1");
    chmod(Folder.Path("tool").c_str(), 0755);
    EXPECT_EQ(SaveStringAsFile(Folder.Path("tool"), "v2"), 2);
    struct stat info {};
    stat(Folder.Path("tool").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}

TEST_F(SaveFileTest, NeverCarriesSetUserOrGroupIdOver) {
    // The new file belongs to whoever runs the update and holds the server's bytes.
    Put(Folder.Path("setuid-tool"), "v1");
    // 06755 is set-user-ID (04000) and set-group-ID (02000) on top of 0755; only the 0755 may
    // survive the replacement.
    chmod(Folder.Path("setuid-tool").c_str(), 06755);
    EXPECT_EQ(SaveStringAsFile(Folder.Path("setuid-tool"), "v2"), 2);
    struct stat info {};
    stat(Folder.Path("setuid-tool").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    // A new file takes the process's umask, read once while the program was single-threaded.
    const mode_t mask = umask(022);
    EXPECT_EQ(SaveStringAsFile(Folder.Path("new-file"), "n"), 1);
    umask(mask);
    stat(Folder.Path("new-file").c_str(), &info);
    // The earlier mask must count, not the 022 set around the save: had the process started with
    // 077, the file would have to be 0600, not 0644.
    EXPECT_EQ(info.st_mode & 07777, 0666u & ~mask);
}

TEST_F(SaveFileTest, FailureInTheMiddleLeavesTheInstalledFile) {
    const std::string target = Folder.Path("app.dll");
    Put(target, "installed version");
    // A file-size limit makes the write fail part way, as a full disk would.
    const pid_t child = fork();
    if (child == 0) {
        // By default SIGXFSZ kills the process at the limit; ignored, it lets the write fail with
        // an error that the save can report as -1.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(SaveStringAsFile(target, std::string(100000, 'n')) == -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(FileContent(target), "installed version");
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"app.dll"}));
}

} // namespace
