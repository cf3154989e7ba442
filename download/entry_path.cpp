#include "download/entry_path.h"

#include <algorithm>
#include <array>

#include "encoding/ascii.h"
#include "encoding/path_text.h"
#include "encoding/percent.h"
#include "platform/file_names.h"
#include "platform/file_replace.h"
#include "platform/system_text.h"

namespace {

std::string_view Trimmed(std::string_view entry) {
    // Without the cast, bytes above 127 would be negative where char is signed and would be
    // trimmed as blanks.
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    while (!entry.empty() && isTrimmed(entry.front())) {
        entry.remove_prefix(1);
    }
    while (!entry.empty() && isTrimmed(entry.back())) {
        entry.remove_suffix(1);
    }
    return entry;
}

// component in UTF-8, as Windows compares device names after converting to UTF-16: "COM\xB9" in
// code page 1252 is COM with a superscript one.
bool IsDeviceName(std::string_view component) {
    // The device is named by what comes before the first dot, trailing blanks ignored.
    std::string base(component.substr(0, component.find('.')));
    // "NUL .txt" leaves "NUL " before the dot, which still names the device.
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    std::transform(base.begin(), base.end(), base.begin(), UpperAscii);
    static constexpr std::array<std::string_view, 7> plain = {"CON",    "PRN",    "AUX",    "NUL",
                                                              "CLOCK$", "CONIN$", "CONOUT$"};
    if (std::find(plain.begin(), plain.end(), base) != plain.end()) {
        return true;
    }
    if (!base.starts_with("COM") && !base.starts_with("LPT")) {
        return false;
    }
    // "COM1" leaves "1"; "COM" leaves nothing and "COM10" leaves "10", so both pass as ordinary
    // names. The superscripts take two bytes each in UTF-8 and are compared as text.
    const std::string_view number = std::string_view(base).substr(3);
    static constexpr std::array<std::string_view, 3> superscripts = {"\xC2\xB9", "\xC2\xB2",
                                                                     "\xC2\xB3"};
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') ||
           std::find(superscripts.begin(), superscripts.end(), number) != superscripts.end();
}

// True when test holds for any of the name's components, split at '/' and '\\'.
template <typename Test> bool AnyComponent(std::string_view name, Test test) {
    std::size_t start = 0;
    // A start equal to the size is still valid: "a/" has an empty last component, which is tested
    // too.
    while (start <= name.size()) {
        const std::size_t end = name.find_first_of("/\\", start);
        if (test(name.substr(start, end == std::string_view::npos ? end : end - start))) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
    return false;
}

} // namespace

bool BreaksWindowsNameRules(std::string_view name) {
    if (name.find(':') != std::string_view::npos || name.starts_with("\\\\") ||
        name.starts_with("//")) {
        return true;
    }
    // Characters no Windows file name may hold.
    const bool forbidden = std::any_of(name.begin(), name.end(), [](char c) {
        return static_cast<unsigned char>(c) < 32 ||
               std::string_view("<>\"|?*").find(c) != std::string_view::npos;
    });
    if (forbidden) {
        return true;
    }
    return AnyComponent(name, [](std::string_view part) {
        const bool dots = part == "." || part == "..";
        const bool trailing = !part.empty() && (part.back() == '.' || part.back() == ' ');
        return (trailing && !dots) || IsDeviceName(part);
    });
}

bool LeavesWorkingDirectory(std::string_view name) {
    // Keeps front() below valid. False does not mean there is a file to open, so callers test for
    // an empty name themselves.
    if (name.empty()) {
        return false;
    }
    if (WindowsFileNames && BreaksWindowsNameRules(name)) {
        return true;
    }
    if (name.front() == '/' || name.front() == '\\') {
        return true;
    }
    // "C:x" is refused on every system, while "ab:c" is refused only where the Windows rules
    // apply.
    if (name.size() >= 2 && name[1] == ':') {
        return true;
    }
    // Only a whole component counts: "a..b" passes, and "a/../b" is refused although it would end
    // up inside.
    return AnyComponent(name, [](std::string_view part) { return part == ".."; });
}

EntryPath::EntryPath(std::string_view listEntry, NameText text)
    : Listed(Trimmed(listEntry)), Text(text) {
    // Where it lands is named in UTF-8, exactly as listed or not at all: a list in the system's
    // code page must hold text of it, a signed release's name must be UTF-8.
    Unnamable = text == NameText::Utf8 ? !IsExactFileNameText(Listed) : !IsExactSystemText(Listed);
    const std::string name =
        Unnamable || text == NameText::Utf8 ? Listed : Utf8FromSystemText(Listed);
    Disk = WithSlashes(name);
    Leaves = Unnamable || ::LeavesWorkingDirectory(name);
    if (const std::size_t slash = name.find('/'); slash != std::string::npos) {
        FirstLevel = name.substr(0, slash);
    }
    Image = name;
}

std::string EntryPath::Shown() const {
    return Text == NameText::Utf8 ? Listed : Utf8FromSystemText(Listed);
}

std::string EntryPath::SignedName() const {
    return WithSlashes(Listed);
}

std::string EntryPath::Folder() const {
    return FolderOfPath(Disk);
}

std::vector<std::string> EntryPath::FoldersOnPath() const {
    std::vector<std::string> folders;
    for (std::size_t slash = Disk.find('/'); slash != std::string::npos;
         slash = Disk.find('/', slash + 1)) {
        // A leading '/' would otherwise add an empty folder name.
        if (slash > 0) {
            folders.push_back(Disk.substr(0, slash));
        }
    }
    return folders;
}

std::string EntryPath::ImageName() const {
    const std::size_t mark = Image.find_last_of("\\:");
    return mark == std::string::npos ? Image : Image.substr(mark + 1);
}

std::string EntryPath::RequestTarget(std::string_view suffix) const {
    static constexpr std::string_view NeverRaw = " \"<>^`{|}";
    // A signed release's UTF-8 goes as ASCII, which every server reads (one that reads the
    // request line as text split it at byte 0x85), and its '%' as "%25": it names a file of
    // the signed folder, never an escape. A list's code-page bytes and '%' go as written.
    const bool asciiOnly = Text == NameText::Utf8;
    const auto escaped = [asciiOnly](unsigned char byte) {
        return (asciiOnly && (byte > 127 || byte == '%')) ||
               NeverRaw.find(static_cast<char>(byte)) != std::string_view::npos;
    };
    return PercentEscaped(Listed, escaped) + PercentEscaped(suffix, escaped);
}

bool IsExecutableEntry(std::string_view entry) {
    // The separators are searched along with the dot so that a dot in a folder's name is not taken
    // for the extension: in "a.exe\b" the last mark is '\', so the answer is false.
    const std::size_t mark = entry.find_last_of(".\\:");
    if (mark == std::string_view::npos || entry[mark] != '.') {
        return false;
    }
    return EqualsIgnoringCase(entry.substr(mark), ".EXE");
}
