// Whole runs of the built program over https, trusting only the test authority.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_authority.h"
#include "tests/support/update_script.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each body names its own path, so a file saved under the wrong name fails the content checks. The
// entry data/notes.txt also makes the run create a folder, since the work folder starts empty.
ScriptedReply Update(const RecordedRequest& request) {
    return UpdateFrom(request, {{"/upd/list.txt", "app.dll data/notes.txt"},
                                {"/upd/app.dll", "content of /upd/app.dll"},
                                {"/upd/data/notes.txt", "content of /upd/data/notes.txt"}});
}

ProgramRun RunIn(const TempFolder& work, const std::string& url) {
    // The offscreen platform lets Qt start on a machine with no display.
    return RunProgram(CORVANE_BINARY, {url}, work.Root().string(),
                      {{"QT_QPA_PLATFORM", "offscreen"},
                       {"SSL_CERT_FILE", TestAuthority().AuthorityFile},
                       {"LC_ALL", "C.UTF-8"}},
                      120s);
}

TEST(HttpsRun, WritesEveryFileAndTheLog) {
    TempFolder work;
    ScriptServer server(Update, {TestAuthority().GoodCertificate, TestAuthority().GoodKey});
    const ProgramRun run = RunIn(work, server.Url("/upd/list.txt"));
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(FileContent(work.Path("app.dll")), "content of /upd/app.dll");
    EXPECT_EQ(FileContent(work.Path("data/notes.txt")), "content of /upd/data/notes.txt");
    // The log is found by its prefix, and counting the matches catches a second log as well as a
    // missing one.
    int logs = 0;
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        logs += entry.path().filename().string().starts_with("updated_") ? 1 : 0;
    }
    EXPECT_EQ(logs, 1);
    // The list and the two files account for three requests; the run makes one more, so an extra
    // retry fails here.
    EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(HttpsRun, BadCertificatesEndAtTheConnectionCheck) {
    for (const BadIdentity& bad : BadIdentities()) {
        SCOPED_TRACE(bad.Why);
        const TlsIdentity identity{bad.CertificateFile, bad.KeyFile};
        // A new folder and server for each identity keep one case's files and requests out of the
        // next.
        TempFolder work;
        ScriptServer server(Update, identity);
        const ProgramRun run = RunIn(work, server.Url("/upd/list.txt"));
        // RunIn does not set CORVANE_EXIT_STATUS, so a failed run also ends with 0; the checks
        // below tell the difference.
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_TRUE(SnapshotOf(work.Root()).empty());
    }
}

} // namespace
