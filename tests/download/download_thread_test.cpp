/*
 * Runs the download worker against a scripted server inside a temporary folder, then checks the
 * window calls it made, the requests it sent and the files it left. Run starts one worker over a
 * list of entries, waits for its hand-back, joins it and returns the recorded calls. The calls
 * come in from the worker's thread while the test waits, so one mutex guards the list and the done
 * flag. A test that runs more than one worker has to reset the host in between.
 */
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "download/download_thread.h"
#include "download/entry_path.h"
#include "encoding/hex.h"
#include "platform/file_names.h"
#include "platform/system_text.h"
#include "tests/support/file_content.h"
#include "tests/support/no_pacing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/worker_state.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Records every window change the worker asks for, in order.
class RecordingHost : public DownloadHost {
public:
    void SetFileBarPosition(int position) override { Add("file " + std::to_string(position)); }
    // Redraws are not recorded, so the expected lists do not depend on how often the worker asks
    // for one.
    void RedrawFileBar() override {}
    void ShowCurrentFileName(const std::string& name) override { Add("name " + name); }
    void ShowFileCounts(const std::string& text) override { Add("count " + text); }
    void SetFilesBarPosition(int position) override { Add("files " + std::to_string(position)); }
    void RedrawFilesBar() override {}
    void AddLogLine(const std::string& line) override { Add("log " + line); }
    void HandBack(WorkerResult result) override {
        // Add takes Lock itself and std::mutex is not recursive, so this must come before the
        // guard below. It also puts the hand-back into the list before Done wakes the waiting
        // test.
        Add(result.End == WorkerEnd::AllWritten ? "handback all written" : "handback failed");
        std::lock_guard guard(Lock);
        Done = true;
        Ended.notify_all();
    }

    // Ready for another run.
    void Reset() {
        std::lock_guard guard(Lock);
        // Left true, it would let the next WaitForHandBack return at once, before the new worker
        // is through.
        Done = false;
        Calls.clear();
    }

    std::vector<std::string> WaitForHandBack() {
        std::unique_lock guard(Lock);
        // The predicate also covers a hand-back that came before the wait began. After 30 seconds
        // the calls made so far are returned, without a hand-back among them.
        Ended.wait_for(guard, 30s, [this] { return Done; });
        return Calls;
    }

private:
    void Add(std::string call) {
        std::lock_guard guard(Lock);
        Calls.push_back(std::move(call));
    }
    std::mutex Lock;
    std::condition_variable Ended;
    bool Done = false;
    std::vector<std::string> Calls;
};

// The body names its target, so a file's content shows which request filled it. Its size is 8 plus
// the target's length: "/upd/a.txt" has 10 characters and gives 18 bytes.
ScriptedReply Serve(const RecordedRequest& request) {
    const std::string target = request.Target();
    if (target == "/upd/missing.txt") {
        return ScriptedReply::Of(HttpReply(404, "no"));
    }
    return ScriptedReply::Of(HttpReply(200, "body of " + target));
}

class DownloadThreadTest : public testing::Test {
protected:
    ScriptServer Server{Serve};
    TempFolder Folder;
    // Declared after Folder because it is built from its root, and so destroyed before it.
    WorkingFolder Here{Folder.Root()};
    THttpClient Http;
    // Read anew by each Run, so a test can point it at a server of its own first.
    std::string BaseURL = Server.Url("/upd");
    WorkerRunState State;
    RecordingHost Host;

    std::vector<std::string> Run(const std::vector<std::string>& entries,
                                 const Sha256Sums* release = nullptr) {
        TDownloadThread worker(Host,
                               {entries, BaseURL, Http, false, State.Undo, State.LogName, release},
                               NoWorkerPauses());
        worker.Start();
        std::vector<std::string> calls = Host.WaitForHandBack();
        // The hand-back is made on the worker's own thread, which may still be finishing here; it
        // has to end before worker goes out of scope.
        worker.Join();
        return calls;
    }
};

TEST_F(DownloadThreadTest, EveryEntryInOrder) {
    // The blanks and tabs around the second entry must be gone from its name, its log lines, its
    // request and its file. Three entries bring the files bar to 4: one step after each, and a
    // last one before the hand-back.
    const auto calls = Run({"a.txt", " \tsub/b.txt\t ", "c.txt"});
    const std::vector<std::string> expected = {"file 100",
                                               "name a.txt",
                                               "count 1/3",
                                               "log > downloading a.txt ....",
                                               "file 100",
                                               "files 1",
                                               "log > a.txt was written as 18 bytes.",
                                               "file 100",
                                               "name sub/b.txt",
                                               "count 2/3",
                                               "log > downloading sub/b.txt ....",
                                               "file 100",
                                               "files 2",
                                               "log > sub/b.txt was written as 22 bytes.",
                                               "file 100",
                                               "name c.txt",
                                               "count 3/3",
                                               "log > downloading c.txt ....",
                                               "file 100",
                                               "files 3",
                                               "log > c.txt was written as 18 bytes.",
                                               "files 4",
                                               "handback all written"};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(FileContent("a.txt"), "body of /upd/a.txt");
    EXPECT_EQ(FileContent("sub/b.txt"), "body of /upd/sub/b.txt");
    EXPECT_EQ(FileContent("c.txt"), "body of /upd/c.txt");
}

// A blank and the characters that can never stand raw in a request target go out as %XX;
// everything else as written. The file keeps the entry's own name, and so does the log.
TEST_F(DownloadThreadTest, EntriesGoOnTheWireAsAValidTarget) {
    struct Row {
        const char* Entry;
        const char* Target;
    };
    // A '%' goes out untouched, whether two hex digits follow it or not, so an encoded entry is
    // not encoded twice. Bytes above 127 stay raw too, both in a valid UTF-8 sequence and as the
    // lone \xea.
    const Row rows[] = {
        {"read me.txt", "/upd/read%20me.txt"},
        {"q\"<>^`{|}.txt", "/upd/q%22%3C%3E%5E%60%7B%7C%7D.txt"},
        {"read%20me2.txt", "/upd/read%20me2.txt"}, // already encoded by the list's author
        {"100%.txt", "/upd/100%.txt"},
        {"sub/\xED\x95\x9C \xea.txt", "/upd/sub/\xED\x95\x9C%20\xea.txt"},
        {"a~!$&'()*+,;=@[]:x.txt", "/upd/a~!$&'()*+,;=@[]:x.txt"},
    };
    std::vector<std::string> entries;
    for (const Row& row : rows) {
        entries.emplace_back(row.Entry);
    }
    const auto calls = Run(entries);
    EXPECT_EQ(calls.back(), "handback all written");
    const auto requests = Server.Requests();
    // Ends the test on a mismatch, because the loop reads requests by the row's index.
    ASSERT_EQ(requests.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].Entry);
        const std::string target = rows[i].Target;
        EXPECT_EQ(requests[i].Raw.substr(0, requests[i].Raw.find("\r\n")),
                  "GET " + target + " HTTP/1.1");
        // Names Windows cannot hold are refused there; the request is the same.
        const bool refused = WindowsFileNames && BreaksWindowsNameRules(rows[i].Entry);
        // On Windows the C++ library reads a narrow name in another code page than the
        // program's: names with bytes above 127 are checked there by the log line alone.
        const std::string_view entry = rows[i].Entry;
        const bool ascii = std::all_of(entry.begin(), entry.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 128; });
        if (!WindowsFileNames || ascii) {
            EXPECT_EQ(fs::exists(rows[i].Entry), !refused);
            if (!refused) {
                EXPECT_EQ(FileContent(rows[i].Entry), "body of " + target);
            }
        }
        // The size follows the encoded target, not the entry: "/upd/read%20me.txt" has 18
        // characters, so "read me.txt" is logged with 26 bytes.
        const std::string bytes = refused ? "-1" : std::to_string(8 + target.size());
        // The log shows the entry converted to UTF-8, so the expected line takes the same
        // conversion.
        const std::string logged =
            "log > " + Utf8FromSystemText(rows[i].Entry) + " was written as " + bytes + " bytes.";
        EXPECT_NE(std::find(calls.begin(), calls.end(), logged), calls.end());
    }
}

// An entry that reaches what the run keeps of its own (the undo folder, any run's log file,
// the release record as a folder too), however its path spells it, is refused: the record and
// the backups stay the run's own, and the put-back restores what it should.
TEST_F(DownloadThreadTest, NoEntryReachesTheRunsOwnNames) {
    std::ofstream("app.exe") << "old app";
    // The names vary in letter case, in a leading "./" and in standing as a file or as a folder,
    // and include logs of other runs, so a plain comparison with the run's own names would let
    // some through.
    std::vector<std::string> intruders = {
        "./corvane-undo/record", "./corvane-undo/1",       "Corvane-Undo/x",    "corvane-undo",
        State.LogName + "/x",    "updated_2000-01-01.log", "UPDATED_1.LOG/x",   "corvane-release",
        "corvane-release/x",     "corvane-lock",           "corvane-partial/x", "Corvane-Partial"};
    if (WindowsFileNames) {
        intruders.insert(intruders.end(), {".\\corvane-undo\\record", "./CORVANE-UNDO/record"});
    } else {
        // A link to the undo folder, there once app.exe has been replaced.
        fs::create_directory_symlink("corvane-undo", "undo-link");
        // This path leads into the undo folder without containing its name, so comparing text is
        // not enough to catch it.
        intruders.push_back("undo-link/record");
    }
    // Replaced first, so that the undo folder and its backup exist by the time the intruders are
    // tried.
    std::vector<std::string> entries = {"app.exe"};
    entries.insert(entries.end(), intruders.begin(), intruders.end());
    // Its 404 ends the run as failed, and it stands last because entries after a failed request
    // are not handled.
    entries.push_back("missing.txt");
    const auto calls = Run(entries);
    EXPECT_EQ(calls.back(), "handback failed");
    for (const std::string& intruder : intruders) {
        const std::string refused = "log > " + intruder + " was written as -1 bytes.";
        EXPECT_NE(std::find(calls.begin(), calls.end(), refused), calls.end()) << intruder;
    }
    // The worker makes an entry's first folder level, so letting the one below LogName through
    // would leave a folder of that name.
    EXPECT_FALSE(fs::exists(State.LogName));
    EXPECT_TRUE(State.Undo.PutBack());
    EXPECT_EQ(FileContent("app.exe"), "old app");
    EXPECT_FALSE(fs::exists("corvane-undo"));
}

// A body cut short is fetched again from its first byte, said so in the log, and the file is
// the whole body; the request is the same each time.
TEST_F(DownloadThreadTest, ACutBodyIsAskedForAgain) {
    const std::string body(300000, 'b');
    // Atomic because the server may answer on another thread than the test's. Like body, it is
    // declared before the server, whose handler refers to both, and so outlives it.
    std::atomic<int> served{0};
    ScriptServer cutting([&](const RecordedRequest& request) {
        // The target is compared first, so requests for a.txt do not count: the first answer for
        // big.bin is cut, later ones are whole.
        if (request.Target() == "/upd/big.bin" && served++ == 0) {
            // The header promises 300000 bytes and 100000 follow, which is how the client can tell
            // that the body was cut.
            return ScriptedReply::Of(
                "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + body.substr(0, 100000), true);
        }
        return ScriptedReply::Of(HttpReply(200, request.Target() == "/upd/big.bin" ? body : "a"));
    });
    BaseURL = cutting.Url("/upd");
    const auto calls = Run({"big.bin", "a.txt"});
    EXPECT_EQ(calls.back(), "handback all written");
    EXPECT_NE(std::find(calls.begin(), calls.end(), "log > big.bin: trying again (1 of 3)."),
              calls.end());
    EXPECT_TRUE(FileContent("big.bin") == body);
    const auto requests = cutting.Requests();
    // Two requests for big.bin and one for a.txt.
    ASSERT_EQ(requests.size(), 3u);
    // Equal raw text also rules out a Range header that would ask for the missing rest alone.
    EXPECT_EQ(requests[0].Raw, requests[1].Raw);
}

// A signed body is never taken past its file's signed size: the fetch fails there, and is not
// asked again (the same server would send the same body).
TEST_F(DownloadThreadTest, NoBodyRunsPastItsSignedSize) {
    const std::string body(300000, 'b');
    const std::unique_ptr<Sha256> hash = Sha256::Start();
    hash->Add(body);
    const std::string hex = LowerHexOf(hash->Finish());
    ScriptServer serving(
        [&](const RecordedRequest&) { return ScriptedReply::Of(HttpReply(200, body)); });
    BaseURL = serving.Url("/upd");
    // One byte less than the body, then its exact size: the limit itself is still allowed. The
    // digest is right both times, so the size alone decides the outcome.
    for (const auto& [size, outcome] :
         {std::pair("299999", "handback failed"), std::pair("300000", "handback all written")}) {
        SCOPED_TRACE(size);
        // The size line stands before the digest line and names the same path; Parse refuses it
        // otherwise.
        const std::optional<Sha256Sums> release = Sha256Sums::Parse(
            std::string("# corvane size ") + size + " big.bin\n" + hex + "  big.bin\n");
        ASSERT_TRUE(release);
        const auto calls = Run({"big.bin"}, &*release);
        EXPECT_EQ(calls.back(), outcome);
        Host.Reset();
    }
    // One request for each of the two runs, so the body that ran too long was not fetched again.
    EXPECT_EQ(serving.Requests().size(), 2u);
    EXPECT_TRUE(FileContent("big.bin") == body);
}

TEST_F(DownloadThreadTest, FailedRequestEndsTheRun) {
    const auto calls = Run({"a.txt", "missing.txt", "c.txt"});
    // Without two calls, size() - 2 would wrap around, as the size is unsigned.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "log >> Error while downloading missing.txt.");
    EXPECT_EQ(calls.back(), "handback failed");
    // What was written before the failure stays; c.txt, listed after it, is neither requested nor
    // made.
    EXPECT_TRUE(fs::exists("a.txt"));
    EXPECT_FALSE(fs::exists("c.txt"));
    for (const RecordedRequest& request : Server.Requests()) {
        EXPECT_NE(request.Target(), "/upd/c.txt");
    }
}

TEST_F(DownloadThreadTest, FoldersAndUnsafeEntries) {
    fs::create_directory("taken");
    // A plain file where "file/e.txt" needs a folder.
    std::ofstream("file") << "x";
    const auto calls =
        Run({"a/b/c.txt", "sub\\d.txt", "../up.txt", "/abs.txt", "file/e.txt", "", "ok.txt"});
    // Keeps just the lines that give each entry's result; the full sequence of calls is checked in
    // EveryEntryInOrder.
    std::vector<std::string> written;
    for (const std::string& call : calls) {
        if (call.find("was written as") != std::string::npos) {
            written.push_back(call);
        }
    }
    // The empty entry leaves two blanks in a row where its name would stand. ok.txt comes last to
    // show that the refusals before it did not stop the run: 8 plus the 11 characters of
    // "/upd/ok.txt" make 19.
    EXPECT_EQ(written, (std::vector<std::string>{
                           "log > a/b/c.txt was written as -1 bytes.",
                           "log > sub\\d.txt was written as -1 bytes.",
                           "log > ../up.txt was written as -1 bytes.",
                           "log > /abs.txt was written as -1 bytes.",
                           "log > file/e.txt was written as -1 bytes.",
                           "log >  was written as -1 bytes.",
                           "log > ok.txt was written as 19 bytes.",
                       }));
    EXPECT_TRUE(fs::is_directory("a")); // the first level is made
    EXPECT_FALSE(fs::exists("a/b"));    // deeper levels are not
    // The run works inside Folder, so "../up.txt" would have landed beside it.
    EXPECT_FALSE(fs::exists(Folder.Root().parent_path() / "up.txt"));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    // An entry that cannot be written does not fail the run, unlike a request that fails.
    EXPECT_EQ(calls.back(), "handback all written");
    // Every entry was still requested, the blank one as the folder itself.
    const auto requests = Server.Requests();
    ASSERT_EQ(requests.size(), 7u);
    // The '\' of the entry goes out as '/', while the log above keeps it as written.
    EXPECT_EQ(requests[1].Target(), "/upd/sub/d.txt");
    EXPECT_EQ(requests[5].Target(), "/upd/");
}

} // namespace
