#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 with '+' and '/', padded: proxy credentials, logon tokens and PEM keys travel in it.
[[nodiscard]] std::string Base64(std::string_view bytes);
// nullopt for anything but whole, padded groups of the alphabet with unused bits zero.
[[nodiscard]] std::optional<std::string> FromBase64(std::string_view text);
