// Finding and stopping a real second program by its image name and its file.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "download/kill_process.h"
#include "platform/process_list.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The sleeper program copied under the given name and started from there.
class Sleeper {
public:
    Sleeper(const fs::path& folder, const std::string& imageName) : Image(folder / imageName) {
        if (!fs::exists(Image)) {
            fs::copy_file(fs::path(SLEEPER_FOLDER) / SLEEPER_BINARY, Image);
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring command = L"\"" + Image.wstring() + L"\"";
        if (CreateProcessW(Image.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           folder.c_str(), &startup, &Process) == FALSE) {
            ADD_FAILURE() << "cannot start " << Image;
        }
        // Wait until the snapshot lists it.
        for (int i = 0;
             i < 500 && ProcessImageName(static_cast<int>(Process.dwProcessId)) != imageName; ++i) {
            Sleep(10);
        }
    }
    ~Sleeper() {
        TerminateProcess(Process.hProcess, 1);
        WaitForSingleObject(Process.hProcess, 10000);
        CloseHandle(Process.hThread);
        CloseHandle(Process.hProcess);
    }
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    bool WasStopped() { return WaitForSingleObject(Process.hProcess, 10000) == WAIT_OBJECT_0; }
    bool IsRunning() { return WaitForSingleObject(Process.hProcess, 0) == WAIT_TIMEOUT; }

private:
    fs::path Image;
    PROCESS_INFORMATION Process{};
};

TEST(WindowsProcessStop, StopsOnlyWhatRunsTheFileBeingReplaced) {
    TempFolder folder;
    TempFolder elsewhere;
    Sleeper target(folder.Root(), "victim.exe");
    Sleeper sameNameElsewhere(elsewhere.Root(), "victim.exe");
    Sleeper otherName(folder.Root(), "bystander.exe");
    KillProcessByName("VICTIM.EXE", folder.Path("victim.exe"));
    EXPECT_TRUE(target.WasStopped());
    EXPECT_TRUE(sameNameElsewhere.IsRunning());
    EXPECT_TRUE(otherName.IsRunning());
}

TEST(WindowsProcessStop, NeverItsOwnProcess) {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const fs::path self(own);
    KillProcessByName(self.filename().string(), self.string());
    SUCCEED(); // still here
}

} // namespace
