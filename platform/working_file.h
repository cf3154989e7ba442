#pragma once

#include <cstddef>
#include <functional>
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

// Hands the content of the installed file at path ('/' between folders, relative to the working
// directory) to take, block by block. Only a regular file itself counts (a link at its name is
// not followed, a FIFO never waited for), in a folder that lies inside the working directory.
// false when there is no such file or it cannot be read to its end.
[[nodiscard]] bool ReadInstalledFile(const std::string& path,
                                     const std::function<void(std::string_view)>& take);
