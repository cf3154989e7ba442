/*
 * Finds files by the shape of their name alone and deletes them: the sweep lists the working
 * directory, then each real folder directly in it, and tests every name before removing.
 */
#include "download/temporary_leftovers.h"

#include <algorithm>
#include <string>

#include "platform/file_steps.h"

namespace {

constexpr std::string_view Prefix = "corvane-";
constexpr std::string_view Suffix = ".part";
constexpr std::size_t RandomLetters = 6;

bool IsLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void RemoveIn(const std::string& folder) {
    for (const std::string& name : FolderNames(folder)) {
        if (IsTemporaryFileName(name)) {
            (void)RemoveFileIfThere(folder == "." ? name : folder + "/" + name);
        }
    }
}

} // namespace

bool IsTemporaryFileName(std::string_view name) {
    // The exact length, 8 + 6 + 5 = 19, comes first: it keeps prefix and suffix from overlapping,
    // and substr below in range.
    if (name.size() != Prefix.size() + RandomLetters + Suffix.size() || !name.starts_with(Prefix) ||
        !name.ends_with(Suffix)) {
        return false;
    }
    const std::string_view letters = name.substr(Prefix.size(), RandomLetters);
    return std::all_of(letters.begin(), letters.end(), IsLetterOrDigit);
}

void RemoveTemporaryLeftovers() {
    RemoveIn(".");
    for (const std::string& name : FolderNames(".")) {
        if (IsRealFolder(name)) {
            RemoveIn(name);
        }
    }
}
