// Bodies that go straight to disk: the bytes served are the bytes installed, and a body that
// fails or cannot be written leaves the installed file and no temporary file.
#include <cerrno>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "download/download_thread.h"
#include "download/save_file.h"
#include "tests/support/file_content.h"
#include "tests/support/log_host.h"
#include "tests/support/no_pacing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/worker_state.h"
#include "tests/support/working_folder.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary bytes of every value, NUL and high bytes included, over several receive blocks.
std::string BinaryBody(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // Since 7 is odd, i * 7 alone would run through all 256 values and then repeat every 256
        // bytes. Adding i / 251 shifts the pattern, so lost or swapped blocks show: byte 0 is 0,
        // but byte 256 is (1792 + 1) & 0xff = 1.
        body[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    }
    return body;
}

// Frames body as HTTP chunks: the size in hex, the bytes, a line end, and a final chunk of size 0.
// The 300000 bytes below, cut by 40000, give seven chunks headed 9c40 and a last one of 20000
// bytes headed 4e20. An empty body gives just the final chunk; piece must be above 0 or the loop
// would not advance.
std::string Chunked(const std::string& body, std::size_t piece) {
    std::string out;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Every name in the folder (a temporary file left behind would show here).
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Paths relative to folder, with forward slashes on every platform, let the expected lists
        // be written once, as in lib/locked.dll.
        names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class StreamedBodyTest : public testing::Test {
protected:
    TempFolder Folder;
    // Entry names are relative, so the temporary folder has to be the working folder. Declared
    // after Folder, this member is built from it and destroyed before it.
    WorkingFolder Here{Folder.Root()};
};

TEST_F(StreamedBodyTest, EveryFramingArrivesByteForByte) {
    const std::string body = BinaryBody(300000);
    ScriptServer server([&body](const RecordedRequest& request) {
        const std::string target = request.Target();
        if (target == "/length") {
            return ScriptedReply::Of(HttpReply(200, body));
        }
        if (target == "/chunked") {
            return ScriptedReply::Of("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                                     Chunked(body, 40000));
        }
        // With neither a length nor chunks, closing the connection is the only mark of the body's
        // end.
        return ScriptedReply::Of("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, true);
    });
    THttpClient http;
    for (const char* name : {"length", "chunked", "close"}) {
        SCOPED_TRACE(name);
        EntryFileSink sink{EntryPath(name)};
        const HttpResult reply = http.GetURL(server.Url(std::string("/") + name), sink);
        ASSERT_TRUE(reply.Ok()) << to_string(reply.Error);
        EXPECT_TRUE(reply.Body.empty()); // nothing held in memory
        EXPECT_EQ(sink.SaveAsFile(), static_cast<std::int64_t>(body.size()));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two bodies of 300000
        // bytes.
        EXPECT_TRUE(FileContent(name) == body);
    }
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"chunked", "close", "length"}));
}

TEST_F(StreamedBodyTest, BodyCutShortLeavesTheInstalledFile) {
    std::ofstream("app.dll") << "installed version";
    ScriptServer server([](const RecordedRequest&) {
        // Promises 500000 bytes, sends 200000 and closes, so the client can tell from the length
        // that 300000 are missing.
        return ScriptedReply::Of(
            "HTTP/1.1 200 OK\r\nContent-Length: 500000\r\n\r\n" + std::string(200000, 'n'), true);
    });
    THttpClient http;
    {
        // The sink lives in its own block and is gone before the folder is listed; SaveAsFile is
        // not called, so what it took must vanish with it.
        EntryFileSink sink{EntryPath("app.dll")};
        EXPECT_EQ(http.GetURL(server.Url("/app.dll"), sink).Error, HttpError::BodyCutShort);
    }
    EXPECT_EQ(FileContent("app.dll"), "installed version");
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"app.dll"}));
}

TEST_F(StreamedBodyTest, EntriesNotWrittenLeaveNoTemporaryData) {
    fs::create_directory("lib");
    std::ofstream("lib/locked.dll") << "read-only";
    fs::permissions("lib/locked.dll", fs::perms::owner_read | fs::perms::group_read);
    // In turn: a read-only file, a path leading out of the working folder, a folder that does not
    // exist, and a name with no file part. Take accepts the bytes each time; the refusal comes
    // from SaveAsFile.
    for (const char* name : {"lib/locked.dll", "../outside.txt", "missing/x.txt", "lib/"}) {
        SCOPED_TRACE(name);
        EntryFileSink sink{EntryPath(name)};
        EXPECT_TRUE(sink.Take("some bytes"));
        EXPECT_EQ(sink.SaveAsFile(), -1);
    }
    EXPECT_EQ(FileContent("lib/locked.dll"), "read-only");
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"lib", "lib/locked.dll"}));
    // Names looks only inside the working folder, so an escape through ../ has to be looked for
    // beside it.
    EXPECT_FALSE(fs::exists(Folder.Root().parent_path() / "outside.txt"));
}

TEST_F(StreamedBodyTest, FolderMadeAfterTheBodyStillGetsTheFile) {
    // newdir does not exist while the sink is created and filled, so the bytes must wait somewhere
    // else and the target folder may matter only once SaveAsFile runs.
    EntryFileSink sink{EntryPath("newdir/x.bin")};
    EXPECT_TRUE(sink.Take("abc"));
    fs::create_directory("newdir"); // the worker makes the first level only now
    EXPECT_EQ(sink.SaveAsFile(), 3);
    EXPECT_EQ(FileContent("newdir/x.bin"), "abc");
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"newdir", "newdir/x.bin"}));
}

#ifndef _WIN32 // a file-size limit in a child process stands in for a full disk
TEST_F(StreamedBodyTest, DiskFillingMidBodyFailsTheRunWhichIsPutBack) {
    std::ofstream("big.bin") << "installed version";
    ScriptServer server([](const RecordedRequest& request) {
        return ScriptedReply::Of(HttpReply(
            200, request.Target() == "/upd/big.bin" ? std::string(300000, 'b') : "small"));
    });
    // The server is started before the fork and keeps answering from the parent, because a fork
    // carries over only the calling thread. The child needs just this address.
    const std::string baseURL = server.Url("/upd");
    // A file-size limit in a child process makes the write fail part way, as a full disk would.
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        // Above the 5 bytes of small.txt and below the 300000 of big.bin, so the first entry
        // succeeds and the second fails part way.
        rlimit limit{65536, 65536};
        setrlimit(RLIMIT_FSIZE, &limit);
        THttpClient http;
        LogHost host;
        WorkerRunState State;
        const std::vector<std::string> entries = {"small.txt", "big.bin", "after.txt"};
        TDownloadThread worker(host, {entries, baseURL, http, false, State.Undo, State.LogName},
                               NoWorkerPauses());
        const WorkerResult result = worker.Execute();
        // A failed expectation in the child would not reach the parent's test result, so the child
        // reports through its exit code, 3 for a failed put-back, and through worker.log.
        if (!State.Undo.PutBack()) {
            _exit(3);
        }
        {
            // Written after the put-back, so the log is no part of the changes being undone and
            // stays for the parent to read.
            std::ofstream log("worker.log");
            for (const std::string& line : host.Lines) {
                log << line << "\n";
            }
            // How the worker ended: where, the class, and the system's own code.
            log << (result.End == WorkerEnd::AllWritten ? "all written" : "failed") << " "
                << to_string(result.Failure.Step) << " " << to_string(result.Failure.Class) << " "
                << result.Failure.Cause.Code << "\n";
        }
        // _exit ends the child without running the destructors of the fixture and server copied
        // from the parent, which still uses the real ones.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The entry that could not be written fails the run like a failed download; what the
    // run had written is put back.
    EXPECT_EQ(FileContent("worker.log"), "> downloading small.txt ....\n"
                                         "> small.txt was written as 5 bytes.\n"
                                         "> downloading big.bin ....\n"
                                         ">> Error while downloading big.bin.\n"
                                         "failed entry disk " +
                                             std::to_string(EFBIG) + "\n");
    EXPECT_EQ(FileContent("big.bin"), "installed version");
    // small.txt was logged as written yet is missing here, which shows the put-back removed it.
    // after.txt appears neither here nor in the log: the worker stopped at the failed entry.
    EXPECT_EQ(Names(Folder.Root()), (std::vector<std::string>{"big.bin", "worker.log"}));
}

#endif

TEST_F(StreamedBodyTest, ListBodiesInMemoryAreBounded) {
    // One byte over the limit is the smallest body that must be refused. The reply is built once
    // and shared with the server through the pointer.
    auto huge = std::make_shared<const std::string>(
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(MaxBodyInMemory + 1) + "\r\n\r\n" +
        std::string(MaxBodyInMemory + 1, 'l'));
    ScriptServer server([&huge](const RecordedRequest&) {
        ScriptedReply reply;
        reply.Prepared = huge;
        return reply;
    });
    THttpClient http;
    const HttpResult reply = http.GetURL(server.Url("/list.txt"));
    EXPECT_EQ(reply.Error, HttpError::BodyRefused);
    // Besides the error, what was kept of the refused body must not exceed the limit either.
    EXPECT_TRUE(reply.Body.size() <= MaxBodyInMemory);
}

} // namespace
