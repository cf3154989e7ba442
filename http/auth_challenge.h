#pragma once

#include <optional>
#include <string>
#include <vector>

// One challenge of a Proxy-Authenticate header: its scheme, and what follows it (a token, or
// parameters) as written.
struct AuthChallenge {
    std::string Scheme;
    std::string Rest;
};

// Every challenge in the header values, in order; a value may hold several, separated by
// commas that are not inside a quoted string.
[[nodiscard]] std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& values);

// The logon schemes offered, in the order to try them: "Negotiate" before "NTLM" (matched
// without case).
[[nodiscard]] std::vector<std::string>
LogonSchemesOffered(const std::vector<AuthChallenge>& challenges);

// The decoded token of scheme's challenge: empty when it comes bare, nullopt when scheme is
// not offered or its token is not base64.
[[nodiscard]] std::optional<std::string> LogonToken(const std::vector<AuthChallenge>& challenges,
                                                    const std::string& scheme);
