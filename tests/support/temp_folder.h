/*
 * Ties a uniquely named folder on disk to the lifetime of one object.
 */
#pragma once

#include <filesystem>
#include <random>
#include <string>

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        do {
            // create_directory returns false when the name is taken, so another number is drawn;
            // other failures throw.
            Folder = std::filesystem::temp_directory_path() /
                     ("corvane-test-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(Folder));
    }
    ~TempFolder() {
        std::error_code ignored;
        // A test may have taken away write permission, which would block the removal. Errors are
        // dropped, as a destructor must not throw.
        std::filesystem::permissions(Folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(Folder, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Root() const { return Folder; }
    [[nodiscard]] std::string Path(const std::string& relative) const {
        return (Folder / relative).string();
    }

private:
    std::filesystem::path Folder;
};
