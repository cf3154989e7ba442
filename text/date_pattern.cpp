/*
 * Renders a short date pattern in one pass from left to right, turning each run of date letters
 * into a number or a name from the caller's tables. Two filters stand on either side of that pass:
 * one takes era letters out of the pattern beforehand, the other makes the rendered text fit for a
 * file name afterwards. The order matters, since dropping g after rendering would also take it out
 * of a name such as August.
 */
#include "text/date_pattern.h"

#include <cstdio>

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The width is a minimum with zero padding: 7 gives "7" at width 1 and "07" at width 2, while 12
// is never cut.
std::string Digits(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

std::string RenderField(char letter, std::size_t run, const CivilDate& date,
                        const DateNames& names) {
    switch (letter) {
    case 'd':
        if (run == 1)
            return Digits(date.Day, 1);
        if (run == 2)
            return Digits(date.Day, 2);
        if (run == 3)
            return names.ShortDays[static_cast<std::size_t>(date.WeekDay % 7)];
        return names.LongDays[static_cast<std::size_t>(date.WeekDay % 7)];
    case 'm':
        if (run == 1)
            return Digits(date.Month, 1);
        if (run == 2)
            return Digits(date.Month, 2);
        if (run == 3)
            return names.ShortMonths[static_cast<std::size_t>((date.Month - 1) % 12)];
        // Months count from 1 and the table from 0, so December (12) reads entry 11.
        return names.LongMonths[static_cast<std::size_t>((date.Month - 1) % 12)];
    case 'y':
        // One or two letters give the year within its century in two digits, so 2005 becomes "05".
        if (run <= 2)
            return Digits(date.Year % 100, 2);
        return Digits(date.Year, 4);
    default:
        return {};
    }
}

} // namespace

std::string RenderDatePattern(std::string_view pattern, std::string_view separator,
                              const CivilDate& date, const DateNames& names) {
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            const std::size_t close = pattern.find(c, i + 1);
            // A quote that is never closed runs to the end of the pattern; i then passes the end
            // and the loop stops.
            const std::size_t end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (c == '/') {
            // Only the first byte of separator is used, and an empty separator makes the slash
            // vanish.
            out.append(separator.substr(0, 1));
            ++i;
            continue;
        }
        const char letter = LowerAscii(c);
        if (letter == 'd' || letter == 'm' || letter == 'y') {
            std::size_t run = 1;
            while (i + run < pattern.size() && LowerAscii(pattern[i + run]) == letter) {
                ++run;
            }
            out += RenderField(letter, run, date, names);
            i += run;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

std::string RemoveEraLetters(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        if (c != 'g' && c != 'G') {
            out += c;
        }
    }
    return out;
}

std::string FileNameSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Compared as unsigned, the bytes of a UTF-8 character (128 and up) are not mistaken for
        // control bytes and stay as they are.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 ||
            std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
            c = '-';
        }
    }
    return out;
}
