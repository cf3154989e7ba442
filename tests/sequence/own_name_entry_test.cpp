// A list that names a file as Corvane names its temporary files: sign-update.sh refuses to sign
// it, and a run refuses the entry before any request, every time, rather than install it for its
// own sweep to delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/recording_window.h"
#include "tests/support/signed_folder.h"
#include "tests/support/signed_run.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_key.h"
#include "tests/support/update_script.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What one run leaves to check, held as plain strings because the server and the run they come
// from are gone once SignedRunAgainst returns.
struct RunSeen {
    std::vector<std::string> Requests;
    std::vector<std::string> Log;
};

// The run's own result is not handed back, so a caller has to judge by the requests and the log.
// The drive is checked with EXPECT_TRUE since ASSERT_TRUE cannot be used in a function that
// returns a value.
RunSeen SignedRunAgainst(const std::map<std::string, std::string>& files) {
    ScriptServer server([&](const RecordedRequest& request) { return UpdateFrom(request, files); });
    RecordingWindow window;
    TUpdateRun run(window, SignedRunOptions());
    run.FormCreate({server.Url("/upd/list.txt")});
    EXPECT_TRUE(window.Drive(run));
    return {RequestLines(server), run.LogLines};
}

TEST(OwnNameEntry, ATemporaryFilesNameIsRefusedEveryRunAndNeverFetched) {
    // One name at the top and one inside a folder: the rule has to look at the last part of the
    // path, not just at how the entry begins.
    for (const std::string name : {"corvane-abc123.part", "data/corvane-Xy12Zq.part"}) {
        SCOPED_TRACE(name);
        TempFolder release;
        // Signed as a publisher might have before sign-update.sh refused such names: the list it
        // checked is another one.
        const auto files = SignedUpdate(release.Root(),
                                        {{"list.txt", "app.dll " + name + "\n"},
                                         {"checked.txt", "app.dll\n"},
                                         {"app.dll", "new app"},
                                         {name, "in the list"}},
                                        {"", "", {"--list", "checked.txt"}});
        // Without a signature the run would stop before it reached any entry, and the missing
        // request below would prove nothing.
        ASSERT_TRUE(files.contains("/upd/SHA256SUMS.sig"));
        TempFolder work;
        WorkingFolder here(work.Root());
        fs::create_directory("data");
        std::ofstream("app.dll") << "old app";
        // The second run starts from whatever the first left in the same folder, so a refusal that
        // held only once would show here.
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run == 0 ? "first run" : "next run");
            const RunSeen seen = SignedRunAgainst(files);
            EXPECT_EQ(std::count(seen.Requests.begin(), seen.Requests.end(), "GET /upd/" + name),
                      0);
            // This line shows that the run got as far as the entry and gave it up, so the count of
            // zero above does not come from a run that ended early.
            EXPECT_NE(std::find(seen.Log.begin(), seen.Log.end(),
                                "> " + name + " was written as -1 bytes."),
                      seen.Log.end());
            EXPECT_FALSE(fs::exists(name));
        }
    }
}

TEST(OwnNameEntry, SignUpdateRefusesATemporaryFilesName) {
    for (const std::string name : {"corvane-abc123.part", "data/corvane-Xy12Zq.part"}) {
        SCOPED_TRACE(name);
        TempFolder release;
        fs::create_directories(release.Path("data"));
        std::ofstream(release.Path("list.txt")) << "app.exe " << name << "\n";
        std::ofstream(release.Path("app.exe")) << "app";
        // The listed file is really there, so the refusal can only be about its name.
        std::ofstream(release.Path(name)) << "listed";
        const std::string script = std::string(CORVANE_SOURCE_DIR) + "/scripts/sign-update.sh";
        const std::string key =
            std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/publisher.key";
        TempFolder said;
        // After -c, bash takes the script as $0, the key as $1 and the error file as $2; the dot
        // is the release folder, where the command runs. The error file lies in another folder so
        // that it adds nothing to the one being signed.
        EXPECT_EQ(RunProgram("/bin/bash",
                             {"-c", "bash \"$0\" \"$1\" . 2>\"$2\"", script, key, said.Path("err")},
                             release.Root().string(), {}, 60s)
                      .ExitStatus,
                  1);
        EXPECT_NE(FileContent(said.Path("err"))
                      .find("sign-update: not signed: " + name +
                            " is named as Corvane's temporary files are: every run refuses it"),
                  std::string::npos)
            << FileContent(said.Path("err"));
        EXPECT_FALSE(fs::exists(release.Path("SHA256SUMS.sig")));
    }
    // A name that only resembles one is signed.
    TempFolder release;
    // Five characters stand between "corvane-" and ".part" here (abc12), where the refused names
    // have six (abc123, Xy12Zq).
    std::ofstream(release.Path("list.txt")) << "app.exe corvane-abc12.part\n";
    std::ofstream(release.Path("app.exe")) << "app";
    std::ofstream(release.Path("corvane-abc12.part")) << "listed";
    SignedUpdate(release.Root(), {});
    EXPECT_TRUE(fs::exists(release.Path("SHA256SUMS.sig")));
}

} // namespace
