/*
 * Checks the device identifier, the app information and quitting, with files going to a temporary
 * data folder. ResetForTests drops what Device and Prefs hold in memory, so the next read has to
 * come from disk, as it would after a restart.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "../storage/TempDir.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/device/Device.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is switched before the resets, so whatever is loaded afterwards comes from
        // the temporary folder.
        DataFolder::SetOverride(dir.path());
        Device::ResetForTests();
        Prefs::ResetForTests();
    }
    void TearDown() override {
        Device::ResetForTests();
        Prefs::ResetForTests();
        DataFolder::SetOverride({});
        // Quit leaves a quit request in the shared engine, which must not carry over into another
        // test.
        Engine::Get().Reset();
    }
    test::TempDir dir;
};

// Accepts exactly 32 hexadecimal digits in lower case; capital letters fail.
bool IsHexId(const std::string& s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST_F(DeviceTest, IdentifierIsGeneratedOnceAndKept) {
    const std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexId(id)) << id;
    Device::ResetForTests();  // as on the next launch
    EXPECT_EQ(Device::UniqueIdentifier(), id);
    // Another data folder is another installation.
    test::TempDir other;
    DataFolder::SetOverride(other.path());
    Device::ResetForTests();
    EXPECT_NE(Device::UniqueIdentifier(), id);
}

TEST_F(DeviceTest, DamagedIdentifierFileIsKeptAsideAndReplaced) {
    {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the identifier is read.
        std::ofstream(dir / "device_id") << "not-an-id";
    }
    LogCapture cap;
    const std::string id = Device::UniqueIdentifier();
    EXPECT_TRUE(IsHexId(id));
    EXPECT_TRUE(cap.ContainsSubstring("Device id file"));
    std::ifstream kept(dir / "device_id.corrupt-1");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not-an-id");
}

TEST_F(DeviceTest, AppInformation) {
    EXPECT_FALSE(Device::Model().empty());
    EXPECT_EQ(Device::OperatingSystem().rfind("Linux ", 0), 0u) << Device::OperatingSystem();
    EXPECT_GT(Device::OperatingSystem().size(), 6u);
    EXPECT_EQ(Device::PackageId(), "com.velquor.game");
    EXPECT_TRUE(Device::HasPermission("android.permission.POST_NOTIFICATIONS"));
    bool granted = false;
    Device::RequestPermission("android.permission.POST_NOTIFICATIONS", [&](bool g) { granted = g; });
    // The callback has to run before RequestPermission returns, since no frame is stepped in
    // between.
    EXPECT_TRUE(granted);
}

TEST_F(DeviceTest, QuitSavesTheStoreAndEndsTheLoop) {
    Prefs::SetInt("HighScore", 77);
    // No explicit save precedes this, so the 77 read back below can only have been written by
    // Quit.
    Device::Quit();
    EXPECT_TRUE(Engine::Get().quitRequested());
    Prefs::ResetForTests();
    EXPECT_EQ(Prefs::GetInt("HighScore"), 77);
}

}  // namespace
}  // namespace vq
