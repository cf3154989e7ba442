#pragma once

#include <string>
#include <vector>

// One RTF document holding lines (UTF-8) as paragraphs in Tahoma with the Korean character
// set. Characters outside ASCII become \uN escapes.
[[nodiscard]] std::string RtfDocument(const std::vector<std::string>& lines);
