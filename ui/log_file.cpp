#include "ui/log_file.h"

#include <QDate>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "ui/rtf_writer.h"

namespace {

// The locale's separator is the first character of the pattern that is neither a letter nor
// quoted text; "/" when there is none.
std::string SeparatorOf(const std::string& pattern) {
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
    date.WeekDay = today.dayOfWeek() % 7;
    return LogFileNameFor(locale.dateFormat(QLocale::ShortFormat).toStdString(), date,
                          NamesOf(locale), UsesEraCalendarLanguage(locale.language()));
}

void SaveLog(const std::string& name, const std::vector<std::string>& lines) {
    const std::string document = RtfDocument(lines);
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw LogFileError("Cannot create file \"" + name + "\". " + std::strerror(errno));
    }
    std::size_t written = 0;
    while (written < document.size()) {
        const ssize_t step = write(fd, document.data() + written, document.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            const int cause = errno;
            close(fd);
            throw LogFileError("Cannot write file \"" + name + "\". " + std::strerror(cause));
        }
        written += static_cast<std::size_t>(step);
    }
    if (close(fd) != 0) {
        throw LogFileError("Cannot write file \"" + name + "\". " + std::strerror(errno));
    }
}
