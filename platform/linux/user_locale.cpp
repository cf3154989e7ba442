// The user locale as Qt Core reads it from the environment (LC_ALL, LC_TIME, LANG).
#include "platform/user_locale.h"

#include <QDate>
#include <QLocale>

namespace {

// Looks at the language alone, so every territory and script of these three counts.
bool UsesEraCalendarLanguage(QLocale::Language language) {
    return language == QLocale::Japanese || language == QLocale::Chinese ||
           language == QLocale::Korean;
}

// Fills the name tables from index 0, Sunday for days and January for months. LocalToday numbers
// WeekDay the same way, so it can index the day tables directly; Month stays 1 to 12 and needs one
// taken off.
DateNames NamesOf(const QLocale& locale) {
    DateNames names;
    for (int day = 0; day < 7; ++day) {
        const int qtDay = day == 0 ? 7 : day; // Qt counts Monday as 1 and Sunday as 7
        names.ShortDays[static_cast<std::size_t>(day)] =
            locale.dayName(qtDay, QLocale::ShortFormat).toStdString();
        names.LongDays[static_cast<std::size_t>(day)] =
            locale.dayName(qtDay, QLocale::LongFormat).toStdString();
    }
    for (int month = 1; month <= 12; ++month) {
        names.ShortMonths[static_cast<std::size_t>(month - 1)] =
            locale.monthName(month, QLocale::ShortFormat).toStdString();
        names.LongMonths[static_cast<std::size_t>(month - 1)] =
            locale.monthName(month, QLocale::LongFormat).toStdString();
    }
    return names;
}

} // namespace

bool UserLocaleIsKorean() {
    return QLocale::system().language() == QLocale::Korean;
}

ShortDateFormat UserShortDateFormat() {
    const QLocale locale = QLocale::system();
    ShortDateFormat format;
    // Pattern, names and language all come from the one locale object, so they agree with each
    // other.
    format.Pattern = locale.dateFormat(QLocale::ShortFormat).toStdString();
    format.Names = NamesOf(locale);
    format.EraLettersDropped = UsesEraCalendarLanguage(locale.language());
    return format;
}

CivilDate LocalToday() {
    const QDate today = QDate::currentDate();
    CivilDate date;
    date.Year = today.year();
    date.Month = today.month();
    date.Day = today.day();
    // Qt's Sunday, 7, becomes 0, while Monday to Saturday keep 1 to 6.
    date.WeekDay = today.dayOfWeek() % 7;
    return date;
}
