/*
 * Reads files whose names may have been tampered with or taken by something else, so both openings
 * refuse a link at the name and accept only regular files. ReadWorkingFile returns the whole
 * content at once, up to a limit; InstalledFile::Open returns an object that keeps the descriptor
 * and reads at chosen offsets.
 */
#include "platform/working_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_replace.h"
#include "platform/linux/descriptor_io.h"
#include "platform/linux/folder_inside.h"

WorkingFile ReadWorkingFile(const std::string& name, std::size_t limit) {
    WorkingFile file;
    // O_NOFOLLOW makes a link fail to open, and O_NONBLOCK keeps a FIFO from blocking here until a
    // writer comes.
    const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT) {
        return file;
    }
    // From here the name is taken by something; the state stays Unusable unless the read below
    // succeeds. Only ENOENT keeps the default state.
    file.State = WorkingFile::Kind::Unusable;
    if (fd < 0) {
        return file;
    }
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        if (std::optional<std::string> content = ReadAtMost(fd, limit)) {
            file.State = WorkingFile::Kind::Read;
            file.Content = std::move(*content);
        }
    }
    close(fd);
    return file;
}

bool LandsOnWorkingFile(const std::string& path, const std::string& name) {
    return NamesFileIn(path, ".", name);
}

namespace {

class DescriptorFile final : public InstalledFile {
public:
    explicit DescriptorFile(int fd) : Fd(fd) {}
    // Closes without a check, so the constructor must be given an open descriptor, which this
    // object then owns.
    ~DescriptorFile() override { close(Fd); }
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    std::int64_t ReadAt(std::uint64_t offset, char* buffer, std::size_t size) override {
        while (true) {
            // pread takes its own offset and leaves the file position alone, so reads may come in
            // any order. The result can be shorter than size, 0 at the end of the file, or -1 on
            // error.
            const ssize_t got = pread(Fd, buffer, size, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            return got;
        }
    }

private:
    int Fd;
};

} // namespace

std::unique_ptr<InstalledFile> InstalledFile::Open(const std::string& path) {
    const std::optional<FolderInside> folder = FolderInside::Open(FolderOfPath(path));
    if (!folder) {
        return nullptr;
    }
    // The name is looked up in the folder already opened, so renaming or replacing that folder's
    // path meanwhile cannot redirect it.
    const int fd = openat(folder->Get(), NameOfPath(path).c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return nullptr;
    }
    // A hard link at the name is a file that also stands elsewhere: what a patch would read of
    // it (and reveal by its requests) may be another's. Such a file counts as not installed.
    struct stat status {};
    // Checked on the open descriptor, so the answer concerns the very file that will be read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1) {
        close(fd);
        return nullptr;
    }
    return std::make_unique<DescriptorFile>(fd);
}
