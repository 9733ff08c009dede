// Runs the real `velquor` binary headless and checks what it writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

#include "tests/support/VelquorProcess.h"

namespace fs = std::filesystem;

namespace {
std::string Read(const fs::path& p) { return vqtest::ReadFile(p); }
void Write(const fs::path& p, const std::string& text) { vqtest::WriteFile(p, text); }
using RunResult = vqtest::Ran;
// `env`: assignments for the program's environment, e.g. "A=1 B=2".
RunResult Velquor(const std::string& args, const fs::path& dir, const std::string& env = "") {
    return vqtest::RunVelquor(args, dir, env);
}

class AppTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        // Each test gets a directory named after itself, emptied first, so files left by an
        // earlier run cannot satisfy a check. It is not removed afterwards.
        dir = fs::path(TEST_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
};

// One dump is taken before any input and one after the swipe and key press, so a comparison covers
// both the untouched start and the reaction to input.
const char* kScript = R"(# a short scripted run
wait 2.5
dump objects objects-early.json
frames 30
swipe left
key P
wait 3
dump objects objects-late.json
quit
)";
}  // namespace

TEST_F(AppTest, SameSeedScriptAndClockGiveIdenticalRuns) {
    Write(dir / "run.qa", kScript);
    auto args = [](int seed, const char* tag) {
        return std::string("--headless --demo --seed ") + std::to_string(seed) + " --now 2026-03-01T10:00:00 --tz +01:00" +
               " --data-dir data-" + tag + " --script run.qa --output-dir . --log log-" + tag + ".txt";
    };
    ASSERT_EQ(Velquor(args(7, "a"), dir).exitCode, 0);
    fs::rename(dir / "objects-late.json", dir / "late-a.json");
    fs::rename(dir / "objects-early.json", dir / "early-a.json");
    ASSERT_EQ(Velquor(args(7, "b"), dir).exitCode, 0);
    std::string logA = Read(dir / "log-a.txt"), logB = Read(dir / "log-b.txt");
    ASSERT_FALSE(logA.empty());
    EXPECT_EQ(logA, logB);
    EXPECT_EQ(Read(dir / "early-a.json"), Read(dir / "objects-early.json"));
    EXPECT_EQ(Read(dir / "late-a.json"), Read(dir / "objects-late.json"));
    EXPECT_NE(Read(dir / "late-a.json").find("\"position\""), std::string::npos);

    // A different seed must change the run, or the comparison above proves nothing.
    ASSERT_EQ(Velquor(args(8, "c"), dir).exitCode, 0);
    EXPECT_NE(Read(dir / "log-c.txt"), logA);
}

TEST_F(AppTest, TheGamesQaRunIsDeterministicAndEndsInGameOver) {
    const char* dumps[] = {"menu-state.json", "running-state.json", "over-state.json", "over-prefs.json",
                           "restart-state.json", "paused-state.json", "menu-again-state.json", "final-prefs.json"};
    std::string first[std::size(dumps)];
    std::string firstLog;
    // With the online services on (the embedded docstore answers sign-in, names and uploads): the
    // answers reach the game at frames fixed by when they were asked, so every pass logs alike,
    // the network's lines included. Five passes, as timing faults show only now and then.
    for (int pass = 0; pass < 5; ++pass) {
        std::string tag(1, static_cast<char>('a' + pass));
        // One fresh data folder of the same name for both passes: the log names the folder.
        fs::remove_all(dir / "data");
        RunResult r = Velquor("--headless --seed 1 --now 2026-03-01T10:00:00 --tz +01:00 --data-dir data"
                              " --script '" QA_DIR "/run_core.qa' --output-dir . --log game-" + tag + ".txt",
                              dir);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::string log = Read(dir / ("game-" + tag + ".txt"));
        for (std::size_t i = 0; i < std::size(dumps); ++i) {
            std::string text = Read(dir / dumps[i]);
            ASSERT_FALSE(text.empty()) << dumps[i];
            if (pass == 0)
                first[i] = text;
            else
                EXPECT_EQ(text, first[i]) << dumps[i] << " differs between two runs";
        }
        if (pass == 0)
            firstLog = log;
        else
            EXPECT_EQ(log, firstLog) << "pass " << pass;
    }
    // The online part did run: the board signed in and took the run's uploads.
    EXPECT_NE(firstLog.find("Collectibles uploaded to "), std::string::npos) << firstLog;
    EXPECT_NE(first[2].find("\"isGameOver\": true"), std::string::npos) << first[2];
    EXPECT_NE(first[0].find("\"isInMenu\": true"), std::string::npos) << first[0];
    EXPECT_NE(firstLog.find("[COLLISION]"), std::string::npos);
}

TEST_F(AppTest, ScriptErrorsNameTheLineAndFailTheRun) {
    struct Case {
        const char* script;
        const char* expected;
    };
    const Case cases[] = {
        {"wait 1\nfly away\n", "bad.qa:2: unknown command 'fly'"},
        {"# comment\nwait soon\n", "bad.qa:2: wait: bad seconds 'soon'"},
        {"swipe sideways\n", "bad.qa:1: swipe: bad direction 'sideways'"},
        {"frames -3\n", "bad.qa:1: frames: bad frame count '-3'"},
        {"key Banana\n", "bad.qa:1: key: unknown key 'Banana'"},
        {"dump weather out.json\n", "bad.qa:1: dump: cannot dump 'weather'"},
        {"dump objects bad.qa/x.json\n", "bad.qa:1: dump: cannot write './bad.qa/x.json': the folder ./bad.qa does not exist"},
    };
    for (const auto& c : cases) {
        Write(dir / "bad.qa", c.script);
        RunResult r = Velquor("--headless --demo --script bad.qa --output-dir .", dir);
        EXPECT_NE(r.exitCode, 0) << c.script;
        EXPECT_NE(r.output.find(c.expected), std::string::npos) << "wanted: " << c.expected << "\ngot: " << r.output;
    }
}

TEST_F(AppTest, HelpListsTheOptionsAndBadOptionsFail) {
    RunResult help = Velquor("--help", dir);
    EXPECT_EQ(help.exitCode, 0);
    for (const char* opt : {"--headless", "--seed", "--data-dir", "--fps", "--seconds", "--frames", "--script", "--log",
                            "--now", "--tz", "--msaa", "--screenshot-at", "--assets"})
        EXPECT_NE(help.output.find(opt), std::string::npos) << opt;
    EXPECT_NE(Velquor("--headless --fps 0", dir).exitCode, 0);
    EXPECT_NE(Velquor("--headless --script missing.qa", dir).exitCode, 0);
}

TEST_F(AppTest, ScreenshotsAtRunTimesAndTheWindowsMultisampling) {
    auto png = [](const fs::path& p) { return Read(p).substr(0, 8) == "\x89PNG\r\n\x1a\n"; };
    // Mesa's GL driver (dlopen'ed, unloaded before exit) leaks a few bytes that LeakSanitizer cannot
    // attribute; these runs draw with it. The game's own code is leak-checked by the other runs.
    const std::string gl = "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1";
    // Headless: the frames at 0.5 s and 1 s, then the run goes on to its end.
    // A data folder of its own: the default one is shared with every other run on the machine.
    RunResult r = Velquor("--headless --demo --data-dir data --seconds 1.5 --width 160 --height 240 "
                          "--screenshot-at 0.5 early.png --screenshot-at 1 late.png",
                          dir, gl);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(png(dir / "early.png"));
    EXPECT_TRUE(png(dir / "late.png"));
    EXPECT_NE(Read(dir / "early.png"), Read(dir / "late.png"));
    // The desktop loop (SDL's offscreen driver) gets the same options, multisampling off.
    r = Velquor("--demo --data-dir data --frames 20 --width 160 --height 240 --msaa 0 --screenshot-at 0 window.png", dir, gl);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(png(dir / "window.png"));

    struct Bad {
        const char* args;
        const char* message;
    };
    const Bad bad[] = {
        {"--headless --demo --msaa 17", "--msaa"},
        {"--headless --demo --msaa x", "--msaa"},
        {"--headless --demo --screenshot-at soon a.png", "--screenshot-at"},
        {"--headless --demo --screenshot-at -1 a.png", "--screenshot-at"},
        {"--headless --demo --screenshot-at 1", "--screenshot-at"},
    };
    for (const Bad& b : bad) {
        RunResult f = Velquor(b.args, dir);
        EXPECT_NE(f.exitCode, 0) << b.args;
        EXPECT_NE(f.output.find(b.message), std::string::npos) << b.args << "\n" << f.output;
    }
}

TEST_F(AppTest, ADamagedLeaderboardStoreIsSetAsideAndAFreshOneServes) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {{"garbage", std::string(4096, '\x5a')},
                          {"cut header", std::string("SQLite for")},
                          {"empty", std::string()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "data");
        fs::create_directories(dir / "data");
        Write(dir / "data" / "leaderboard.db", c.bytes);
        RunResult r = Velquor("--headless --seed 1 --data-dir data --seconds 2 --log log.txt", dir);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string log = Read(dir / "log.txt");
        EXPECT_EQ(log.find("Playing offline"), std::string::npos) << log;
        // The board answers: no failed request, and the store is a database again.
        EXPECT_EQ(log.find("Failed to"), std::string::npos) << log;
        EXPECT_EQ(log.find("failed"), std::string::npos) << log;
        EXPECT_EQ(Read(dir / "data" / "leaderboard.db").substr(0, 15), "SQLite format 3");
        if (!c.bytes.empty()) {
            // The damaged store is kept, byte for byte, beside the fresh one.
            EXPECT_NE(log.find("leaderboard.db.corrupt-1"), std::string::npos) << log;
            EXPECT_EQ(Read(dir / "data" / "leaderboard.db.corrupt-1"), c.bytes);
        }
        // The next start finds the fresh store readable: nothing more is set aside.
        RunResult again = Velquor("--headless --seed 1 --data-dir data --seconds 1 --log log2.txt", dir);
        ASSERT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(Read(dir / "log2.txt").find("corrupt"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir / "data" / "leaderboard.db.corrupt-2"));
    }
}
