#pragma once

#include <algorithm>
#include <string>
#include <string_view>

// Paths as text, '/' between folders, split without asking the file system.

// Windows takes '\' between folders as well.
#ifdef _WIN32
inline constexpr std::string_view PathSeparators = "/\\";
#else
inline constexpr std::string_view PathSeparators = "/";
#endif

// Both separators as '/'.
[[nodiscard]] inline std::string WithSlashes(std::string_view path) {
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    return slashed;
}

// The last component: everything after the last separator.
[[nodiscard]] inline std::string NameOfPath(std::string_view path) {
    const std::size_t slash = path.find_last_of(PathSeparators);
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder part, "." when there is none and the separator for a name in the root.
[[nodiscard]] inline std::string FolderOfPath(std::string_view path) {
    const std::size_t slash = path.find_last_of(PathSeparators);
    if (slash == std::string_view::npos) {
        return ".";
    }
    return std::string(path.substr(0, slash == 0 ? 1 : slash));
}
