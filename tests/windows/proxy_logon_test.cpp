// The system's logon for a proxy, under Wine (whose NTLM runs through Samba's ntlm_auth).
#include <gtest/gtest.h>

#include "platform/proxy_logon.h"

namespace {

TEST(ProxyLogonWindows, OnlyTheLogonSchemesInTheirOrder) {
    EXPECT_EQ(StartProxyLogon("Basic", "proxy.example"), nullptr);
    EXPECT_EQ(StartProxyLogon("Kerberos", "proxy.example"), nullptr);

    const std::unique_ptr<ProxyLogon> outOfOrder = StartProxyLogon("NTLM", "proxy.example");
    ASSERT_NE(outOfOrder, nullptr);
    EXPECT_FALSE(outOfOrder->Answer("a challenge before the first token"));

    const std::unique_ptr<ProxyLogon> logon = StartProxyLogon("NTLM", "proxy.example");
    ASSERT_NE(logon, nullptr);
    const std::optional<std::string> first = logon->Answer({});
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->starts_with(std::string("NTLMSSP\0\1\0\0\0", 12)));
    EXPECT_FALSE(logon->Answer({})); // a later round needs the proxy's challenge
    // Not a challenge at all: refused, never answered.
    EXPECT_FALSE(logon->Answer("not an NTLM message"));
}

} // namespace
