#pragma once

#include <array>
#include <string>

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

// The user's short date format, as the system reports it.
struct ShortDateFormat {
    std::string Pattern; // d, M, y letters, '/' for the separator, quoted text
    DateNames Names;
    // Japanese, Chinese and Korean patterns lose their era letters outside an era calendar.
    bool EraLettersDropped = false;
};

// True when the primary language of the user's locale is Korean, whatever the region.
[[nodiscard]] bool UserLocaleIsKorean();

[[nodiscard]] ShortDateFormat UserShortDateFormat();

[[nodiscard]] CivilDate LocalToday();
