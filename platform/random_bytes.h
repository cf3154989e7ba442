#pragma once

#include <cstddef>
#include <optional>
#include <string>

// count bytes from the system's random source (what keys are made from); nullopt when it
// cannot give them.
[[nodiscard]] std::optional<std::string> SystemRandomBytes(std::size_t count);
