/*
 * Reads HTTP dates as seconds since 1970, picks the header value of a reply that can serve as a
 * strong validator, and compares a validator sent earlier with a later reply's headers. Each date
 * form has a parser that checks the fixed layout and hands its fields to Moment. A field that
 * cannot be read travels as -1 until Moment turns it into nullopt. The comparisons are made on the
 * text itself, so a validator must be kept exactly as StrongValidatorOf returned it.
 */
#include "http/validator.h"

#include <array>

namespace {

// The order matters: MonthNumber takes the month from the position. Names must match in case too.
constexpr std::array<std::string_view, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> DayNames = {"Mon", "Tue", "Wed", "Thu",
                                                      "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> LongDayNames = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

template <std::size_t N>
bool IsOneOf(std::string_view text, const std::array<std::string_view, N>& names) {
    for (const std::string_view name : names) {
        if (text == name) {
            return true;
        }
    }
    return false;
}

// Digits only, exactly as many as text holds; -1 otherwise.
int DigitsValue(std::string_view text) {
    // No overflow check is needed because the callers pass at most four digits. Signs and blanks
    // give -1, as does empty text.
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return text.empty() ? -1 : value;
}

int MonthNumber(std::string_view text) {
    for (std::size_t i = 0; i < MonthNames.size(); ++i) {
        if (text == MonthNames[i]) {
            return static_cast<int>(i) + 1;
        }
    }
    return -1;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division rounds towards zero, so a negative year is first lowered by 399: year -1, reached
    // from January of year 0, must fall in era -1.
    const int era = (year >= 0 ? year : year - 399) / 400;
    const int yearOfEra = year - era * 400;
    // With March as month 0 this gives the days before the month: November is 8, (153 * 8 + 2) / 5
    // = 245, and the 6th is day 250.
    const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
    // For 6 Nov 1994: 4 * 146097 + 144155 - 719468 = 9075.
    return static_cast<std::int64_t>(era) * 146097 + dayOfEra - 719468;
}

bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1 to 12, as it indexes the table.
    return month == 2 && IsLeapYear(year) ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// "HH:MM:SS" as seconds into the day; -1 otherwise.
std::int64_t TimeOfDay(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
        return -1;
    }
    const int hour = DigitsValue(text.substr(0, 2));
    const int minute = DigitsValue(text.substr(3, 2));
    const int second = DigitsValue(text.substr(6, 2));
    // Second 60 is let through for leap seconds; 23:59:60 gives 86400, the same moment as the next
    // midnight.
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60) {
        return -1;
    }
    return hour * 3600 + minute * 60 + second;
}

std::optional<std::int64_t> Moment(int year, int month, int day, std::int64_t time) {
    // The month is tested before DaysInMonth uses it as an index. It needs no upper test, since
    // MonthNumber gives 12 at most.
    if (year < 0 || month < 1 || day < 1 || time < 0 || day > DaysInMonth(year, month)) {
        return std::nullopt;
    }
    return DaysFromCivil(year, month, day) * 86400 + time;
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::int64_t> FixedDate(std::string_view text) {
    // The length comes first, so the fixed positions after it exist. The day name must be a known
    // one but is not compared with the date.
    if (text.size() != 29 || !IsOneOf(text.substr(0, 3), DayNames) || text.substr(3, 2) != ", " ||
        text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text.substr(25) != " GMT") {
        return std::nullopt;
    }
    return Moment(DigitsValue(text.substr(12, 4)), MonthNumber(text.substr(8, 3)),
                  DigitsValue(text.substr(5, 2)), TimeOfDay(text.substr(17, 8)));
}

// "Sunday, 06-Nov-94 08:49:37 GMT": a two-digit year past 69 is of the 1900s.
std::optional<std::int64_t> Rfc850Date(std::string_view text) {
    const std::size_t comma = text.find(", ");
    if (comma == std::string_view::npos || !IsOneOf(text.substr(0, comma), LongDayNames)) {
        return std::nullopt;
    }
    text.remove_prefix(comma + 2);
    if (text.size() != 22 || text[2] != '-' || text[6] != '-' || text[9] != ' ' ||
        text.substr(18) != " GMT") {
        return std::nullopt;
    }
    const int shortYear = DigitsValue(text.substr(7, 2));
    // 94 becomes 1994, 70 becomes 1970 and 69 becomes 2069. An unreadable year stays -1; adding
    // 2000 would make it a valid 1999.
    const int year = shortYear < 0 ? -1 : shortYear + (shortYear >= 70 ? 1900 : 2000);
    return Moment(year, MonthNumber(text.substr(3, 3)), DigitsValue(text.substr(0, 2)),
                  TimeOfDay(text.substr(10, 8)));
}

// "Sun Nov  6 08:49:37 1994"
std::optional<std::int64_t> AsctimeDate(std::string_view text) {
    if (text.size() != 24 || !IsOneOf(text.substr(0, 3), DayNames) || text[3] != ' ' ||
        text[7] != ' ' || text[10] != ' ' || text[19] != ' ') {
        return std::nullopt;
    }
    // A day below 10 may be padded with a blank, which DigitsValue would refuse, so only its digit
    // is passed on.
    const std::string_view day = text[8] == ' ' ? text.substr(9, 1) : text.substr(8, 2);
    return Moment(DigitsValue(text.substr(20, 4)), MonthNumber(text.substr(4, 3)), DigitsValue(day),
                  TimeOfDay(text.substr(11, 8)));
}

// An entity-tag opens with a quote and a date with a day name, so the first byte tells the kind.
// Empty text counts as a date here, so callers test for it themselves.
const char* HeaderOfKind(std::string_view validator) {
    return !validator.empty() && validator.front() == '"' ? "ETag" : "Last-Modified";
}

} // namespace

std::optional<std::int64_t> ParseHttpDate(std::string_view text) {
    if (auto fixed = FixedDate(text)) {
        return fixed;
    }
    if (auto old = Rfc850Date(text)) {
        return old;
    }
    return AsctimeDate(text);
}

bool IsStrongEntityTag(std::string_view text) {
    // The size test keeps a lone quote from serving as both ends. A weak tag, W/"x", fails on its
    // first byte.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return false;
    }
    for (const char c : text.substr(1, text.size() - 2)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == '"' || byte == 0x7f) {
            return false;
        }
    }
    return true;
}

std::string StrongValidatorOf(const ReplyHead& head) {
    if (const std::optional<std::string> etag = head.Header("ETag")) {
        // A weak or malformed ETag does not end the search; the date may still serve.
        if (IsStrongEntityTag(*etag)) {
            return *etag;
        }
    }
    const std::optional<std::string> modified = head.Header("Last-Modified");
    const std::optional<std::string> date = head.Header("Date");
    if (!modified || !date) {
        return {};
    }
    const std::optional<std::int64_t> modifiedAt = ParseHttpDate(*modified);
    const std::optional<std::int64_t> dated = ParseHttpDate(*date);
    // A Date 60 seconds after Last-Modified is enough, 59 is not; a Date before it gives a
    // negative difference and fails too.
    if (!modifiedAt || !dated || *dated - *modifiedAt < StrongDateMarginSeconds) {
        return {};
    }
    return *modified;
}

bool CarriesValidator(const ReplyHead& head, std::string_view sent) {
    // A missing header compares unequal. The same moment written in another date form does not
    // match either.
    return !sent.empty() && head.Header(HeaderOfKind(sent)) == sent;
}

// Not the opposite of CarriesValidator: when the header is missing or sent is empty, both are
// false.
bool CarriesOtherValidator(const ReplyHead& head, std::string_view sent) {
    const std::optional<std::string> theirs = head.Header(HeaderOfKind(sent));
    return !sent.empty() && theirs && *theirs != sent;
}
