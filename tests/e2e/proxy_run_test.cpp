// Whole runs of the built program behind a real proxy (tinyproxy, started here on a free
// loopback port with its own small configuration).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/file_content.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/program_runner.h"
#include "tests/support/rtf_reader.h"
#include "tests/support/signed_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_authority.h"
#include "tests/support/update_script.h"
#include "tests/support/web_server.h"
#include "tools/script_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the built program through tinyproxy and squid, and judges each run by three witnesses:
// the work folder, the requests the origin server saw and the proxy's own log. The scripted
// servers answer from one small list with one file, while the nginx runs serve a sample folder. A
// test starts its proxy and server first and asserts that they listen, then runs the program with
// that proxy's URL in its environment. The exit status is 0 for refused runs too, so the folder
// and the request counts tell an installed update from a refused one.
ScriptedReply Update(const RecordedRequest& request) {
    return UpdateFrom(request,
                      {{"/upd/list.txt", "app.dll"}, {"/upd/app.dll", "content of /upd/app.dll"}});
}

// Members are destroyed in reverse order, so the process handle goes before the folder that holds
// its configuration, log and pid file. Keep Folder declared ahead of Process.
class TinyProxy {
public:
    // The credentials are the two words of a BasicAuth line, name and password with a blank
    // between them; Url takes the same pair joined by a colon. Without credentials no BasicAuth
    // line is written and the proxy asks for no logon.
    explicit TinyProxy(const std::string& credentials = "") : Port(FreeLoopbackPort()) {
        // The stream is a temporary that closes at the end of this statement, so the configuration
        // is complete on disk before tinyproxy is started to read it.
        std::ofstream(Folder.Path("tinyproxy.conf"))
            << "Port " << Port << "\nListen 127.0.0.1\nTimeout 60\nMaxClients 20\n"
            << "Allow 127.0.0.1\nLogLevel Connect\nLogFile \"" << Folder.Path("proxy.log")
            << "\"\nPidFile \"" << Folder.Path("proxy.pid") << "\"\n"
            << (credentials.empty() ? "" : "BasicAuth " + credentials + "\n");
        // With -d tinyproxy stays in the foreground, so the process held here is the proxy itself
        // and not a parent that has already ended.
        Process = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"tinyproxy", "-d", "-c", Folder.Path("tinyproxy.conf")});
        // A constructor cannot use ASSERT macros, so the outcome is kept for the test to assert
        // before it runs anything.
        Listening = WaitForListener(Port, 20s);
    }
    // The user part goes in as given, without percent-encoding, so a name or password holding "@"
    // or ":" would have to come in already encoded.
    [[nodiscard]] std::string Url(const std::string& userInfo = "") const {
        return "http://" + (userInfo.empty() ? "" : userInfo + "@") +
               "127.0.0.1:" + std::to_string(Port);
    }
    [[nodiscard]] std::string Log() const { return FileContent(Folder.Path("proxy.log")); }

    TempFolder Folder;
    int Port;
    std::unique_ptr<BackgroundProcess> Process;
    bool Listening = false;
};

ProgramRun RunWith(const TempFolder& work, const std::string& url,
                   const std::map<std::string, std::string>& proxyEnvironment,
                   const std::string& program = CORVANE_BINARY) {
    // The proxy variables start blank, so that settings of the machine running the tests do not
    // choose the route. The certificate file makes the program accept the test authority, which
    // the HTTPS run depends on.
    std::map<std::string, std::string> environment = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"LC_ALL", "C.UTF-8"},
        {"SSL_CERT_FILE", TestAuthority().AuthorityFile},
        {"http_proxy", ""},
        {"https_proxy", ""},
        {"HTTPS_PROXY", ""},
        {"no_proxy", ""},
        {"NO_PROXY", ""}};
    for (const auto& [name, value] : proxyEnvironment) {
        // Assignment replaces the blank default; an insert would leave the blank in place and the
        // run would silently go without its proxy.
        environment[name] = value;
    }
    return RunProgram(program, {url}, work.Root().string(), environment, 120s);
}

// Returns the first match in directory order, which is unspecified, so it suits a folder that has
// seen one run. An empty result means that no log was written.
std::string LogFileIn(const TempFolder& work) {
    for (const auto& entry : fs::directory_iterator(work.Root())) {
        if (entry.path().filename().string().starts_with("updated_")) {
            return entry.path().string();
        }
    }
    return "";
}

TEST(ProxyRun, HttpThroughTheProxy) {
    TinyProxy proxy;
    ASSERT_TRUE(proxy.Listening);
    ScriptServer server(Update);
    TempFolder work;
    const ProgramRun run =
        RunWith(work, server.Url("/upd/list.txt"), {{"http_proxy", proxy.Url()}});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(FileContent(work.Path("app.dll")), "content of /upd/app.dll");
    const auto requests = server.Requests();
    // Three requests are the TRACE of the check, the list and its single file. The size is
    // asserted because the first element is read below.
    ASSERT_EQ(requests.size(), 3u);
    for (const RecordedRequest& request : requests) {
        EXPECT_NE(request.Raw.find("tinyproxy"), std::string::npos) << request.Raw; // its Via
    }
    EXPECT_EQ(requests[0].Method(), "TRACE");
}

TEST(ProxyRun, NginxBehindTheProxyTakesTheHeadForTheCheck) {
    TinyProxy proxy;
    ASSERT_TRUE(proxy.Listening);
    TempFolder server;
    WriteSampleUpdate(server.Root());
    const WebServer nginx(WebServerKind::Nginx, server.Root());
    ASSERT_TRUE(nginx.Listening()) << nginx.ErrorLog();
    TempFolder work;
    const ProgramRun run = RunWith(work, nginx.Url("/upd/list.txt"), {{"http_proxy", proxy.Url()}});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
    EXPECT_FALSE(LogFileIn(work).empty());
    // Six lines are the two requests of the check, the list and the sample's three files. The size
    // must hold before the ranges and indexes below are used.
    const auto lines = nginx.RequestLines(6);
    ASSERT_EQ(lines.size(), 6u);
    // nginx may log the refused TRACE after the HEAD that followed it.
    EXPECT_EQ(std::set<std::string>(lines.begin(), lines.begin() + 2),
              (std::set<std::string>{"TRACE /upd HTTP/1.1", "HEAD /upd/list.txt HTTP/1.1"}));
    EXPECT_EQ(lines[2], "GET /upd/list.txt HTTP/1.1");
    // The proxy was asked in absolute form.
    EXPECT_NE(
        proxy.Log().find("HEAD http://127.0.0.1:" + std::to_string(nginx.Port()) + "/upd/list.txt"),
        std::string::npos)
        << proxy.Log();
}

TEST(ProxyRun, HttpsThroughATunnel) {
    TinyProxy proxy;
    ASSERT_TRUE(proxy.Listening);
    // Given a certificate and key, the scripted server speaks TLS; the program can verify it
    // through the authority file that RunWith passes on.
    ScriptServer server(Update, {TestAuthority().GoodCertificate, TestAuthority().GoodKey});
    TempFolder work;
    const ProgramRun run =
        RunWith(work, server.Url("/upd/list.txt"), {{"https_proxy", proxy.Url()}});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(FileContent(work.Path("app.dll")), "content of /upd/app.dll");
    // The proxy saw a tunnel, the server the requests themselves, over TLS.
    EXPECT_NE(proxy.Log().find("CONNECT"), std::string::npos) << proxy.Log();
    ASSERT_EQ(server.Requests().size(), 3u);
    // Inside the tunnel the proxy relays encrypted bytes and cannot add its Via header, so its
    // name must be missing here, the reverse of the plain HTTP run.
    EXPECT_EQ(server.Requests()[0].Raw.find("tinyproxy"), std::string::npos);
}

TEST(ProxyRun, ProxyCredentials) {
    TinyProxy proxy("alice s3cret");
    ASSERT_TRUE(proxy.Listening);
    ScriptServer server(Update);
    {
        TempFolder work;
        const ProgramRun run =
            RunWith(work, server.Url("/upd/list.txt"), {{"http_proxy", proxy.Url("alice:s3cret")}});
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(FileContent(work.Path("app.dll")), "content of /upd/app.dll");
        // Sent to the proxy only: the server never sees them.
        for (const RecordedRequest& request : server.Requests()) {
            EXPECT_EQ(request.Raw.find("Proxy-Authorization"), std::string::npos);
        }
    }
    // The server still holds the first run's requests, so the refused run is measured by an
    // unchanged count and not by an empty list.
    const std::size_t before = server.Requests().size();
    TempFolder refused;
    const ProgramRun run =
        RunWith(refused, server.Url("/upd/list.txt"), {{"http_proxy", proxy.Url()}});
    EXPECT_EQ(run.ExitStatus, 0);
    // Not even a log file is left, which shows that the run ended at its check and not during the
    // installation.
    EXPECT_TRUE(SnapshotOf(refused.Root()).empty());
    EXPECT_EQ(server.Requests().size(), before);
}

TEST(ProxyRun, NoProxyAndUnusableSettingsGoStraight) {
    ScriptServer server(Update);
    // Nothing is listening on this port, so a run that ignored no_proxy would fail to connect; an
    // installed file proves that the proxy was passed over.
    const int deadPort = FreeLoopbackPort();
    {
        TempFolder work;
        const ProgramRun run =
            RunWith(work, server.Url("/upd/list.txt"),
                    {{"http_proxy", "http://127.0.0.1:" + std::to_string(deadPort)},
                     {"no_proxy", "localhost,127.0.0.1"}});
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(FileContent(work.Path("app.dll")), "content of /upd/app.dll");
    }
    TempFolder work;
    const ProgramRun run =
        RunWith(work, server.Url("/upd/list.txt"), {{"http_proxy", "socks5://127.0.0.1:1080"}});
    EXPECT_EQ(run.ExitStatus, 0);
    const std::string log = LogFileIn(work);
    ASSERT_FALSE(log.empty());
    const auto lines = ReadRtfLines(log);
    ASSERT_GE(lines.size(), 6u);
    // The notice stands at the index where an unsigned run without such a setting logs "connecting
    // to server".
    EXPECT_EQ(lines[5],
              "Proxy setting \"socks5://127.0.0.1:1080\" cannot be used; connecting without it.");
}

// squid with a Basic logon in front of nginx: the right credentials install the sample (a blank
// in a name), unsigned and signed; wrong ones end the run at the check and change nothing.
TEST(ProxyRun, SquidWithABasicLogon) {
    const SquidProxy squid;
    ASSERT_TRUE(squid.Listening()) << squid.ErrorLog();
    TempFolder server;
    WriteSampleUpdate(server.Root(), true);
    const WebServer nginx(WebServerKind::Nginx, server.Root());
    ASSERT_TRUE(nginx.Listening()) << nginx.ErrorLog();
    TempFolder programFolder;
    // The signed program is a copy in a folder of its own, with the key beside it. The built
    // binary is run from its own place for the unsigned round.
    const std::string signedProgram = ProgramWithKey(programFolder.Root(), CORVANE_BINARY);
    for (const bool signedRun : {false, true}) {
        SCOPED_TRACE(signedRun ? "signed" : "unsigned");
        // Each round gets a fresh folder, so the signed run cannot pass on files the unsigned one
        // left.
        TempFolder work;
        const ProgramRun run =
            RunWith(work, nginx.Url("/upd/list.txt"), {{"http_proxy", squid.Url("tester:s3cret")}},
                    signedRun ? signedProgram : std::string(CORVANE_BINARY));
        EXPECT_EQ(run.ExitStatus, 0);
        EXPECT_EQ(FileContent(work.Path("data/read me.txt")), "read me\n");
        EXPECT_EQ(FileContent(work.Path("last.txt")), "last\n");
        EXPECT_FALSE(LogFileIn(work).empty());
    }
    // Checked once after both rounds, so one matching entry from either is enough. It shows the
    // blank sent as %20 and the request booked to the logged-on user.
    EXPECT_NE(squid.AccessLog().find(" GET " + nginx.Url("/upd/data/read%20me.txt") + " tester "),
              std::string::npos)
        << squid.AccessLog();

    TempFolder refused;
    const ProgramRun run =
        RunWith(refused, nginx.Url("/upd/list.txt"), {{"http_proxy", squid.Url("tester:wrong")}});
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_TRUE(SnapshotOf(refused.Root()).empty());
    // The 407 in squid's log shows that the proxy turned the run away, so the empty folder is not
    // the result of a failure at nginx.
    EXPECT_NE(squid.AccessLog().find("TCP_DENIED/407"), std::string::npos);
}

} // namespace
