#pragma once

#include <string>

// Stops every running process whose image file name equals name (ASCII letters compared
// without case, equal lengths), except this process. Each match is killed; a failed attempt
// is retried after 100 ms, at most 11 attempts. Reports nothing and never throws.
void KillProcessByName(const std::string& name);

// The image-name comparison: a..z upper-cased on both sides, every other byte as it is.
[[nodiscard]] bool ImageNamesEqual(const std::string& a, const std::string& b);
