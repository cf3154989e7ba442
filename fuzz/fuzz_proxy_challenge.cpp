// Proxy-Authenticate values from a proxy: every challenge found is a scheme token, decoding a
// token gives back what encodes to it, and the schemes offered are only the two answered.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "encoding/base64.h"
#include "http/auth_challenge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> values;
    std::size_t start = 0;
    for (std::size_t end; (end = input.find('\n', start)) != std::string::npos; start = end + 1) {
        values.push_back(input.substr(start, end - start));
    }
    values.push_back(input.substr(start));

    const std::vector<AuthChallenge> challenges = ParseChallenges(values);
    for (const AuthChallenge& challenge : challenges) {
        FUZZ_CHECK(!challenge.Scheme.empty());
        FUZZ_CHECK(challenge.Scheme.find_first_of(" ,\"=") == std::string::npos);
    }
    for (const std::string& scheme : LogonSchemesOffered(challenges)) {
        FUZZ_CHECK(scheme == "Negotiate" || scheme == "NTLM");
        if (const auto token = LogonToken(challenges, scheme)) {
            FUZZ_CHECK(FromBase64(Base64(*token)) == *token);
        }
    }
    if (const auto decoded = FromBase64(input)) {
        FUZZ_CHECK(Base64(*decoded) == input);
    }
    return 0;
}
