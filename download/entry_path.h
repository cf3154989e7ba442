#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a list's names are written: in the system's code page (a list as the system writes it),
// or in UTF-8 (a signed release's, as sign-update.sh writes it and the signature vouches for,
// on every system). Either way its file is named in UTF-8 on disk (platform/file_names.h).
enum class NameText { System, Utf8 };

// One entry of the update list, taken apart once: what it is called, whether it may be written
// at all, where it lands, what it is asked for and which program runs it. Nothing else splits
// an entry's name or swaps its separators.
class EntryPath {
public:
    // From the list's line as it stands: every leading and trailing byte of code 0..32 goes.
    explicit EntryPath(std::string_view listEntry, NameText text = NameText::System);

    // The entry as the list names it (in the list's text): its signed line carries it.
    [[nodiscard]] const std::string& Name() const { return Listed; }
    // The name as the window and the log show it (UTF-8).
    [[nodiscard]] std::string Shown() const;
    // Never written: it would land outside the working directory, or (on Windows) the system's
    // name rules give it another meaning, or it cannot be named exactly. Such an entry makes
    // no folder either.
    [[nodiscard]] bool LeavesWorkingDirectory() const { return Leaves; }
    // The system cannot name its file exactly as listed (bytes that are not text in the list's
    // code page, or a signed name that is not UTF-8): it is refused before any request, as
    // nothing could be written under its name.
    [[nodiscard]] bool CannotBeNamed() const { return Unnamable; }
    // The name as a signed release's lines give it: the listed bytes, '/' between folders.
    [[nodiscard]] std::string SignedName() const;

    // Where it lands, relative to the working directory, in UTF-8: '/' between folders ('\'
    // separates too, on both systems).
    [[nodiscard]] const std::string& OnDisk() const { return Disk; }
    // The folder that holds it there, "." for the working directory itself.
    [[nodiscard]] std::string Folder() const;
    // Every folder on its way there, outermost first ("a", "a/b" for "a/b/c.txt").
    [[nodiscard]] std::vector<std::string> FoldersOnPath() const;
    // The folder it may make in the working directory: the text before its first '/' ('\'
    // does not count, so on Windows it may name a deeper folder), when it has one.
    [[nodiscard]] const std::optional<std::string>& FirstLevelFolder() const { return FirstLevel; }

    // The image file name of a program that runs it: the text after the last '\' or ':' (the
    // whole name when it has neither; '/' stays).
    [[nodiscard]] std::string ImageName() const;
    // The name plus suffix as it goes into a request target: the blank and the ASCII characters
    // that can never stand raw there (" < > ^ ` { | }) as %XX, and in a signed release's name
    // every byte above 127 too; every other byte as it is (a list's bytes above 127 raw, '%' as
    // written, so an entry that already holds %20 means what it did).
    [[nodiscard]] std::string RequestTarget(std::string_view suffix = {}) const;

private:
    std::string Listed;
    NameText Text;
    std::string Disk;
    std::optional<std::string> FirstLevel;
    std::string Image; // the name in UTF-8, as the process list names a program file
    bool Leaves = false;
    bool Unnamable = false;
};

// The first entry's executable test, on the entry as listed: its extension (from the last '.',
// '\' or ':' when that is a '.') upper-cased in ASCII equals ".EXE".
[[nodiscard]] bool IsExecutableEntry(std::string_view entry);

// True for a name (UTF-8) that would be written outside the working directory: absolute in
// either separator, a drive prefix, or a ".." component; on Windows also any name that
// BreaksWindowsNameRules.
[[nodiscard]] bool LeavesWorkingDirectory(std::string_view name);

// Names (UTF-8) Windows would not take as a plain file below the working directory: a character no
// Windows name may hold (< > " | ? * and control bytes), a stream ("name:stream", any ':'), a
// device name (CON, PRN, AUX, NUL, CLOCK$, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9, and COM and LPT
// with a superscript 1, 2 or 3; with any extension or trailing blanks)
// as any component, a component ending in a dot or a blank (other than "." and ".."), and the
// \\?\ and UNC prefixes.
[[nodiscard]] bool BreaksWindowsNameRules(std::string_view name);
