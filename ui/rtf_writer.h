#pragma once

#include <string>
#include <vector>

// One RTF document holding lines (UTF-8) as paragraphs in Tahoma with the Korean character
// set. Characters outside ASCII become \uN escapes, each followed by its code page 949 bytes
// for readers without Unicode (a '?' where 949 has no such character).
[[nodiscard]] std::string RtfDocument(const std::vector<std::string>& lines);
