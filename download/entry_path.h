#pragma once

#include <optional>
#include <string>
#include <string_view>

// The entry with every leading and trailing byte of code 0..32 removed.
[[nodiscard]] std::string TrimEntry(std::string_view entry);

// True for a name that would be written outside the working directory: absolute in either
// separator, a drive prefix, or a ".." component; on Windows also any name that
// BreaksWindowsNameRules.
[[nodiscard]] bool LeavesWorkingDirectory(std::string_view name);

// Names Windows would not take as a plain file below the working directory: a character no
// Windows name may hold (< > " | ? * and control bytes), a stream ("name:stream", any ':'), a
// device name (CON, PRN, AUX, NUL, CLOCK$, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, and COM and LPT
// with a superscript 1, 2 or 3 in code pages that have them; with any extension or trailing blanks)
// as any component, a component ending in a dot or a blank (other than "." and ".."), and the
// \\?\ and UNC prefixes.
[[nodiscard]] bool BreaksWindowsNameRules(std::string_view name);

// The entry as it goes into a request target: the blank and the ASCII characters that can
// never stand raw there (" < > ^ ` { | }) as %XX; every other byte as it is (bytes above 127
// raw, '%' as written, so an entry that already holds %20 means what it did).
[[nodiscard]] std::string EntryRequestTarget(std::string_view entry);

// The text before the first '/' ('\' does not count), when the name holds one.
[[nodiscard]] std::optional<std::string> FirstLevelFolder(std::string_view name);

// The text after the last '\' or ':' (the whole name when it has neither); '/' stays.
[[nodiscard]] std::string ImageFileNamePart(std::string_view name);

// True when the folder that would hold path, followed through every link, lies inside the
// working directory: a link there may point elsewhere in it, never out of it.
[[nodiscard]] bool FolderStaysInside(const std::string& path);

// The text before the first '/' or '\' (the whole name when it has neither).
[[nodiscard]] std::string FirstComponent(std::string_view name);

// True when a folder (or a link to one) stands at path.
[[nodiscard]] bool FolderIsThere(const std::string& path);

// Makes the first-level folder when it is missing, only inside the working directory; false
// when there is no usable folder.
[[nodiscard]] bool EnsureFirstLevelFolder(const std::string& folder);
