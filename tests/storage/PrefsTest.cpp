/*
 * Tests the preference store and the data folder against real files. The store keeps typed values
 * in memory and writes them as JSON when Save is called, so most tests follow one path: set, save,
 * forget with ResetForTests, load, compare. Other tests damage the file, block its temporary file
 * or kill a process while it saves, and check that an old or new state survives whole. The store
 * and the folder override belong to the whole process, so the fixture sets and clears them for
 * each test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "TempDir.h"
#include "platform/core/Log.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

// Reads in binary, so the bytes compare exactly. A file that cannot be opened gives an empty
// string and no error.
std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Replaces the whole content. The stream closes on return, so the text is in the file before the
// caller loads it.
void Spit(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

class PrefsTest : public ::testing::Test {
protected:
    // The override comes before the load, so anything that asks for the default location also
    // stays inside the temporary folder. The load has to succeed although the test has not saved a
    // file yet.
    void SetUp() override {
        DataFolder::SetOverride(dir.path());
        Prefs::ResetForTests();
        file = dir / "prefs.json";
        ASSERT_TRUE(Prefs::Load(file));
    }
    void TearDown() override {
        Prefs::ResetForTests();
        DataFolder::SetOverride({});
    }
    // Saves, forgets everything in memory and loads the file again.
    void SaveAndReload() {
        ASSERT_TRUE(Prefs::Save());
        Prefs::ResetForTests();
        ASSERT_TRUE(Prefs::Load(file));
    }
    // Declared here so that it outlives TearDown, which still works with the store.
    test::TempDir dir;
    fs::path file;
};

TEST_F(PrefsTest, ReadingWithAnotherTypeGivesTheCallersDefault) {
    Prefs::SetInt("i", 7);
    Prefs::SetFloat("f", 2.5f);
    Prefs::SetString("s", "text");
    for (int pass = 0; pass < 2; ++pass) {  // in memory, then after a save and reload
        SCOPED_TRACE(pass == 0 ? "in memory" : "reloaded");
        EXPECT_EQ(Prefs::GetInt("i", -1), 7);
        // A number is not converted: an int read as a float gives the caller's default and not 7.
        // The odd defaults such as -1.5 cannot be mistaken for a stored value or for zero.
        EXPECT_EQ(Prefs::GetFloat("i", -1.5f), -1.5f);
        EXPECT_EQ(Prefs::GetString("i", "dflt"), "dflt");
        EXPECT_EQ(Prefs::GetFloat("f", -1.5f), 2.5f);
        EXPECT_EQ(Prefs::GetInt("f", -1), -1);
        EXPECT_EQ(Prefs::GetString("f", "dflt"), "dflt");
        EXPECT_EQ(Prefs::GetString("s", "dflt"), "text");
        EXPECT_EQ(Prefs::GetInt("s", -1), -1);
        EXPECT_EQ(Prefs::GetFloat("s", -1.5f), -1.5f);
        EXPECT_EQ(Prefs::GetInt("missing"), 0);
        EXPECT_EQ(Prefs::GetString("missing"), "");
        // Also runs at the end of the second pass, where it does no harm.
        SaveAndReload();
    }
    // Setting another type replaces the value and its type.
    Prefs::SetString("i", "now text");
    EXPECT_EQ(Prefs::GetInt("i", -1), -1);
    EXPECT_EQ(Prefs::GetString("i"), "now text");
}

TEST_F(PrefsTest, ValuesRoundTripExactlyThroughTheFile) {
    const float awkward = 0.1f;
    Prefs::SetFloat("awkward", awkward);
    Prefs::SetFloat("tiny", std::numeric_limits<float>::denorm_min());
    // JSON has no number for infinity or NaN, so the file needs another form for these two, and it
    // must load as the same value.
    Prefs::SetFloat("inf", std::numeric_limits<float>::infinity());
    Prefs::SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
    Prefs::SetInt("min", std::numeric_limits<int>::min());
    Prefs::SetInt("max", std::numeric_limits<int>::max());
    // Holds a quote, a backslash, a line break and a three-byte UTF-8 character, which need
    // escaping or must pass through unchanged.
    Prefs::SetString("unicode", "Bowler\"Ace\\\n\xE2\x9C\x85");
    Prefs::SetString("", "empty key");
    SaveAndReload();
    EXPECT_EQ(Prefs::GetFloat("awkward"), awkward);
    EXPECT_EQ(Prefs::GetFloat("tiny"), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(Prefs::GetFloat("inf"), std::numeric_limits<float>::infinity());
    // NaN is not equal to itself, so this one needs isnan and not a comparison.
    EXPECT_TRUE(std::isnan(Prefs::GetFloat("nan")));
    EXPECT_EQ(Prefs::GetInt("min"), std::numeric_limits<int>::min());
    EXPECT_EQ(Prefs::GetInt("max"), std::numeric_limits<int>::max());
    EXPECT_EQ(Prefs::GetString("unicode"), "Bowler\"Ace\\\n\xE2\x9C\x85");
    EXPECT_EQ(Prefs::GetString(""), "empty key");
    // Human-readable: the short form of the float, each value with its type.
    const std::string text = Slurp(file);
    // The float nearest to 0.1 is slightly larger than 0.1, and written as a double it would show
    // many more digits. The file must hold the short text that still reads back as the same float.
    EXPECT_NE(text.find("\"awkward\": {\n            \"type\": \"float\",\n            \"value\": 0.1\n"),
              std::string::npos)
        << text;
}

TEST_F(PrefsTest, DeleteKeyAndDeleteAllReachTheFile) {
    Prefs::SetInt("a", 1);
    Prefs::SetInt("b", 2);
    Prefs::SetString("c", "3");
    Prefs::DeleteKey("b");
    // Deleting a key that does not exist must pass without harm to the others.
    Prefs::DeleteKey("never-there");
    EXPECT_TRUE(Prefs::HasKey("a"));
    EXPECT_FALSE(Prefs::HasKey("b"));
    SaveAndReload();
    EXPECT_EQ(Prefs::Keys(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(Prefs::GetInt("b", -1), -1);
    Prefs::DeleteAll();
    EXPECT_FALSE(Prefs::HasKey("a"));
    // Saving the empty store must overwrite the old file. Otherwise a and c would come back with
    // the load.
    SaveAndReload();
    EXPECT_TRUE(Prefs::Keys().empty());
}

TEST_F(PrefsTest, SettingChangesMemoryOnlyUntilSave) {
    Prefs::SetInt("HighScore", 10);
    ASSERT_TRUE(Prefs::Save());
    Prefs::SetInt("HighScore", 99);
    // Another process (or the next launch) reading the file still sees the saved state.
    Prefs::ResetForTests();
    ASSERT_TRUE(Prefs::Load(file));
    EXPECT_EQ(Prefs::GetInt("HighScore"), 10);
}

// Kept in memory, a store still reads its file and answers with what was set, but a save leaves the
// file as it was, with write-behind on or off.
TEST_F(PrefsTest, InMemoryStoreReadsItsFileAndWritesNothing) {
    Prefs::SetInt("HighScore", 10);
    ASSERT_TRUE(Prefs::Save());
    const std::string saved = Slurp(file);
    Prefs::ResetForTests();
    // Set after the reset and before the load. The reset further down also ends this mode, so it
    // has to be chosen again for each new store.
    Prefs::KeepInMemory(true);
    ASSERT_TRUE(Prefs::Load(file));
    EXPECT_EQ(Prefs::GetInt("HighScore"), 10);
    Prefs::SetInt("HighScore", 99);
    Prefs::SetString("Ship", "Manta");
    // Save reports success although it writes nothing, so callers need no special case for this
    // mode.
    EXPECT_TRUE(Prefs::Save());
    Prefs::SetWriteBehind(true);
    EXPECT_TRUE(Prefs::Save());
    Prefs::SetWriteBehind(false);
    EXPECT_EQ(Prefs::GetInt("HighScore"), 99);
    EXPECT_EQ(Slurp(file), saved);
    EXPECT_FALSE(fs::exists(dir / "prefs.json.tmp"));
    Prefs::ResetForTests();  // and the next store writes again
    ASSERT_TRUE(Prefs::Load(file));
    Prefs::SetInt("HighScore", 7);
    ASSERT_TRUE(Prefs::Save());
    EXPECT_NE(Slurp(file), saved);
}

TEST_F(PrefsTest, UnreadableFilesAreKeptAsideAndTheStoreStartsEmpty) {
    // Each entry is a name for the trace and the file's content. The first lacks two closing
    // braces. The binary one gives its length of 4, since it starts with a zero byte that would
    // otherwise end the string. The last version, 4294967297, is 2^32 + 1 and becomes 1 when cut
    // to 32 bits, so it must be compared at full width to be refused.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "{\"values\": {\"a\": {\"type\": \"int\", \"value\": 1}"},
        {"empty file", ""},
        {"binary", std::string("\0\x01\xff\xfe", 4)},
        {"array at top", "[1, 2, 3]"},
        {"no values", "{\"format\": \"velquor-prefs\", \"version\": 1}"},
        {"value of the wrong type", "{\"values\": {\"a\": {\"type\": \"int\", \"value\": \"1\"}}}"},
        {"unknown type", "{\"values\": {\"a\": {\"type\": \"bool\", \"value\": true}}}"},
        {"newer version", "{\"version\": 2, \"values\": {}}"},
        {"version that wraps to 1 as an int", "{\"version\": 4294967297, \"values\": {}}"},
    };
    int n = 0;
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        ++n;
        Spit(file, content);
        Prefs::ResetForTests();
        LogCapture cap;
        EXPECT_FALSE(Prefs::Load(file));
        EXPECT_TRUE(Prefs::Keys().empty());
        // The files kept from earlier rounds stay in the folder, so the number at the end goes up
        // by one each round and no kept file is overwritten.
        const fs::path aside = dir / ("prefs.json.corrupt-" + std::to_string(n));
        ASSERT_TRUE(fs::exists(aside));
        EXPECT_EQ(Slurp(aside), content);  // kept byte for byte
        EXPECT_FALSE(fs::exists(file));
        // Exactly one entry: the error that names both the old path and the new one.
        ASSERT_EQ(cap.entries().size(), 1u);
        EXPECT_EQ(cap.entries()[0].level, LogLevel::Error);
        EXPECT_NE(cap.entries()[0].message.find(file.string() + " "), std::string::npos);
        EXPECT_NE(cap.entries()[0].message.find(aside.string()), std::string::npos);
        // The store works on: a save writes a fresh, readable file beside the kept one.
        Prefs::SetInt("after", n);
        ASSERT_TRUE(Prefs::Save());
        Prefs::ResetForTests();
        ASSERT_TRUE(Prefs::Load(file));
        EXPECT_EQ(Prefs::GetInt("after"), n);
    }
}

TEST_F(PrefsTest, ValuesBeyondTheirTypesRangeAreLeftOutAndTheRestIsKept) {
    // 18446744073709551615 is 2^64 - 1, Above and Below are one step outside the 32-bit range, and
    // 1e39 is beyond the largest float, about 3.4e38. Max and Min sit exactly on the limits and
    // must stay.
    Spit(file, R"({"format": "velquor-prefs", "version": 1, "values": {
        "TotalCollectibles": {"type": "int", "value": 18446744073709551615},
        "Above": {"type": "int", "value": 2147483648},
        "Below": {"type": "int", "value": -2147483649},
        "Huge": {"type": "float", "value": 1e39},
        "Max": {"type": "int", "value": 2147483647},
        "Min": {"type": "int", "value": -2147483648},
        "Speed": {"type": "float", "value": 3.5},
        "Forever": {"type": "float", "value": "Infinity"},
        "Name": {"type": "string", "value": "Ace"}}})");
    Prefs::ResetForTests();
    LogCapture cap;
    // The load succeeds here. A number out of range costs only its own key, while a value of the
    // wrong type makes the whole file unreadable.
    ASSERT_TRUE(Prefs::Load(file));
    for (const char* key : {"TotalCollectibles", "Above", "Below", "Huge"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(Prefs::HasKey(key));
        bool named = false;
        // Looks for a warning that names the key in quotes, so a user can tell which value was
        // left out.
        for (const auto& e : cap.entries())
            named |=
                e.level == LogLevel::Warning && e.message.find(std::string("\"") + key + "\"") != std::string::npos;
        EXPECT_TRUE(named);
    }
    EXPECT_EQ(Prefs::GetInt("TotalCollectibles", 0), 0);
    EXPECT_EQ(Prefs::GetInt("Max"), std::numeric_limits<int>::max());
    EXPECT_EQ(Prefs::GetInt("Min"), std::numeric_limits<int>::min());
    EXPECT_EQ(Prefs::GetFloat("Speed"), 3.5f);
    // Infinity written as text is a valid float, unlike the number 1e39, which is only too large.
    EXPECT_TRUE(std::isinf(Prefs::GetFloat("Forever")));
    EXPECT_EQ(Prefs::GetString("Name"), "Ace");
    EXPECT_TRUE(fs::exists(file));  // not moved aside
}

TEST_F(PrefsTest, WithoutAnExplicitLoadTheStoreIsTheDataFoldersFile) {
    Prefs::SetInt("k", 5);
    ASSERT_TRUE(Prefs::Save());
    Prefs::ResetForTests();
    // The reset dropped the path as well as the values, so this read has to find the file through
    // the data folder.
    EXPECT_EQ(Prefs::GetInt("k"), 5);  // loaded on first use
    EXPECT_EQ(Prefs::FilePath(), dir / "prefs.json");
}

TEST_F(PrefsTest, AFailedSaveReportsAndLeavesTheFileAlone) {
    Prefs::SetInt("k", 1);
    ASSERT_TRUE(Prefs::Save());
    // The temporary file's place is taken by a folder: the write cannot even start.
    fs::create_directory(dir / "prefs.json.tmp");
    Prefs::SetInt("k", 2);
    LogCapture cap;
    EXPECT_FALSE(Prefs::Save());
    EXPECT_TRUE(cap.ContainsSubstring("Failed to save the preference store"));
    Prefs::ResetForTests();
    ASSERT_TRUE(Prefs::Load(file));
    // The file still holds 1. The 2 existed only in memory and went with the reset.
    EXPECT_EQ(Prefs::GetInt("k"), 1);
}

// A child process saves 500 times in a row and is killed with SIGKILL at some moment; whatever
// moment it was, the file parses and holds exactly one of the saved states.
TEST_F(PrefsTest, KillDuringSaveNeverLeavesAHalfFile) {
    // Makes a text of about 2000 characters that depends on i, which makes the file long enough to
    // be cut in the middle. Callers add 26 so that the counter -1 does not give a negative
    // remainder: -1 + 26 = 25 gives 'z', and 0 + 26 gives 'a' again.
    auto padFor = [](int i) { return std::string(2000, static_cast<char>('a' + i % 26)) + std::to_string(i); };
    Prefs::SetInt("counter", -1);
    Prefs::SetString("pad", padFor(-1 + 26));
    ASSERT_TRUE(Prefs::Save());
    // The fixed seed gives the same delays in each run, though the moment of the kill still
    // depends on the machine.
    std::mt19937 rng(1234);
    int midSaveKills = 0;
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        // The child writes one byte when it is about to start saving. The parent waits for it, so
        // the random delay is not used up by the fork.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            char c = 1;
            // The child leaves with _exit on each path, so it does not go on into the test
            // framework or run the parent's exit handlers. The codes 2 and 3 tell a failed save
            // from a failed pipe write.
            if (write(ready[1], &c, 1) != 1) _exit(3);
            for (int i = 0; i < 500; ++i) {
                Prefs::SetInt("counter", i);
                // The pad always belongs to the counter, so a file that mixed two states would be
                // noticed by the comparison after the load.
                Prefs::SetString("pad", padFor(i + 26));
                if (!Prefs::Save()) _exit(2);
            }
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        // Between 0.2 and 30 milliseconds, to hit different points of the 500 saves.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 30000)(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        // Waits until the child is gone, so nobody writes the file while it is checked.
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child that finished before the signal shows a normal exit, which must be 0. Only the
        // others count as killed.
        if (WIFSIGNALED(status)) ++midSaveKills;
        else ASSERT_EQ(WEXITSTATUS(status), 0);

        const std::string text = Slurp(file);
        // Parsed without exceptions, so a broken file fails with the round and the start of its
        // text.
        auto j = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << "round " << round << ": " << text.substr(0, 200);
        Prefs::ResetForTests();
        LogCapture cap;
        ASSERT_TRUE(Prefs::Load(file)) << "round " << round;
        // The default of -100 is outside the allowed range, so a missing key fails the next check.
        // A counter of -1 is allowed: it is the state saved before the first round.
        const int counter = Prefs::GetInt("counter", -100);
        ASSERT_GE(counter, -1);
        ASSERT_LE(counter, 499);
        EXPECT_EQ(Prefs::GetString("pad"), padFor(counter + 26)) << "round " << round;
    }
    // The test only means something when the kills land while saving.
    EXPECT_GT(midSaveKills, rounds / 2);
}

TEST(DataFolderTest, LocationFollowsTheOverrideThenXdgThenHome) {
    test::TempDir dir;
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    // Copied at once, because setenv may make the pointer from getenv invalid. Afterwards oldXdg
    // only tells whether the variable was set.
    std::string savedXdg = oldXdg ? oldXdg : "";
    setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    DataFolder::SetOverride({});
    EXPECT_EQ(DataFolder::DefaultPath(), dir / "xdg" / "velquor");
    EXPECT_EQ(DataFolder::Path(), dir / "xdg" / "velquor");
    EXPECT_TRUE(fs::is_directory(dir / "xdg" / "velquor"));  // created on demand
    setenv("XDG_DATA_HOME", "relative/path", 1);                // ignored, as XDG says
    const char* home = std::getenv("HOME");
    // HOME can be unset in a bare environment, and the check is then skipped.
    if (home) {
        EXPECT_EQ(DataFolder::DefaultPath(), fs::path(home) / ".local" / "share" / "velquor");
    }
    DataFolder::SetOverride(dir / "custom");
    EXPECT_EQ(DataFolder::Path(), dir / "custom");
    EXPECT_EQ(DataFolder::File("daily_tasks.json"), dir / "custom" / "daily_tasks.json");
    // Restores the environment, which later tests in this process share. A variable that was not
    // set is removed and not left empty.
    if (oldXdg) setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    DataFolder::SetOverride({});
}

TEST(DataFolderTest, WholeFileTextWriteAndRead) {
    test::TempDir dir;
    DataFolder::SetOverride(dir.path());
    EXPECT_FALSE(DataFolder::Exists("daily_tasks.json"));
    auto missing = DataFolder::ReadText("daily_tasks.json");
    ASSERT_FALSE(missing.ok());
    // The error names the file, so a log line built from it says what was missing.
    EXPECT_NE(missing.error().find("daily_tasks.json"), std::string::npos);
    const std::string text = "{\n    \"dailyChallenges\": []\n}\xE2\x9C\x85";
    ASSERT_TRUE(DataFolder::WriteTextAtomic("daily_tasks.json", text));
    ASSERT_TRUE(DataFolder::WriteTextAtomic("daily_tasks.json", text));  // replaces
    EXPECT_EQ(DataFolder::ReadText("daily_tasks.json").ValueOr(""), text);
    // The temporary file must be gone after a successful write.
    EXPECT_FALSE(fs::exists(dir / "daily_tasks.json.tmp"));
    // Into a folder that cannot exist (its parent is a file): reported, nothing thrown.
    LogCapture cap;
    EXPECT_FALSE(DataFolder::WriteTextAtomic(dir / "daily_tasks.json" / "x.json", "x"));
    EXPECT_TRUE(cap.ContainsSubstring("Failed to write"));
    DataFolder::SetOverride({});
}

}  // namespace
}  // namespace vq

namespace vq {
namespace {

// Repeats the fixture for the mode in which saves are written in the background.
class PrefsWriteBehindTest : public PrefsTest {
protected:
    void TearDown() override {
        // Switched off first, because that waits for a pending write. If the base class reset the
        // store before this, a late write could still reach the file of a finished test.
        Prefs::SetWriteBehind(false);
        PrefsTest::TearDown();
    }
};

TEST_F(PrefsWriteBehindTest, SavesReachTheFileAndTheLastStateWins) {
    Prefs::SetWriteBehind(true);
    // Saves come faster than they need to be written. Only the last state has to be in the file,
    // and states in between may be skipped.
    for (int i = 1; i <= 200; ++i) {
        Prefs::SetInt("TotalCollectibles", i);
        ASSERT_TRUE(Prefs::Save());
    }
    // Waits until the background write is done. Without it the comparison below would race with
    // the writer.
    Prefs::Flush();
    EXPECT_EQ(Slurp(file), Prefs::ToJsonText());
    Prefs::SetInt("TotalCollectibles", 201);
    ASSERT_TRUE(Prefs::Save());
    Prefs::SetWriteBehind(false);  // waits for the pending write
    Prefs::ResetForTests();
    ASSERT_TRUE(Prefs::Load(file));
    EXPECT_EQ(Prefs::GetInt("TotalCollectibles"), 201);
}

TEST_F(PrefsWriteBehindTest, AFailedBackgroundWriteIsLoggedAndReportsNothingWritten) {
    // A path below a regular file cannot be written, not even by root.
    Spit(dir / "blocker", "x");
    fs::path bad = dir / "blocker" / "prefs.json";
    // Loading from a path that cannot exist succeeds like a first start, so the failure shows up
    // only when something is written.
    ASSERT_TRUE(Prefs::Load(bad));
    Prefs::SetWriteBehind(true);
    LogCapture cap;
    Prefs::SetInt("HighScore", 6);
    // The result is not checked, because the write happens later. The failure is reported through
    // the log.
    Prefs::Save();
    // Must come before the log is searched, since the error is logged by the background write.
    Prefs::Flush();
    EXPECT_TRUE(cap.ContainsSubstring("Failed to save the preference store"));
    EXPECT_EQ(Slurp(dir / "blocker"), "x");
}

}  // namespace
}  // namespace vq
