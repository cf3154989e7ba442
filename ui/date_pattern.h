#pragma once

#include <array>
#include <string>
#include <string_view>

struct CivilDate {
    int Year = 1970;
    int Month = 1; // 1..12
    int Day = 1;
    int WeekDay = 0; // 0 = Sunday
};

struct DateNames {
    std::array<std::string, 7> ShortDays; // Sunday first
    std::array<std::string, 7> LongDays;
    std::array<std::string, 12> ShortMonths;
    std::array<std::string, 12> LongMonths;
};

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
