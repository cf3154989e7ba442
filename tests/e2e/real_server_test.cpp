// Runs against real web servers from Debian, started on 127.0.0.1 with their own small
// configurations.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/file_content.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// An update folder readable by the servers' unprivileged users.
void WriteUpdate(const fs::path& root) {
    fs::create_directories(root / "htdocs/upd/data");
    // No blank in a name: entries go out raw, and Apache refuses a blank in a request line.
    std::ofstream(root / "htdocs/upd/list.txt") << "setup.exe, data/readme.txt, \"last.txt\"\n";
    std::ofstream(root / "htdocs/upd/setup.exe", std::ios::binary) << std::string(70000, 'S');
    std::ofstream(root / "htdocs/upd/data/readme.txt") << "read me\n";
    std::ofstream(root / "htdocs/upd/last.txt") << "last\n";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
    fs::permissions(root, fs::perms(0755));
}

std::map<std::string, std::string> Headless() {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}, {"LANG", ""}};
}

bool HasAnyFile(const fs::path& folder) {
    return fs::directory_iterator(folder) != fs::directory_iterator();
}

TEST(RealServers, ApacheWithTraceEnabledDeliversEverything) {
    TempFolder server;
    TempFolder work;
    WriteUpdate(server.Root());
    const int port = FreeLoopbackPort();
    const std::string root = server.Root().string();
    std::ofstream(server.Path("httpd.conf"))
        << "ServerRoot \"" << root << "\"\nServerName 127.0.0.1\nListen 127.0.0.1:" << port
        << "\nLoadModule mpm_event_module /usr/lib/apache2/modules/mod_mpm_event.so\n"
           "LoadModule authz_core_module /usr/lib/apache2/modules/mod_authz_core.so\n"
           "User nobody\nGroup nogroup\n"
        << "PidFile \"" << root << "/httpd.pid\"\nDefaultRuntimeDir \"" << root << "\"\nErrorLog \""
        << root << "/error.log\"\nDocumentRoot \"" << root
        << "/htdocs\"\nTraceEnable On\n<Directory \"" << root
        << "/htdocs\">\n  Require all granted\n</Directory>\n";
    BackgroundProcess apache({"apache2", "-f", server.Path("httpd.conf"), "-DFOREGROUND"});
    ASSERT_TRUE(apache.Started());
    ASSERT_TRUE(WaitForListener(port, 20s)) << FileContent(server.Path("error.log"));

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/upd/list.txt";
    const ProgramRun run =
        RunProgram(CORVANE_BINARY, {url}, work.Root().string(), Headless(), 120s);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(FileContent(work.Path("setup.exe")), std::string(70000, 'S'));
    EXPECT_EQ(FileContent(work.Path("data/readme.txt")), "read me\n");
    EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
    bool logFound = false;
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        if (entry.path().filename().string().starts_with("updated_")) {
            logFound = true;
            const auto lines = ReadRtfLines(entry.path().string());
            ASSERT_EQ(lines.size(), 19u);
            EXPECT_EQ(lines[7], "Total 3 files found.");
            EXPECT_EQ(lines[11], "> setup.exe was written as 70000 bytes.");
            EXPECT_EQ(lines[15], "> last.txt was written as 5 bytes.");
        }
    }
    EXPECT_TRUE(logFound);
}

TEST(RealServers, LighttpdRefusesTraceSoNothingIsWritten) {
    TempFolder server;
    TempFolder work;
    WriteUpdate(server.Root());
    const int port = FreeLoopbackPort();
    std::ofstream(server.Path("lighttpd.conf"))
        << "server.document-root = \"" << server.Path("htdocs") << "\"\nserver.port = " << port
        << "\nserver.bind = \"127.0.0.1\"\nserver.errorlog = \"" << server.Path("error.log")
        << "\"\n";
    BackgroundProcess lighttpd({"lighttpd", "-D", "-f", server.Path("lighttpd.conf")});
    ASSERT_TRUE(lighttpd.Started());
    ASSERT_TRUE(WaitForListener(port, 20s)) << FileContent(server.Path("error.log"));

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/upd/list.txt";
    const ProgramRun run =
        RunProgram(CORVANE_BINARY, {url}, work.Root().string(), Headless(), 120s);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_FALSE(HasAnyFile(work.Root()));
}

} // namespace
