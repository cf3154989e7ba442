/*
 * Carries the start of a cut-short download from one run to the next, in a file named by the hex
 * SHA-256 of the whole file. Keeping, taking and clearing each ask FolderUsable before touching a
 * kept file. The bytes are not hashed here: the name tells which file they should begin, not that
 * they do.
 */
#include "download/kept_partials.h"

#include <algorithm>
#include <memory>

#include "encoding/hex.h"
#include "platform/file_steps.h"
#include "platform/working_file.h"

namespace {

std::string PartialPath(const std::string& name) {
    return std::string(PartialFolderName) + "/" + name;
}

// The folder is only ever used as a real folder inside the working directory.
bool FolderUsable() {
    return IsRealFolder(PartialFolderName) && FolderLiesInside(PartialFolderName);
}

} // namespace

bool KeepPartial(const Sha256Digest& digest, EntryFileSink& body) {
    if (body.Received() == 0 || body.WriteFailed()) {
        return false;
    }
    if (!PathExists(PartialFolderName) && !MakeFolder(PartialFolderName)) {
        return false;
    }
    // Asked even when the folder was already there, since a file or a link may stand under its
    // name.
    return FolderUsable() && body.KeepAs(PartialPath(LowerHexOf(digest)));
}

std::uint64_t TakeKeptPartial(const Sha256Digest& digest, EntryFileSink& body) {
    if (!FolderUsable()) {
        return 0;
    }
    const std::unique_ptr<InstalledFile> kept =
        InstalledFile::Open(PartialPath(LowerHexOf(digest)));
    if (!kept) {
        return 0;
    }
    std::string block(1 << 16, '\0');
    while (true) {
        // Received() doubles as the read offset, which is why body must start empty: one already
        // holding 10 bytes would skip the first 10 kept.
        const std::int64_t got = kept->ReadAt(body.Received(), block.data(), block.size());
        if (got == 0) {
            return body.Received();
        }
        if (got < 0 || !body.Take(std::string_view(block.data(), static_cast<std::size_t>(got)))) {
            (void)body.Restart();
            return 0;
        }
    }
}

void RemoveUnlistedPartials(const Sha256Sums& release) {
    if (!FolderUsable()) {
        return;
    }
    std::vector<std::string> listed;
    // Lower-case hex is the form KeepPartial writes, so a file under any other spelling counts as
    // unlisted and goes.
    for (const Sha256Digest& digest : release.AllDigests()) {
        listed.push_back(LowerHexOf(digest));
    }
    for (const std::string& name : FolderNames(PartialFolderName)) {
        if (std::find(listed.begin(), listed.end(), name) == listed.end()) {
            (void)RemoveFileIfThere(PartialPath(name));
        }
    }
    RemoveFolderIfEmpty(PartialFolderName);
}

void RemoveKeptPartials() {
    if (!FolderUsable()) {
        return;
    }
    for (const std::string& name : FolderNames(PartialFolderName)) {
        (void)RemoveFileIfThere(PartialPath(name));
    }
    RemoveFolderIfEmpty(PartialFolderName);
}
