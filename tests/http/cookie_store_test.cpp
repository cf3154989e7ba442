#include <gtest/gtest.h>

#include "http/cookie_store.h"

namespace {

using namespace std::chrono_literals;

const CookieStore::Clock::time_point Now = CookieStore::Clock::from_time_t(1'700'000'000);

Url At(const char* text) {
    return *ParseUrl(text);
}

TEST(CookieStore, SentWhereDomainAndPathMatch) {
    CookieStore store;
    store.Store(At("http://h.example/upd/list.txt"), "sid=abc", Now);
    store.Store(At("http://h.example/upd/list.txt"), "area=upd; Path=/upd", Now);
    store.Store(At("http://h.example/upd/list.txt"), "wide=1; Domain=.example", Now);
    store.Store(At("http://h.example/upd/list.txt"), "empty=", Now);
    store.Store(At("http://h.example/upd/list.txt"), "safe=1; Secure", Now);

    EXPECT_EQ(store.CookieLineFor(At("http://h.example/upd/a.dll"), false, Now),
              "sid=abc; area=upd; wide=1");
    EXPECT_EQ(store.CookieLineFor(At("http://H.EXAMPLE/other"), false, Now), "sid=abc; wide=1");
    EXPECT_EQ(store.CookieLineFor(At("http://x.example/upd/a"), false, Now), "wide=1");
    EXPECT_EQ(store.CookieLineFor(At("http://elsewhere/upd/a"), false, Now), "");
    EXPECT_EQ(store.CookieLineFor(At("https://h.example/"), true, Now), "sid=abc; wide=1; safe=1");
}

TEST(CookieStore, ForeignDomainIsDropped) {
    CookieStore store;
    store.Store(At("http://h.example/"), "x=1; Domain=evil.test", Now);
    store.Store(At("http://h.example/"), "y=1; Domain=ample", Now);
    EXPECT_TRUE(store.Cookies().empty());
}

TEST(CookieStore, ExpiryAndReplacement) {
    CookieStore store;
    const Url url = At("http://h/");
    store.Store(url, "a=1; Max-Age=60", Now);
    store.Store(url, "b=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", Now);
    store.Store(url, "c=1; expires=Wednesday, 01-Jan-2celebrate", Now);
    store.Store(url, "c=2", Now);
    EXPECT_EQ(store.CookieLineFor(url, false, Now), "a=1; c=2");
    EXPECT_EQ(store.CookieLineFor(url, false, Now + 61s), "c=2");
    store.Store(url, "c=3; Max-Age=0", Now);
    EXPECT_EQ(store.CookieLineFor(url, false, Now), "");
}

TEST(CookieStore, DateForms) {
    const auto expected = CookieStore::Clock::from_time_t(784111777);
    EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseCookieDate("Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_FALSE(ParseCookieDate("tomorrow"));
}

} // namespace
