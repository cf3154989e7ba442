#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/file_content.h"
#include "tests/support/program_runner.h"

// When and for how long a release is signed (now and for ever unless set), and what else
// sign-update.sh makes.
struct SigningTime {
    std::string Epoch;                // SOURCE_DATE_EPOCH, seconds since 1970
    std::string ExpiresDays;          // --expires
    std::vector<std::string> Options; // --zsync, --compress, --from FOLDER
};

// A release as a publisher makes it: files in a folder, signed with scripts/sign-update.sh
// and the test publisher key; returned as the table a scripted server serves (under /upd).
inline std::map<std::string, std::string>
SignedUpdate(const std::filesystem::path& folder, const std::map<std::string, std::string>& files,
             const SigningTime& time = {}) {
    namespace fs = std::filesystem;
    for (const auto& [name, content] : files) {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    const std::string source = CORVANE_SOURCE_DIR;
    std::vector<std::string> command = {source + "/scripts/sign-update.sh"};
    if (!time.ExpiresDays.empty()) {
        command.insert(command.end(), {"--expires", time.ExpiresDays});
    }
    command.insert(command.end(), time.Options.begin(), time.Options.end());
    command.insert(command.end(),
                   {source + "/tests/fixtures/signing/publisher.key", folder.string()});
    RunProgram("/bin/bash", command, folder.string(), {{"SOURCE_DATE_EPOCH", time.Epoch}},
               std::chrono::seconds(60));
    std::map<std::string, std::string> served;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            served["/upd/" + fs::relative(entry.path(), folder).generic_string()] =
                FileContent(entry.path());
        }
    }
    return served;
}

// The program file copied into a folder of its own, with the test publisher's key beside it.
inline std::string ProgramWithKey(const std::filesystem::path& folder, const std::string& program) {
    namespace fs = std::filesystem;
    const fs::path copy = folder / fs::path(program).filename();
    fs::copy_file(program, copy);
    fs::copy_file(std::string(CORVANE_SOURCE_DIR) + "/tests/fixtures/signing/publisher.pub",
                  folder / "corvane.pub");
    return copy.string();
}
