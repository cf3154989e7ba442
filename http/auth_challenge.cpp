/*
 * Turns Proxy-Authenticate values into a list of challenges and looks up in it what a logon needs.
 * ParseChallenges cuts each value at its unquoted commas, then decides for each item whether it
 * opens a challenge or extends the one before. LogonSchemesOffered and LogonToken search that list
 * without regard to case. No state is kept between calls.
 */
#include "http/auth_challenge.h"

#include "encoding/ascii.h"
#include "encoding/base64.h"

namespace {

// The value cut at commas outside quoted strings.
std::vector<std::string_view> CommaItems(std::string_view value) {
    std::vector<std::string_view> items;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Inside quotes a backslash takes the next character with it, so an escaped quote does not
        // end the string.
        if (quoted && value[i] == '\\') {
            ++i;
        } else if (value[i] == '"') {
            quoted = !quoted;
        } else if (value[i] == ',' && !quoted) {
            items.push_back(value.substr(start, i - start));
            start = i + 1;
        }
    }
    // The last item has no comma after it; an empty value gives one empty item, which
    // ParseChallenges drops.
    items.push_back(value.substr(start));
    return items;
}

// '=' is not among these, which is how a parameter is told from a scheme.
bool IsTokenChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

} // namespace

std::vector<AuthChallenge> ParseChallenges(const std::vector<std::string>& values) {
    std::vector<AuthChallenge> challenges;
    for (const std::string& value : values) {
        for (std::string_view item : CommaItems(value)) {
            item = TrimBlanks(item);
            std::size_t end = 0;
            while (end < item.size() && IsTokenChar(item[end])) {
                ++end;
            }
            // In Basic realm="a, b", charset="x" the first item's token stops at a space and opens
            // a challenge; the second stops at '=' and is added to its Rest.
            const bool startsChallenge = end > 0 && (end == item.size() || item[end] == ' ');
            if (startsChallenge) {
                challenges.push_back(
                    {std::string(item.substr(0, end)), std::string(TrimBlanks(item.substr(end)))});
            } else if (!item.empty() && !challenges.empty()) {
                // A further parameter of the challenge before.
                challenges.back().Rest += ", " + std::string(item);
            }
        }
    }
    return challenges;
}

std::vector<std::string> LogonSchemesOffered(const std::vector<AuthChallenge>& challenges) {
    std::vector<std::string> offered;
    // Looping over the schemes first fixes the order whatever the proxy's own, and the break lists
    // a repeated scheme once.
    for (const char* scheme : {"Negotiate", "NTLM"}) {
        for (const AuthChallenge& challenge : challenges) {
            if (ToLowerAscii(challenge.Scheme) == ToLowerAscii(scheme)) {
                offered.emplace_back(scheme);
                break;
            }
        }
    }
    return offered;
}

std::optional<std::string> LogonToken(const std::vector<AuthChallenge>& challenges,
                                      const std::string& scheme) {
    for (const AuthChallenge& challenge : challenges) {
        if (ToLowerAscii(challenge.Scheme) == ToLowerAscii(scheme)) {
            // The first match decides, even if its token fails to decode; later challenges of that
            // scheme are not tried.
            return FromBase64(challenge.Rest);
        }
    }
    return std::nullopt;
}
