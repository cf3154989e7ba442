// A signed body cut short is kept in Corvane's own folder: through that folder held open, so a
// user who swaps it for a link meanwhile cannot send the unchecked bytes elsewhere.
#include <gtest/gtest.h>

#include <filesystem>

#include "download/kept_partials.h"
#include "platform/fault_point.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

namespace fs = std::filesystem;

fs::path Outside; // where the swapped-in link leads

// Right before the rename, the folder is moved aside and a link to Outside takes its name.
bool SwapTheFolderForALink() {
    std::error_code error;
    if (fs::is_directory(PartialFolderName, error) && !fs::is_symlink(PartialFolderName, error)) {
        fs::rename(PartialFolderName, "moved-aside", error);
        fs::create_directory_symlink(Outside, PartialFolderName, error);
    }
    return true;
}

TEST(KeptPartial, ALinkSwappedInForItsFolderLeadsNowhere) {
    TempFolder root;
    fs::create_directory(root.Path("app"));
    Outside = root.Path("outside");
    fs::create_directory(Outside);
    WorkingFolder here(root.Path("app"));

    EntryFileSink body(EntryPath("app.bin"), true);
    ASSERT_TRUE(body.Take("the first bytes of app.bin"));
    Sha256Digest digest{};
    digest.fill(0xab);
    FaultPointHookNow = &SwapTheFolderForALink;
    const bool kept = KeepPartial(digest, body);
    FaultPointHookNow = nullptr;

    EXPECT_TRUE(fs::is_empty(Outside));
    // It went into the very folder that was checked, whatever its name is now.
    EXPECT_TRUE(kept);
    std::string hex;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex += "ab";
    }
    EXPECT_TRUE(fs::exists("moved-aside/" + hex));
}

} // namespace
