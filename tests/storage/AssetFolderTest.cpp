/*
 * Checks where the asset folder is looked for and how the search reports failure. Candidates lists
 * the folders to try, Locate takes one that holds a marker file, and File builds a path inside it.
 * An override replaces the whole list and stays set for the process, so both tests clear it at the
 * end.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/storage/AssetFolder.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

TEST(AssetFolderTest, CandidatesAreBesideTheProgramThenTheInstallPrefixUnlessGiven) {
    // Both paths come from the program's own path: its folder /opt/game/bin plus assets, then the
    // prefix /opt/game above it plus share/velquor/assets.
    EXPECT_EQ(AssetFolder::Candidates("/opt/game/bin/velquor"),
              (std::vector<fs::path>{"/opt/game/bin/assets", "/opt/game/share/velquor/assets"}));
    AssetFolder::SetOverride("/data/mine");
    EXPECT_EQ(AssetFolder::Candidates("/opt/game/bin/velquor"), (std::vector<fs::path>{"/data/mine"}));
    AssetFolder::SetOverride({});
    // This process: the test program's own folder.
    auto own = AssetFolder::Candidates();
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0], AssetFolder::ExecutablePath().parent_path() / "assets");
}

TEST(AssetFolderTest, LocateTakesTheFirstFolderWithTheMarkerAndNamesEveryPathTriedOtherwise) {
    test::TempDir dir;
    const fs::path given = dir / "given";
    fs::create_directories(given / "patterns.json");  // a folder, not a file
    AssetFolder::SetOverride(given);
    auto none = AssetFolder::Locate("patterns.json");
    ASSERT_FALSE(none.ok());
    // A folder with the marker's name does not count as the marker. The message tells this case
    // apart from a folder that does not exist.
    EXPECT_NE(none.error().find(given.string() + " (no patterns.json)"), std::string::npos) << none.error();

    AssetFolder::SetOverride(dir / "missing");
    none = AssetFolder::Locate("patterns.json");
    ASSERT_FALSE(none.ok());
    EXPECT_NE(none.error().find((dir / "missing").string() + " (no such folder)"), std::string::npos) << none.error();

    const fs::path good = dir / "good";
    fs::create_directories(good);
    std::ofstream(good / "patterns.json") << "{}";
    AssetFolder::SetOverride(good);
    auto found = AssetFolder::Locate("patterns.json");
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(*found, good);
    EXPECT_EQ(AssetFolder::File("patterns.json"), good / "patterns.json");
    AssetFolder::SetOverride({});
}

}  // namespace
}  // namespace vq
