// Signed releases with block maps, served by real web servers from Debian: a run that holds
// the older file fetches only the blocks that changed, and falls back to the whole file where
// ranges do not work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/changed_file.h"
#include "tests/support/file_content.h"
#include "tests/support/headless.h"
#include "tests/support/program_runner.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/web_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Its block map (28 KiB) is longer than a map's head may be, and than one read.
constexpr std::size_t FileBytes = 8 * 1024 * 1024;

class PatchedRun : public ::testing::Test {
protected:
    void SetUp() override { Program = ProgramWithKey(ProgramFolder.Root(), CORVANE_BINARY); }
    // Runs the signed program, in a folder that holds the old file, against a server of kind
    // serving root; the server has stopped (and written its log) when it returns.
    int RunWithOldFile(WebServerKind kind, const TempFolder& server, const TempFolder& work) {
        const WebServer web(kind, server.Root());
        EXPECT_TRUE(web.Listening()) << web.ErrorLog();
        std::ofstream(work.Path("big.bin"), std::ios::binary) << Pair.Old;
        return RunProgram(Program, {web.Url("/upd/list.txt")}, work.Root().string(), Headless(),
                          120s)
            .ExitStatus;
    }
    static std::vector<LoggedRequest> RequestsFor(WebServerKind kind, const TempFolder& server,
                                                  const std::string& target) {
        std::vector<LoggedRequest> found;
        for (const LoggedRequest& request : LoggedRequests(kind, server.Root())) {
            if (request.Line.starts_with("GET " + target + " ") ||
                request.Line == "GET " + target) {
                found.push_back(request);
            }
        }
        return found;
    }

    const ChangedFile Pair = MakeChangedFile(FileBytes);
    TempFolder ProgramFolder;
    std::string Program;
};

// Each server gets ranges: the map whole, then the missing blocks with Range, a small part of
// the file, and the result is the new file byte for byte. A cache and node's servers serve
// ranges each their own way (varnish refuses several with 416, http-server sends only the
// first, express sends the whole file) and keep no log: each still installs the new file,
// patched or taken whole from that one reply.
TEST_F(PatchedRun, RealServersServeTheChangedBlocksOnly) {
    struct Server {
        const char* Name;
        WebServerKind Kind;
        bool Logged; // its log gives each request's Range and bytes
    };
    const Server servers[] = {
        {"nginx", WebServerKind::Nginx, true},
        {"lighttpd", WebServerKind::Lighttpd, true},
        {"apache", WebServerKind::ApacheTraceOff, true},
        {"caddy", WebServerKind::Caddy, true},
        {"varnish", WebServerKind::Varnish, false},
        {"http-server", WebServerKind::NodeHttpServer, false},
        {"express", WebServerKind::Express, false},
    };
    for (const auto& [name, kind, logged] : servers) {
        SCOPED_TRACE(name);
        TempFolder server;
        TempFolder work;
        WriteSignedRelease(server.Root(), {{"list.txt", "big.bin\r\n"}, {"big.bin", Pair.New}},
                           true);
        ASSERT_TRUE(fs::exists(server.Path("htdocs/upd/big.bin.zsync")));
        EXPECT_EQ(RunWithOldFile(kind, server, work), 0);
        EXPECT_TRUE(FileContent(work.Path("big.bin")) == Pair.New);
        if (!logged) {
            continue;
        }

        const auto maps = RequestsFor(kind, server, "/upd/big.bin.zsync");
        ASSERT_EQ(maps.size(), 1u);
        EXPECT_EQ(maps[0].Status, 200);
        const auto ranged = RequestsFor(kind, server, "/upd/big.bin");
        ASSERT_FALSE(ranged.empty());
        std::uint64_t fetched = 0;
        for (const LoggedRequest& request : ranged) {
            EXPECT_EQ(request.Status, 206);
            EXPECT_TRUE(request.Range.starts_with("bytes=")) << request.Range;
            fetched += request.BodyBytes;
        }
        // 20 KiB overwritten and 300 bytes inserted, fetched in whole blocks.
        EXPECT_GE(fetched, 20u * 1024);
        EXPECT_LT(fetched, 80u * 1024);
    }
}

// Every way published (a patch from the installed release, block maps, compressed files), from
// nginx: the patch for the file the folder holds, the compressed file for one it lacks.
TEST_F(PatchedRun, PatchesAndCompressedFilesFromNginx) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i) {
        text += "line " + std::to_string(i) + " of the notes\n";
    }
    TempFolder server;
    TempFolder old;
    TempFolder work;
    std::ofstream(old.Path("big.bin"), std::ios::binary) << Pair.Old;
    WriteSignedRelease(
        server.Root(),
        {{"list.txt", "notes.txt big.bin\n"}, {"notes.txt", text}, {"big.bin", Pair.New}},
        {"--zsync", "--compress", "--from", old.Root().string()});
    EXPECT_EQ(RunWithOldFile(WebServerKind::Nginx, server, work), 0);
    EXPECT_TRUE(FileContent(work.Path("big.bin")) == Pair.New);
    EXPECT_TRUE(FileContent(work.Path("notes.txt")) == text);
    std::vector<std::string> fetched;
    for (const LoggedRequest& request : LoggedRequests(WebServerKind::Nginx, server.Root())) {
        if (request.Line.starts_with("GET /upd/big.bin") ||
            request.Line.starts_with("GET /upd/notes.txt")) {
            fetched.push_back(request.Line.substr(4, request.Line.find(' ', 4) - 4));
            EXPECT_LT(request.BodyBytes, 64u * 1024) << request.Line;
        }
    }
    ASSERT_EQ(fetched.size(), 2u);
    EXPECT_EQ(fetched[0], "/upd/notes.txt.zst");
    EXPECT_TRUE(fetched[1].starts_with("/upd/big.bin.from-")) << fetched[1];
}

// A server that ignores Range, and a map that does not parse: the whole file, and the run
// completes.
TEST_F(PatchedRun, WithoutRangesOrWithABrokenMapTheWholeFileIsFetched) {
    {
        SCOPED_TRACE("python3 -m http.server");
        TempFolder server;
        TempFolder work;
        WriteSignedRelease(server.Root(), {{"list.txt", "big.bin\r\n"}, {"big.bin", Pair.New}},
                           true);
        EXPECT_EQ(RunWithOldFile(WebServerKind::Python, server, work), 0);
        EXPECT_TRUE(FileContent(work.Path("big.bin")) == Pair.New);
    }
    {
        SCOPED_TRACE("a broken map, signed");
        TempFolder server;
        TempFolder work;
        WriteSignedRelease(server.Root(),
                           {{"list.txt", "big.bin\r\n"},
                            {"big.bin", Pair.New},
                            // Its length is right (or it would not be signed); its block size is
                            // not a power of two.
                            {"big.bin.zsync", "zsync: 0.6.2\nBlocksize: 3000\nLength: " +
                                                  std::to_string(Pair.New.size()) + "\n\n"}},
                           false);
        EXPECT_EQ(RunWithOldFile(WebServerKind::Nginx, server, work), 0);
        EXPECT_TRUE(FileContent(work.Path("big.bin")) == Pair.New);
        const auto whole = RequestsFor(WebServerKind::Nginx, server, "/upd/big.bin");
        ASSERT_EQ(whole.size(), 1u);
        EXPECT_EQ(whole[0].Range, "");
        EXPECT_EQ(whole[0].BodyBytes, Pair.New.size());
    }
}

// A map of another version of its file is never signed: every run would fetch the file whole,
// and refuse it when longer than the map says. --zsync makes it again; a file that shrank
// below 1 MiB loses its map.
TEST(SignUpdate, AMapOfAnotherVersionIsNeverSigned) {
    TempFolder release;
    const std::string key =
        std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/publisher.key";
    const auto sign = [&](bool maps) {
        std::vector<std::string> command = {std::string(CORVANE_SOURCE_DIR) +
                                            "/scripts/sign-update.sh"};
        if (maps) {
            command.emplace_back("--zsync");
        }
        command.insert(command.end(), {key, release.Root().string()});
        return RunProgram("/bin/bash", command, release.Root().string(), {}, 60s).ExitStatus;
    };
    std::ofstream(release.Path("big.bin"), std::ios::binary) << std::string(2u << 20, 'a');
    ASSERT_EQ(sign(true), 0);
    std::ofstream(release.Path("big.bin"), std::ios::binary | std::ios::app) << "more";
    EXPECT_NE(sign(false), 0);
    ASSERT_EQ(sign(true), 0);
    EXPECT_NE(FileContent(release.Path("big.bin.zsync")).find("\nLength: 2097156\n"),
              std::string::npos);
    std::ofstream(release.Path("big.bin"), std::ios::binary) << "small now";
    ASSERT_EQ(sign(true), 0);
    EXPECT_FALSE(fs::exists(release.Path("big.bin.zsync")));
    EXPECT_EQ(FileContent(release.Path("SHA256SUMS")).find("zsync"), std::string::npos);
}

} // namespace
