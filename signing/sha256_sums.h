#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/crypto.h"

// The file SHA256SUMS as `sha256sum` writes it: per line 64 hex digits, a blank, a blank or
// '*', and a path with '/' between folders; a line that starts with '\' has its path escaped
// ("\\\\" for '\', "\\n" for a line break, "\\r" for a carriage return).
class Sha256Sums {
public:
    // nullopt for any malformed line, or two lines for one path ('\' and '/' counting as the
    // same separator).
    [[nodiscard]] static std::optional<Sha256Sums> Parse(std::string_view text);

    // The digest for path ('\' and '/' the same), or nullptr when it has no line.
    [[nodiscard]] const Sha256Digest* Find(std::string_view path) const;

private:
    std::map<std::string, Sha256Digest> Digests; // by path with '/' only
};
