// The short-date renderer given any pattern: bounded output, and a log file name without a
// character that cannot stand in a file name.
#include "fuzz/check.h"
#include <cstdint>
#include <string>

#include "text/date_pattern.h"
#include "text/log_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string pattern(reinterpret_cast<const char*>(data), size);
    CivilDate date;
    date.Year = 2008;
    date.Month = 6;
    date.Day = 19;
    date.WeekDay = 4;
    DateNames names;
    names.LongDays.fill("Wednesday");
    names.ShortDays.fill("Wed");
    names.LongMonths.fill("September");
    names.ShortMonths.fill("Sep");
    const std::string rendered = RenderDatePattern(pattern, "/", date, names);
    FUZZ_CHECK(rendered.size() <= pattern.size() * 9 + 16);
    const std::string name = LogFileNameFor(pattern, date, names, size % 2 == 0);
    FUZZ_CHECK(name.starts_with("updated_") && name.ends_with(".log"));
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        FUZZ_CHECK(byte >= 0x20 &&
                   std::string_view("/\\:*?\"<>|").find(c) == std::string_view::npos);
    }
    return 0;
}
