#include "text/log_file.h"

#include <memory>

#include "encoding/ascii.h"
#include "platform/file_replace.h"
#include "text/rtf_writer.h"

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

} // namespace

std::string LogFileNameFor(const std::string& shortDatePattern, const CivilDate& date,
                           const DateNames& names, bool eraLettersDropped) {
    const std::string pattern = shortDatePattern.empty() ? "m/d/yy" : shortDatePattern;
    const std::string usable = eraLettersDropped ? RemoveEraLetters(pattern) : pattern;
    const std::string rendered = RenderDatePattern(usable, SeparatorOf(pattern), date, names);
    return std::string(LogFilePrefix) + FileNameSafe(rendered) + std::string(LogFileSuffix);
}

bool IsLogFileName(std::string_view name) {
    return name.size() > LogFilePrefix.size() + LogFileSuffix.size() &&
           EqualsIgnoringCase(name.substr(0, LogFilePrefix.size()), LogFilePrefix) &&
           EqualsIgnoringCase(name.substr(name.size() - LogFileSuffix.size()), LogFileSuffix);
}

std::string LogFileName() {
    const ShortDateFormat format = UserShortDateFormat();
    return LogFileNameFor(format.Pattern, LocalToday(), format.Names, format.EraLettersDropped);
}

void SaveLog(const std::string& name, const std::vector<std::string>& lines, ReplaceGuard* guard) {
    // Like every file the run writes: a temporary file renamed over the name, so a link or a
    // half-written file at the name is replaced, never written through.
    const std::unique_ptr<PendingFile> file = PendingFile::Create(".");
    if (!file || !file->Append(RtfDocument(lines)) || file->ReplaceTarget(name, guard) < 0) {
        throw LogFileError("The log file \"" + name + "\" cannot be written");
    }
}
