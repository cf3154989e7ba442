// A staged rollout picks its machines by their install ids: about its share of them, the same
// ones every run, and other ones for another release.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "download/install_id.h"
#include "signing/rollout.h"
#include "tests/support/file_content.h"
#include "tests/support/temp_folder.h"
#include "tests/support/working_folder.h"

namespace {

constexpr const char* FirstRelease = "2026-12-01T10:00:00Z";
constexpr const char* NextRelease = "2026-12-08T10:00:00Z";

// The installs among ids whose place falls in share for the release of time.
std::set<std::string> Taking(const std::vector<std::string>& ids, const char* time, int share) {
    std::set<std::string> taking;
    for (const std::string& id : ids) {
        if (FallsInRollout(id, time, share)) {
            taking.insert(id);
        }
    }
    return taking;
}

TEST(Rollout, AShareOfInstallsTakesEachReleaseAndAlwaysTheSameOnes) {
    // 200 installs, each id made by the program in a folder of its own.
    std::vector<std::string> ids;
    for (int i = 0; i < 200; ++i) {
        TempFolder folder;
        WorkingFolder here(folder.Root());
        const std::optional<std::string> id = ReadOrMakeInstallId();
        ASSERT_TRUE(id);
        EXPECT_EQ(id->size(), 16u);
        EXPECT_EQ(ReadOrMakeInstallId(), id); // the next run reads the same id
        ids.push_back(*id);
    }
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());

    const std::set<std::string> first = Taking(ids, FirstRelease, 3000);
    EXPECT_GE(first.size(), 45u);
    EXPECT_LE(first.size(), 75u);
    EXPECT_EQ(Taking(ids, FirstRelease, 3000), first); // the same answer every run
    const std::set<std::string> next = Taking(ids, NextRelease, 3000);
    EXPECT_NE(next, first);                            // another release picks its own machines
    EXPECT_TRUE(Taking(ids, FirstRelease, 0).empty()); // halted
    EXPECT_EQ(Taking(ids, FirstRelease, 10000).size(), ids.size());
    // Widening keeps every machine that had it.
    const std::set<std::string> wider = Taking(ids, FirstRelease, 6000);
    EXPECT_TRUE(std::includes(wider.begin(), wider.end(), first.begin(), first.end()));
}

TEST(Rollout, PlacesAtTheEdges) {
    EXPECT_TRUE(PlaceFallsBelow(0, 1));
    EXPECT_FALSE(PlaceFallsBelow(0, 0));
    EXPECT_TRUE(PlaceFallsBelow(~0ull, 10000));
    EXPECT_FALSE(PlaceFallsBelow(~0ull, 9999));
    // 2^63 is the half: below 50.01 %, not below 50 %.
    EXPECT_TRUE(PlaceFallsBelow(1ull << 63, 5001));
    EXPECT_FALSE(PlaceFallsBelow(1ull << 63, 5000));
    EXPECT_EQ(PlaceOf(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9)),
              0x0102030405060708ull);
}

TEST(Rollout, AnIdThatIsNoIdIsMadeAgain) {
    TempFolder folder;
    WorkingFolder here(folder.Root());
    for (const char* kept : {"not hex at all\n", "0123", "0123456789abcdef0123456789abcdeg\n"}) {
        std::ofstream(InstallIdFileName) << kept;
        const std::optional<std::string> id = ReadOrMakeInstallId();
        ASSERT_TRUE(id);
        EXPECT_EQ(id->size(), 16u);
        EXPECT_EQ(FileContent(InstallIdFileName).size(), 33u);
    }
    std::ofstream(InstallIdFileName) << "00112233445566778899aabbccddeeff\n";
    EXPECT_EQ(ReadOrMakeInstallId(),
              std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
}

} // namespace
