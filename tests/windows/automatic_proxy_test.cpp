// An automatic proxy setting whose script never comes holds a request no longer than its
// bound: WinHTTP's own limits for the script's download and the detection are far longer.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/system_proxy.h"
#include "tools/script_server.h"

namespace {

ScriptedReply NeverAnswers(const RecordedRequest& /*request*/) {
    ScriptedReply reply;
    reply.Silent = true;
    return reply;
}

TEST(AutomaticProxyWindows, AScriptThatNeverComesIsGivenUpInTime) {
    ScriptServer silent(NeverAnswers);
    SystemProxySetting setting;
    setting.Automatic = true;
    setting.AutoConfigUrl = silent.Url("/proxy.pac");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ResolveAutomaticProxy(setting, "http://updates.example/list.txt", 1000),
              std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Generous: the bound is 1 s, WinHTTP alone waits 30 s and more for a silent server.
    EXPECT_LT(waited, std::chrono::seconds(15));
}

} // namespace
