/*
 * Checks which cookies a CookieStore accepts and sends back. Store takes a Set-Cookie value with
 * the address it came from, and CookieLineFor builds the Cookie value for a request, in the order
 * the cookies were stored. The time is an argument of both, so expiry is tested without waiting.
 * The bool passed to CookieLineFor goes with the address: true for https, false for http.
 */
#include <gtest/gtest.h>

#include "http/cookie_store.h"

namespace {

using namespace std::chrono_literals;

// A fixed reading, so that results do not depend on when the tests run.
const CookieStore::Clock::time_point Now = CookieStore::Clock::from_time_t(1'700'000'000);

// Dereferences the result unchecked, so the text must be an address that ParseUrl accepts.
Url At(const char* text) {
    return *ParseUrl(text);
}

TEST(CookieStore, SentWhereDomainAndPathMatch) {
    CookieStore store;
    store.Store(At("http://h.example/upd/list.txt"), "sid=abc", Now);
    store.Store(At("http://h.example/upd/list.txt"), "area=upd; Path=/upd", Now);
    store.Store(At("http://h.example/upd/list.txt"), "wide=1; Domain=.example", Now);
    store.Store(At("http://h.example/upd/list.txt"), "empty=", Now);
    store.Store(At("https://h.example/upd/list.txt"), "safe=1; Secure", Now);

    // sid names no Path and goes to the whole host, not just to /upd where it was set. It names no
    // Domain either, so x.example gets wide alone. A cookie with an empty value is not sent, and
    // safe waits for https.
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
    // "ample" is a text suffix of h.example but does not start at a dot, so comparing the ends
    // alone would wrongly accept it.
    store.Store(At("http://h.example/"), "y=1; Domain=ample", Now);
    EXPECT_TRUE(store.Cookies().empty());
}

TEST(CookieStore, ExpiryAndReplacement) {
    CookieStore store;
    const Url url = At("http://h/");
    store.Store(url, "a=1; Max-Age=60", Now);
    store.Store(url, "b=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT", Now);
    store.Store(url, "c=1; expires=Wednesday, 01-Jan-2celebrate", Now);
    // Same name, domain and path: this replaces c=1 instead of adding a second c.
    store.Store(url, "c=2", Now);
    EXPECT_EQ(store.CookieLineFor(url, false, Now), "a=1; c=2");
    EXPECT_EQ(store.CookieLineFor(url, false, Now + 61s), "c=2");
    store.Store(url, "c=3; Max-Age=0", Now);
    // The time is Now again, at which a would still have been valid. It is gone because the query
    // at Now + 61s removed it from the store and did not merely skip it.
    EXPECT_EQ(store.CookieLineFor(url, false, Now), "");
}

// Three spellings of one moment: the two-digit year 94 is read as 1994, and the third form pads a
// one-digit day with a second blank.
TEST(CookieStore, DateForms) {
    const auto expected = CookieStore::Clock::from_time_t(784111777);
    EXPECT_EQ(ParseCookieDate("Sun, 06 Nov 1994 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseCookieDate("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
    EXPECT_EQ(ParseCookieDate("Sun Nov  6 08:49:37 1994"), expected);
    EXPECT_FALSE(ParseCookieDate("tomorrow"));
}

TEST(CookieStore, NothingFromTheServerReachesTheHeadUnchecked) {
    CookieStore store;
    const Url http = At("http://h.example/upd/list.txt");
    // The length 7 is given because the constructor would otherwise stop at the zero byte and test
    // a harmless "nul=a".
    for (const std::string& cookie : {std::string("cr=a\rb"), std::string("nul=a\0b", 7),
                                      std::string("lf=a\nX-Injected: 1"), std::string("t\x01=1")}) {
        store.Store(http, cookie, Now);
    }
    store.Store(http, "plain=1; Secure", Now); // Secure over http: anyone could have set it
    EXPECT_TRUE(store.Cookies().empty());
}

TEST(CookieStore, AddressesAndPathsMatchOnlyWhatTheyShould) {
    CookieStore store;
    store.Store(At("http://127.0.0.1/upd/x"), "ip=1; Domain=0.1", Now);
    store.Store(At("http://127.0.0.1/upd/x"), "self=1; Domain=127.0.0.1", Now);
    store.Store(At("http://h.example/"), "p=1; Path=/up", Now);
    EXPECT_EQ(store.CookieLineFor(At("http://127.5.0.1/upd/x"), false, Now), "");
    EXPECT_EQ(store.CookieLineFor(At("http://127.0.0.1/upd/x"), false, Now), "self=1");
    EXPECT_EQ(store.CookieLineFor(At("http://h.example/upd/x"), false, Now), "");
    EXPECT_EQ(store.CookieLineFor(At("http://h.example/up"), false, Now), "p=1");
    EXPECT_EQ(store.CookieLineFor(At("http://h.example/up/x"), false, Now), "p=1");
}

// Where the clock counts nanoseconds in 64 bits, it ends about 292 years after its epoch, so these
// expiries do not fit. They have to stop at the largest time; wrapping round would put them in the
// past and drop the cookies.
TEST(CookieStore, FarExpiryKeepsTheCookieForTheRun) {
    CookieStore store;
    const Url url = At("http://h/");
    store.Store(url, "year=1; Expires=Fri, 31 Dec 9999 23:59:59 GMT", Now);
    store.Store(url, "age=1; Max-Age=9999999999", Now);
    store.Store(url, "huge=1; Max-Age=999999999999999999", Now);
    EXPECT_EQ(store.CookieLineFor(url, false, Now + 24h), "year=1; age=1; huge=1");
    EXPECT_EQ(ParseCookieDate("Fri, 31 Dec 99999 23:59:59 GMT"),
              CookieStore::Clock::time_point::max());
}

} // namespace
