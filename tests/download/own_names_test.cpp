// Corvane's own names, which no entry may take: the names of its temporary files, in one
// definition for the names made, the sweep of leftovers and the refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "download/own_names.h"
#include "download/temporary_leftovers.h"
#include "platform/file_replace.h"
#include "platform/temporary_file_name.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

// An entry named as a temporary file is refused in any folder, signed or not; a name that
// only resembles one is an ordinary entry.
TEST(OwnNames, AnEntryNamedAsATemporaryFileIsCorvanesOwn) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    struct Row {
        const char* Entry;
        bool Own;
    };
    const Row rows[] = {
        {"corvane-abc123.part", true},       {"corvane-Ab3xY9.part", true},
        {"data/corvane-000fff.part", true},  {"data\\corvane-ZZZZZZ.part", true},
        {"a/b/c/corvane-q1w2e3.part", true}, {"./corvane-abc123.part", true},
        {"corvane-abc12.part", false},       {"corvane-abc1234.part", false},
        {"corvane-abc-12.part", false},      {"corvane-abc12\xc3\xa9.part", false},
        {"Corvane-abc123.part", false},      {"corvane-abc123.PART", false},
        {"corvane-abc123.part.txt", false},  {"corvane-abc123.part/app.dll", false},
        {"xcorvane-abc123.part", false},     {"app.dll", false},
    };
    for (const Row& row : rows) {
        for (const bool isSigned : {false, true}) {
            SCOPED_TRACE(std::string(row.Entry) + (isSigned ? ", signed" : ", unsigned"));
            const EntryPath entry(row.Entry, isSigned ? NameText::Utf8 : NameText::System);
            EXPECT_EQ(ReachesCorvanesOwn(entry, {"updated_2000-01-01.log", isSigned}), row.Own);
        }
    }
}

// The name a temporary file really gets is one the refusal and the sweep know.
TEST(OwnNames, TheNameATemporaryFileGetsIsRefusedAndSwept) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    NamedTemporaryFilesOnly = true; // where files can be nameless, so that it has one to see
    std::unique_ptr<PendingFile> file = PendingFile::Create(".");
    NamedTemporaryFilesOnly = false;
    ASSERT_TRUE(file && file->Append("x"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(".")) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(IsTemporaryFileName(names[0])) << names[0];
    EXPECT_TRUE(ReachesCorvanesOwn(EntryPath(names[0]), {"updated_2000-01-01.log", true}));
    EXPECT_TRUE(
        ReachesCorvanesOwn(EntryPath("lib/" + names[0]), {"updated_2000-01-01.log", false}));
    file.reset();
    fs::create_directory("lib");
    std::ofstream("lib/" + names[0]) << "left";
    std::ofstream("lib/app.dll") << "kept";
    RemoveTemporaryLeftovers();
    EXPECT_FALSE(fs::exists("lib/" + names[0]));
    EXPECT_TRUE(fs::exists("lib/app.dll"));
}

} // namespace
