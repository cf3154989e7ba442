#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A small file the program itself keeps in the working directory (its record of the release
// installed there): read only as a regular file, and kept from entries that are not trusted.

struct WorkingFile {
    enum class Kind {
        Missing, // nothing stands at the name
        Read,    // a regular file of at most the limit: Content
        Unusable // a link, a folder, a FIFO, too long, or not readable
    };
    Kind State = Kind::Missing;
    std::string Content;
};

// The file name of the working directory. A link at the name is not followed and a FIFO is
// never waited for.
[[nodiscard]] WorkingFile ReadWorkingFile(const std::string& name, std::size_t limit);

// True when path ('/' or '\\' between folders, relative to the working directory) names the
// working directory's own file name: its folder is the working directory, however spelled, and
// its last component is name (in any case where names ignore case, or any other name of the
// same existing file).
[[nodiscard]] bool LandsOnWorkingFile(const std::string& path, const std::string& name);

// An installed file held open for reading: at path ('/' between folders, relative to the
// working directory), only a regular file itself counts (a link at its name is not followed, a
// FIFO never waited for, a file with another hard link elsewhere is none), in a folder that
// lies inside the working directory, each checked on what was opened. A program that runs from
// it may keep running.
class InstalledFile {
public:
    // nullptr when there is no such file.
    [[nodiscard]] static std::unique_ptr<InstalledFile> Open(const std::string& path);
    virtual ~InstalledFile() = default;
    // Up to size bytes from offset into buffer: the count read (0 at the end), or -1.
    [[nodiscard]] virtual std::int64_t ReadAt(std::uint64_t offset, char* buffer,
                                              std::size_t size) = 0;
};
