#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The name Windows' headers give a code that a TLS handshake or a certificate check returns
// (SEC_E_UNTRUSTED_ROOT, CERT_E_EXPIRED, ...), for a failure the system has no text for (Wine
// has none for most of them); nullopt for a code outside that table.
[[nodiscard]] std::optional<std::string_view> NameOfWindowsCode(std::uint32_t code);
