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
    // mode: empty, "saves" or "stays" (see sleeper.cpp).
    Sleeper(const fs::path& folder, const std::string& imageName, const std::wstring& mode = L"")
        : Image(folder / imageName) {
        if (!fs::exists(Image)) {
            fs::copy_file(fs::path(SLEEPER_FOLDER) / SLEEPER_BINARY, Image);
        }
        // No handle of the test's, its output pipe least of all: a sleeper that lingers must
        // not keep ctest waiting for that pipe to close.
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        std::wstring command = L"\"" + Image.wstring() + L"\"" + (mode.empty() ? L"" : L" " + mode);
        if (CreateProcessW(Image.c_str(), command.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS,
                           nullptr, folder.c_str(), &startup, &Process) == FALSE) {
            ADD_FAILURE() << "cannot start " << Image;
        }
        // Wait until the snapshot lists it, and its window (when it has one) is there.
        for (int i = 0;
             i < 500 && ProcessImageName(static_cast<int>(Process.dwProcessId)) != imageName; ++i) {
            Sleep(10);
        }
        for (int i = 0; !mode.empty() && i < 500 && !HasAWindow(); ++i) {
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
    bool HasAWindow() const {
        struct Search {
            DWORD Id;
            bool Found;
        } search{Process.dwProcessId, false};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* wanted = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                wanted->Found = wanted->Found || owner == wanted->Id;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.Found;
    }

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

// A user's open program is asked to close first (WM_CLOSE) and may save its work; one that
// stays open past the wait is stopped as before.
TEST(WindowsProcessStop, AProgramWithAWindowIsAskedToCloseFirst) {
    TempFolder folder;
    {
        Sleeper editor(folder.Root(), "editor.exe", L"saves");
        const DWORD asked = GetTickCount();
        KillProcessByName("editor.exe", folder.Path("editor.exe"));
        EXPECT_TRUE(editor.WasStopped());
        EXPECT_TRUE(fs::exists(folder.Path("saved.txt")));
        EXPECT_LT(GetTickCount() - asked, 9000u); // not the whole wait
    }
    Sleeper stubborn(folder.Root(), "stubborn.exe", L"stays");
    const DWORD asked = GetTickCount();
    KillProcessByName("stubborn.exe", folder.Path("stubborn.exe"), std::chrono::milliseconds(500));
    EXPECT_TRUE(stubborn.WasStopped());
    EXPECT_GE(GetTickCount() - asked, 450u);
}

TEST(WindowsProcessStop, NeverItsOwnProcess) {
    wchar_t own[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    const fs::path self(own);
    KillProcessByName(self.filename().string(), self.string());
    SUCCEED(); // still here
}

} // namespace
