/*
 * Reads the user's Windows locale settings and the local clock into the program's own date types.
 * Two small readers turn a failed locale query into an empty text or 0, so callers get no error to
 * handle.
 */
#include "platform/user_locale.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace {

// A text of the user's default locale, as UTF-8; empty when it cannot be read.
std::string LocaleText(LCTYPE type) {
    wchar_t buffer[128] = {};
    const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buffer, 128);
    // The length counts the closing NUL: 1 is an empty text, 0 a failed call, as when the text
    // needs more than 128 units.
    if (length <= 1) {
        return {};
    }
    return CodePageFromWide(std::wstring_view(buffer, static_cast<std::size_t>(length - 1)),
                            CP_UTF8);
}

int LocaleNumber(LCTYPE type) {
    DWORD value = 0;
    // The number is written as a DWORD over the text buffer, whose size is still given in wchar_t:
    // 4 / 2 = 2.
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type | LOCALE_RETURN_NUMBER,
                        reinterpret_cast<LPWSTR>(&value), sizeof value / sizeof(wchar_t)) == 0) {
        return 0;
    }
    return static_cast<int>(value);
}

LANGID PrimaryLanguage() {
    return PRIMARYLANGID(LANGIDFROMLCID(GetUserDefaultLCID()));
}

} // namespace

bool UserLocaleIsKorean() {
    return PrimaryLanguage() == LANG_KOREAN;
}

ShortDateFormat UserShortDateFormat() {
    ShortDateFormat format;
    format.Pattern = LocaleText(LOCALE_SSHORTDATE);
    // The locale lists days from Monday; the names here start on Sunday.
    for (int day = 0; day < 7; ++day) {
        // Sunday, 0, becomes 6, the seventh name; Monday, 1, becomes 0, the first.
        const int fromMonday = (day + 6) % 7;
        format.Names.ShortDays[static_cast<std::size_t>(day)] =
            LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVDAYNAME1 + fromMonday));
        format.Names.LongDays[static_cast<std::size_t>(day)] =
            LocaleText(static_cast<LCTYPE>(LOCALE_SDAYNAME1 + fromMonday));
    }
    for (int month = 0; month < 12; ++month) {
        format.Names.ShortMonths[static_cast<std::size_t>(month)] =
            LocaleText(static_cast<LCTYPE>(LOCALE_SABBREVMONTHNAME1 + month));
        format.Names.LongMonths[static_cast<std::size_t>(month)] =
            LocaleText(static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + month));
    }
    // Era letters only mean something with an era calendar (Japanese, Taiwan, Korean).
    const LANGID language = PrimaryLanguage();
    const int calendar = LocaleNumber(LOCALE_ICALENDARTYPE);
    const bool eraCalendar =
        calendar == CAL_JAPAN || calendar == CAL_TAIWAN || calendar == CAL_KOREA;
    // Japanese with a Gregorian calendar gives true, with CAL_JAPAN false. An unreadable calendar
    // is 0 and counts as no era calendar.
    format.EraLettersDropped =
        (language == LANG_JAPANESE || language == LANG_CHINESE || language == LANG_KOREAN) &&
        !eraCalendar;
    return format;
}

CivilDate LocalToday() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CivilDate date;
    date.Year = now.wYear;
    date.Month = now.wMonth;
    date.Day = now.wDay;
    // Windows counts from Sunday as 0, as the day names above do.
    date.WeekDay = now.wDayOfWeek;
    return date;
}
