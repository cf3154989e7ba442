#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Writes data as the whole content of path ('/' separates folders) and returns the number of
// bytes written, or -1. The data goes to a temporary file in the same folder that then
// replaces the target in one rename, so a failure at any point leaves an installed file as it
// was. A missing folder, a path that is a folder, and an existing file without any write
// permission bit give -1. Never throws.
[[nodiscard]] std::int64_t ReplaceFileWhole(const std::string& path, std::string_view data);
