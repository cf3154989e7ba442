#pragma once

#include <string_view>

// Writing through POSIX descriptors, retried on interruption.

// All of data, or false.
[[nodiscard]] bool WriteAll(int fd, std::string_view data);

// Everything from the current position of from to its end, appended to to.
[[nodiscard]] bool CopyContent(int from, int to);
