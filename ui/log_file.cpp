/*
 * Names the activity log after today's date in the system locale's short format and writes it as
 * RTF. LogFileName gathers the pattern, date and names from Qt, and LogFileNameFor turns them into
 * a name without a directory. SaveLog takes that name and the lines, and throws LogFileError when
 * the file cannot be opened or written.
 */
#include "ui/log_file.h"

#include <QDate>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "ui/rtf_writer.h"

namespace {

// The locale's separator is the first character of the pattern that is neither a letter nor
// quoted text; "/" when there is none.
std::string SeparatorOf(const std::string& pattern) {
    // "yyyy-MM-dd" gives "-", since the four letters before it are passed over.
    for (const char c : pattern) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && c != '\'' && c != '"' && c != ' ') {
            return std::string(1, c);
        }
    }
    return "/";
}

bool UsesEraCalendarLanguage(QLocale::Language language) {
    return language == QLocale::Japanese || language == QLocale::Chinese ||
           language == QLocale::Korean;
}

// Fills the arrays in the order CivilDate counts: days from Sunday at 0, months from January at 0,
// so month 3 is found at index 2.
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

std::string LogFileNameFor(const std::string& shortDatePattern, const CivilDate& date,
                           const DateNames& names, bool eraLettersDropped) {
    // With an empty pattern, 5 March 2024 renders as 3/5/24, and FileNameSafe makes the name
    // updated_3-5-24.log.
    const std::string pattern = shortDatePattern.empty() ? "m/d/yy" : shortDatePattern;
    const std::string usable = eraLettersDropped ? RemoveEraLetters(pattern) : pattern;
    const std::string rendered = RenderDatePattern(usable, SeparatorOf(pattern), date, names);
    return "updated_" + FileNameSafe(rendered) + ".log";
}

std::string LogFileName() {
    const QLocale locale = QLocale::system();
    const QDate today = QDate::currentDate();
    CivilDate date;
    date.Year = today.year();
    date.Month = today.month();
    date.Day = today.day();
    // Qt's Sunday, 7, becomes 0; Monday to Saturday keep 1 to 6.
    date.WeekDay = today.dayOfWeek() % 7;
    return LogFileNameFor(locale.dateFormat(QLocale::ShortFormat).toStdString(), date,
                          NamesOf(locale), UsesEraCalendarLanguage(locale.language()));
}

void SaveLog(const std::string& name, const std::vector<std::string>& lines) {
    const std::string document = RtfDocument(lines);
    // Binary mode keeps the line ends just as RtfDocument made them, and trunc replaces an earlier
    // log of the same name.
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file) {
        throw LogFileError("Cannot create file \"" + name + "\". " + std::strerror(errno));
    }
    file.write(document.data(), static_cast<std::streamsize>(document.size()));
    // Closing flushes what is still buffered, so a full disk may show only now; the check must
    // come after it.
    file.close();
    if (!file) {
        throw LogFileError("Cannot write file \"" + name + "\". " + std::strerror(errno));
    }
}
