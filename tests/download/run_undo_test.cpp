// Putting a run back: after a failure, after a kill at any point between two changes, and
// after a kill while putting back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "download/run_undo.h"
#include "platform/file_replace.h"
#include "platform/file_steps.h"
#include "tests/support/folder_snapshot.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& name, const std::string& content, fs::perms bits) {
    std::ofstream(name, std::ios::binary) << content;
    fs::permissions(name, bits);
}

// One change of a run, as the worker makes it.
struct Change {
    const char* Folder; // made first when not null
    const char* Path;
    const char* Content;
};

// The changes of a run over an installed application: replaced files (one of them twice), a
// new file, a new first-level folder with a file in it, and a name that needs escaping.
const Change Changes[] = {
    {nullptr, "app.exe", "new app"},   {nullptr, "new file.txt", "new"},
    {"lib", "lib/net.dll", "new net"}, {nullptr, "data/x.txt", "new x"},
    {nullptr, "app.exe", "newer app"}, {nullptr, "100% sure.txt", "odd"},
    {nullptr, "core.dll", "new core"},
};

class RunUndoTest : public testing::Test {
protected:
    TempFolder Folder;
    WorkingFolder Here{Folder.Root()};
    FolderSnapshot Before;

    void SetUp() override {
        fs::create_directory("data");
        WriteFile("app.exe", "old app", fs::perms(0755));
        WriteFile("core.dll", "old core", fs::perms(0640));
        WriteFile("data/x.txt", "old x", fs::perms(0600));
        Before = SnapshotOf(Folder.Root());
    }

    // Makes the first count changes through undo.
    static void Make(RunUndo& undo, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const Change& change = Changes[i];
            if (change.Folder != nullptr) {
                ASSERT_TRUE(undo.NoteFolderMade(change.Folder));
                ASSERT_TRUE(MakeFolder(change.Folder));
            }
            const auto file = PendingFile::Create(".");
            ASSERT_TRUE(file && file->Append(change.Content));
            ASSERT_EQ(file->ReplaceTarget(change.Path, &undo),
                      static_cast<std::int64_t>(std::string(change.Content).size()));
        }
    }
};

TEST_F(RunUndoTest, AFailedRunIsPutBackAndACompletedOneKept) {
    {
        RunUndo undo;
        Make(undo, std::size(Changes));
        EXPECT_TRUE(undo.Changed());
        EXPECT_TRUE(fs::exists(std::string(RunUndo::FolderName)));
        EXPECT_TRUE(undo.PutBack());
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
    RunUndo undo;
    Make(undo, std::size(Changes));
    EXPECT_TRUE(undo.Commit());
    EXPECT_EQ(FileContent("app.exe"), "newer app");
    EXPECT_EQ(FileContent("lib/net.dll"), "new net");
    EXPECT_FALSE(fs::exists(std::string(RunUndo::FolderName)));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Nothing);
}

// A run abandoned after any number of changes, as a kill leaves it, is put back by the next
// start.
TEST_F(RunUndoTest, AKilledRunIsPutBackByTheNextStart) {
    for (std::size_t made = 0; made <= std::size(Changes); ++made) {
        SCOPED_TRACE(made);
        {
            RunUndo killed;
            Make(killed, made);
        }
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(),
                  made > 0 ? RunUndo::Leftover::PutBack : RunUndo::Leftover::Nothing);
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

TEST_F(RunUndoTest, APutBackCutShortIsFinishedByTheNextStart) {
    {
        RunUndo killed;
        Make(killed, std::size(Changes));
    }
    // The put-back had undone the newest changes when it was killed: core.dll is back, and
    // the odd new file is gone.
    ASSERT_TRUE(MoveFileReplacing(UndoPath("4"), "core.dll"));
    ASSERT_TRUE(RemoveFileIfThere("100% sure.txt"));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

TEST_F(RunUndoTest, ALineCutShortByAPowerCutWasNeverActedOn) {
    {
        RunUndo killed;
        Make(killed, 1);
    }
    ASSERT_TRUE(AppendDurably(UndoPath("record"), "created data/x.t"));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// A record damaged after a kill (shortened, emptied, saved again by an editor, a line changed)
// is never acted on: the start is stuck, and every backup stays where it is.
TEST_F(RunUndoTest, ADamagedRecordKeepsEveryBackup) {
    const auto replaceAll = [](std::string text, const std::string& from, const std::string& to) {
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
        return text;
    };
    struct Row {
        const char* Damage;
        std::function<std::string(const std::string&)> Damaged;
    };
    const Row rows[] = {
        {"last line cut short", [](const std::string& r) { return r.substr(0, r.size() - 4); }},
        {"empty", [](const std::string&) { return std::string(); }},
        {"CRLF line ends", [&](const std::string& r) { return replaceAll(r, "\n", "\r\n"); }},
        {"a line naming a backup that is not there",
         [&](const std::string& r) { return replaceAll(r, "replaced 2 ", "replaced 9 "); }},
        {"a backup no line names",
         [](std::string r) {
             const std::size_t line = r.find("replaced 2 data/x.txt ");
             return r.erase(line, r.find('\n', line) + 1 - line);
         }},
        {"a line missing its path",
         [&](const std::string& r) { return replaceAll(r, "created new%20file.txt", "created"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Damage);
        {
            RunUndo killed;
            Make(killed, std::size(Changes));
        }
        const std::string record = *ReadWholeFile(UndoPath("record"));
        ASSERT_NE(record.find("replaced 2 data/x.txt "), std::string::npos) << record;
        std::ofstream(UndoPath("record"), std::ios::binary | std::ios::trunc)
            << row.Damaged(record);
        const FolderSnapshot damaged = SnapshotOf(Folder.Root());
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Stuck);
        EXPECT_EQ(SnapshotOf(Folder.Root()), damaged);
        // Once a person has mended the record, the next start puts everything back.
        std::ofstream(UndoPath("record"), std::ios::binary | std::ios::trunc) << record;
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

TEST_F(RunUndoTest, ARecordThatCannotBePutBackIsKeptAndNeverMixedWithANewRun) {
    {
        RunUndo killed;
        Make(killed, 1);
    }
    // A folder now stands where the put-back must move the old file.
    ASSERT_TRUE(RemoveFileIfThere("app.exe"));
    fs::create_directory("app.exe");
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Stuck);
    EXPECT_TRUE(fs::exists(UndoPath("1")));
    RunUndo next;
    EXPECT_FALSE(next.NoteFolderMade("other"));
    fs::remove("app.exe");
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// Every way a record line and the folder can disagree after a run: none blocks a later run
// for good once nothing stands in the way.
TEST_F(RunUndoTest, ARecordThatDisagreesWithTheFolderIsPutBack) {
#ifdef _WIN32
    const std::string impossible = "data/a?.txt"; // a byte of a name lost to the code page
#else
    const std::string impossible = "data/" + std::string(300, 'n') + ".txt"; // too long a name
#endif
    struct Row {
        const char* Name;
        std::function<void()> Disagree;
    };
    const Row rows[] = {
        {"a created file that was never made",
         [] { ASSERT_TRUE(RemoveFileIfThere("new file.txt")); }},
        {"a created file whose name no file can have",
         [&] { ASSERT_TRUE(AppendDurably(UndoPath("record"), "created " + impossible + "\n")); }},
        {"a replaced file whose backup was never made",
         [] { ASSERT_TRUE(AppendDurably(UndoPath("record"), "replaced 99 data/x.txt\n")); }},
        {"a made folder that is gone",
         [] {
             ASSERT_TRUE(RemoveFileIfThere("lib/net.dll"));
             RemoveFolderIfEmpty("lib");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        {
            RunUndo killed;
            Make(killed, std::size(Changes));
        }
        row.Disagree();
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

// A failed run whose newest change cannot be undone yet (a folder stands where core.dll goes
// back; on Windows, a program holding it) keeps the older changes as they are: the next start
// finishes the put-back once the hindrance is gone, instead of finding a record it cannot trust.
TEST_F(RunUndoTest, APutBackThatStopsIsFinishedLater) {
    {
        RunUndo failed;
        Make(failed, std::size(Changes));
        ASSERT_TRUE(RemoveFileIfThere("core.dll"));
        fs::create_directory("core.dll");
        EXPECT_FALSE(failed.PutBack());
    }
    EXPECT_EQ(FileContent("app.exe"), "newer app"); // untouched until core.dll can go back
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Stuck);
    fs::remove("core.dll");
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// A backup that cannot be removed yet (a program still runs from it on Windows; a folder
// stands in for it here) outlives the run that made it, and every later run goes on beside it:
// no record is left, it blocks nothing, and no later put-back touches it.
TEST_F(RunUndoTest, ABackupThatCannotBeRemovedYetNeverHoldsUpALaterRun) {
    {
        RunUndo completed;
        Make(completed, 1);
        fs::remove(UndoPath("1"));
        fs::create_directory(UndoPath("1"));
        EXPECT_TRUE(completed.Commit());
    }
    EXPECT_FALSE(fs::exists(UndoPath("record")));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Nothing);
    const FolderSnapshot withLeftover = SnapshotOf(Folder.Root());
    {
        RunUndo failed;
        Make(failed, std::size(Changes));
        EXPECT_TRUE(failed.PutBack());
    }
    EXPECT_EQ(SnapshotOf(Folder.Root()), withLeftover);
    {
        RunUndo killed;
        Make(killed, std::size(Changes));
    }
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), withLeftover);
    {
        RunUndo completed;
        Make(completed, std::size(Changes));
        EXPECT_TRUE(completed.Commit());
    }
    EXPECT_EQ(FileContent("core.dll"), "new core");
    EXPECT_EQ(fs::is_directory(UndoPath("1")), true);
    // Once it can go, the next start removes it and the folder with it.
    fs::remove(UndoPath("1"));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Nothing);
    EXPECT_FALSE(fs::exists(std::string(RunUndo::FolderName)));
}

// A record line may name any path: each undo step is confined like the steps it undoes, so a
// planted line never removes an empty folder beside the working directory.
TEST_F(RunUndoTest, APlantedRecordLineNeverReachesOutside) {
    TempFolder outside; // empty, beside the working directory
    const std::string name = outside.Root().filename().string();
    ASSERT_TRUE(MakeFolder(std::string(RunUndo::FolderName)));
    ASSERT_TRUE(
        AppendDurably(UndoPath("record"), "folder ../" + name + "\nfolder ..\\" + name + "\n"));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_TRUE(fs::is_directory(outside.Root()));
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// A backup that is no longer what was moved there (a bit flipped, cut short, or the newest one
// deleted, which leaves the new file in its place) is never put back as if it were: the start is
// stuck and the folder stays as it is, until a person has mended the backup.
TEST_F(RunUndoTest, ABackupThatIsNotWhatWasKeptStopsThePutBack) {
    struct Row {
        const char* Damage;
        std::function<void()> Damaged;
    };
    const Row rows[] = {
        {"a bit flipped", [] { std::ofstream(UndoPath("1"), std::ios::binary) << "old apq"; }},
        {"cut short", [] { std::ofstream(UndoPath("2"), std::ios::binary) << "old"; }},
        {"the newest one deleted", [] { ASSERT_TRUE(RemoveFileIfThere(UndoPath("4"))); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Damage);
        {
            RunUndo killed;
            Make(killed, std::size(Changes));
        }
        std::map<std::string, std::pair<std::string, fs::perms>> backups;
        for (const char* name : {"1", "2", "3", "4"}) {
            backups[UndoPath(name)] = {FileContent(UndoPath(name)),
                                       fs::status(UndoPath(name)).permissions()};
        }
        row.Damaged();
        const FolderSnapshot damaged = SnapshotOf(Folder.Root());
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::Stuck);
        EXPECT_EQ(SnapshotOf(Folder.Root()), damaged);
        for (const auto& [name, backup] : backups) {
            fs::remove(name);
            WriteFile(name, backup.first, backup.second);
        }
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

// A run's own put-back meets the same damage and stops the same way.
TEST_F(RunUndoTest, AFailedRunNeverPutsBackADamagedBackup) {
    RunUndo failed;
    Make(failed, std::size(Changes));
    std::ofstream(UndoPath("4"), std::ios::binary) << "old corf";
    const FolderSnapshot damaged = SnapshotOf(Folder.Root());
    EXPECT_FALSE(failed.PutBack());
    EXPECT_EQ(SnapshotOf(Folder.Root()), damaged);
}

// A record as the program wrote it before backups had their size and hash is still put back,
// unchecked.
TEST_F(RunUndoTest, ARecordWithoutSizesIsPutBackAsBefore) {
    {
        RunUndo killed;
        Make(killed, std::size(Changes));
    }
    std::string record = *ReadWholeFile(UndoPath("record"));
    std::string older;
    for (std::size_t end = record.find('\n'); end != std::string::npos; end = record.find('\n')) {
        std::string line = record.substr(0, end);
        record.erase(0, end + 1);
        if (const std::size_t sizes = line.find(' ', line.find(' ', 9) + 1);
            line.starts_with("replaced ") && sizes != std::string::npos) {
            line.erase(sizes); // "replaced N PATH"
        }
        older += line + "\n";
    }
    ASSERT_NE(older.find("replaced 4 core.dll\n"), std::string::npos) << older;
    std::ofstream(UndoPath("record"), std::ios::binary | std::ios::trunc) << older;
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// A put-back killed once every change was undone, before its record went: the next start finds
// every backup gone, each file as its oldest backup held it (app.exe was replaced twice), and
// finishes.
TEST_F(RunUndoTest, APutBackKilledAtItsEndIsFinishedByTheNextStart) {
    {
        RunUndo killed;
        Make(killed, std::size(Changes));
    }
    const std::string record = *ReadWholeFile(UndoPath("record"));
    ASSERT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    ASSERT_TRUE(MakeFolder(std::string(RunUndo::FolderName)));
    ASSERT_TRUE(AppendDurably(UndoPath("record"), record));
    EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
    EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
}

// A kill right after a new file (or a folder on its way) was made, then the record's last line
// lost: cut short, or dropped whole. The file and the folders made for it still go.
TEST_F(RunUndoTest, ANewFileWhoseLastLineIsLostIsStillTakenAway) {
    struct Row {
        const char* Name;
        bool FileMade; // else the kill came between its folders and the file
        std::size_t Cut;
    };
    const Row rows[] = {
        {"the file's line cut short", true, 4},
        {"the file's line dropped", true, 0},
        {"a folder's line dropped", false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        {
            RunUndo killed;
            Make(killed, 1);
            for (const char* folder : {"new", "new/deep"}) {
                ASSERT_TRUE(killed.NoteFolderMade(folder));
                ASSERT_TRUE(MakeFolder(folder));
            }
            if (row.FileMade) {
                const auto file = PendingFile::Create(".");
                ASSERT_TRUE(file && file->Append("new"));
                ASSERT_EQ(file->ReplaceTarget("new/deep/file.txt", &killed), 3);
            }
        }
        std::string record = *ReadWholeFile(UndoPath("record"));
        record.pop_back();
        record.erase(row.Cut > 0 ? record.size() - row.Cut : record.rfind('\n') + 1);
        std::ofstream(UndoPath("record"), std::ios::binary | std::ios::trunc) << record;
        EXPECT_EQ(RunUndo::PutBackUnfinishedRun(), RunUndo::Leftover::PutBack);
        EXPECT_EQ(SnapshotOf(Folder.Root()), Before);
    }
}

} // namespace
