#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes data as the whole content of the file name ('/' and '\' both separate folders) and
// returns the number of bytes written, or -1. The data goes to a temporary file in the same
// folder that then replaces the target in one rename, so a failure at any point leaves an
// installed file as it was. A missing folder, a name that is a folder, and an existing file
// without any write permission bit give -1. Never throws.
[[nodiscard]] std::int64_t SaveStringAsFile(const std::string& name, std::string_view data);
