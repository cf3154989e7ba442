/*
 * Lists the working directory twice, first to delete matching names in it, then to sweep each real
 * folder found there; a removal's result is dropped, so the sweep goes on.
 */
#include "download/temporary_leftovers.h"

#include <string>

#include "platform/file_steps.h"
#include "platform/temporary_file_name.h"

namespace {

void RemoveIn(const std::string& folder) {
    for (const std::string& name : FolderNames(folder)) {
        if (IsTemporaryFileName(name)) {
            (void)RemoveFileIfThere(folder == "." ? name : folder + "/" + name);
        }
    }
}

} // namespace

void RemoveTemporaryLeftovers() {
    RemoveIn(".");
    for (const std::string& name : FolderNames(".")) {
        if (IsRealFolder(name)) {
            RemoveIn(name);
        }
    }
}
