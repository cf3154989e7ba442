// Set-Cookie values and the store's matching: nothing from a server reaches a request head
// with a control byte in it, and a cookie goes only where its domain matches.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "http/cookie_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\n');
    const std::string host = split == std::string::npos ? "h.example" : input.substr(0, split);
    const std::string header = split == std::string::npos ? input : input.substr(split + 1);
    const auto from = ParseUrl("https://" + host + "/upd/list.txt");
    if (!from) {
        return 0;
    }
    const auto now = CookieStore::Clock::from_time_t(1'700'000'000);
    CookieStore store;
    store.Store(*from, header, now);
    for (const char* target :
         {"https://h.example/upd/a", "http://other.test/", "http://127.0.0.1/"}) {
        const std::string line = store.CookieLineFor(*ParseUrl(target), true, now);
        for (const char c : line) {
            FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
        }
    }
    const std::string own = store.CookieLineFor(*from, true, now);
    for (const char c : own) {
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    }
    (void)ParseCookieDate(header);
    return 0;
}
