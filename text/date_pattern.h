#pragma once

#include <string>
#include <string_view>

#include "platform/user_locale.h"

// Renders date with a short date pattern: d dd ddd dddd, M MM MMM MMMM, y yy, yyy yyyy ('m'
// and 'M' alike, a run of one letter is one field), '/' as the separator, quoted text without
// its quotes, anything else as itself.
[[nodiscard]] std::string RenderDatePattern(std::string_view pattern, std::string_view separator,
                                            const CivilDate& date, const DateNames& names);

// Japanese, Chinese and Korean patterns lose their era letters (g, G) unless the calendar is
// an era calendar.
[[nodiscard]] std::string RemoveEraLetters(std::string_view pattern);

// Replaces every character that cannot stand in a file name (/ \ : * ? " < > | and control
// bytes) with '-'.
[[nodiscard]] std::string FileNameSafe(std::string_view text);
