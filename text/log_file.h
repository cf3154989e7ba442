#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_replace.h"
#include "text/date_pattern.h"

// "updated_" + today's local date in the user's short date format + ".log"; characters that
// cannot stand in a file name become '-'.
[[nodiscard]] std::string LogFileName();

// Every log file's name starts and ends so, whatever the date.
inline constexpr std::string_view LogFilePrefix = "updated_";
inline constexpr std::string_view LogFileSuffix = ".log";
// Whether name is one any run may have given its log (the file system compares without case).
[[nodiscard]] bool IsLogFileName(std::string_view name);

// The same for a given pattern and date, for callers that know them.
[[nodiscard]] std::string LogFileNameFor(const std::string& shortDatePattern, const CivilDate& date,
                                         const DateNames& names, bool eraLettersDropped);

class LogFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the log lines (UTF-8) as one RTF document under name (UTF-8), creating or replacing
// the file whole, through guard when given (the log is then one of the run's changes, put back
// with them). Throws LogFileError, naming the file, when it cannot be written.
void SaveLog(const std::string& name, const std::vector<std::string>& lines,
             ReplaceGuard* guard = nullptr);
