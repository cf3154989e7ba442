#pragma once

#include <ctime>
#include <string>

// Today's local date, rendered here independently of the program's own date code.
struct Today {
    int Year;
    int Month;
    int Day;

    static Today Now() {
        const std::time_t now = std::time(nullptr);
        std::tm parts{};
        localtime_r(&now, &parts);
        return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
    }
    [[nodiscard]] static std::string TwoDigits(int value) {
        return (value < 10 ? "0" : "") + std::to_string(value);
    }
};
