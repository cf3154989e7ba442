#pragma once

#include <string>

// Stops every running process whose image file name equals name (ASCII letters compared
// without case, equal lengths) and whose program file is the very file about to be replaced
// (file, compared by identity), except this process. A program elsewhere that shares the
// name is left alone. A failed attempt is retried after 100 ms, at most 11 attempts; a process
// that is gone is not retried. Reports nothing and never throws.
void KillProcessByName(const std::string& name, const std::string& file);

// The image-name comparison: a..z upper-cased on both sides, every other byte as it is.
[[nodiscard]] bool ImageNamesEqual(const std::string& a, const std::string& b);
