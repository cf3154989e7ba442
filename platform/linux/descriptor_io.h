#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading and writing through POSIX descriptors, retried on interruption.

// All of data, or false.
[[nodiscard]] bool WriteAll(int fd, std::string_view data);

// Everything from the current position of from to its end, appended to to.
[[nodiscard]] bool CopyContent(int from, int to);

// Everything from the current position to the end, or nullopt when reading fails or more than
// limit bytes are there.
[[nodiscard]] std::optional<std::string> ReadAtMost(int fd, std::size_t limit);
