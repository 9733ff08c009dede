// Every way out of `velquor` through the real binary: one exit-code scheme (0 ok, 1 a failure at run
// time, 2 a bad option or a script error), and a message that names the option and the value.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/VelquorProcess.h"

namespace fs = std::filesystem;

namespace {

using RunResult = vqtest::Ran;
RunResult RunVelquor(const std::string& args, const fs::path& dir) { return vqtest::RunVelquor(args, dir); }

}  // namespace

TEST(ExitCodeTest, EveryCaseHasItsCodeAndAClearMessage) {
    fs::path dir = fs::path(TEST_WORK_DIR) / "ExitCodeTest";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "a-file") << "not a folder";
    std::ofstream(dir / "ok.qa") << "wait 0.2\nquit\n";
    std::ofstream(dir / "unknown.qa") << "wait 0.1\nfly away\n";
    std::ofstream(dir / "fails.qa") << "wait 0.1\nclick NoSuchButton\n";
    std::ofstream(dir / "dumps.qa") << "dump state state.json\nquit\n";
    // A data folder where no save can land (each file's temporary is taken by a folder), as on a
    // full disk: the run plays, every failed save is logged, and the exit status says so.
    fs::create_directories(dir / "blocked" / "prefs.json.tmp");
    fs::create_directories(dir / "blocked" / "daily_tasks.json.tmp");
    // Installs whose pattern file is broken: a copy of the game's data files with patterns.json damaged.
    const fs::path assets = fs::path(VELQUOR_BIN).parent_path() / "assets";
    for (const char* name : {"bad-json", "no-list", "no-usable"}) {
        fs::copy(assets, dir / name, fs::copy_options::recursive);
        fs::remove(dir / name / "patterns.json");
    }
    std::ofstream(dir / "bad-json" / "patterns.json") << "{\"obstaclePatterns\": [";
    std::ofstream(dir / "no-list" / "patterns.json") << "{\"patterns\": []}";
    std::ofstream(dir / "no-usable" / "patterns.json")
        << R"({"obstaclePatterns":[{"name":"only","difficulty":"Easy","obstacleRelationalData":[{"lane":0}]}]})";
    const std::string data = " --data-dir data --headless";
    struct Case {
        std::string args;
        int code;
        const char* says;  // part of the message ("" for none)
    };
    const Case cases[] = {
        {data + " --seconds 0.2", 0, ""},
        {"--help", 0, "Exit status: 0 ok, 1 a failure at run time, 2 a bad option or a script error"},
        {"--version", 0, "velquor 0.1.0 (commit "},
        {data + " --script ok.qa --output-dir .", 0, ""},
        {"--bogus", 2, "--bogus"},
        {data + " --seconds -1", 2, "--seconds: must be more than 0 and at most 10000000 seconds, got -1"},
        {data + " --seconds soon", 2, "--seconds: must be a number of seconds, got 'soon'"},
        {data + " --frames 0", 2, "--frames: must be a whole number from 1 to 1000000000, got 0"},
        {data + " --fps 0", 2, "--fps"},
        {data + " --width 10", 2, "--width"},
        {data + " --script missing.qa", 2, "--script: File does not exist: missing.qa"},
        {data + " --script unknown.qa", 2, "unknown.qa:2: unknown command 'fly'"},
        {data + " --script fails.qa", 2, "fails.qa:2: click"},
        {data + " --script ok.qa --output-dir no-such-folder", 2, "--output-dir"},
        {data + " --seconds 0.1 --log no-such-folder/log.txt", 2,
         "--log no-such-folder/log.txt: the folder no-such-folder does not exist"},
        {data + " --seconds 0.1 --screenshot no-such-folder/a.png", 2,
         "--screenshot no-such-folder/a.png: the folder no-such-folder does not exist"},
        {data + " --seconds 0.1 --screenshot-at 1 no-such-folder/a.png", 2, "--screenshot-at no-such-folder/a.png"},
        {data + " --seconds 0.1 --now yesterday", 2, "cannot read the time \"yesterday\""},
        {data + " --seconds 0.1 --tz Mars/Base", 2, "unknown time zone \"Mars/Base\""},
        {data + " --seconds 0.1 --assets no-such-folder", 2, "no-such-folder"},
        {"--headless --seconds 0.1 --data-dir a-file", 1, "--data-dir"},
        {data + " --seconds 2 --screenshot-at 100 late.png", 1,
         "--screenshot-at 100 late.png: the run ended at 2.00 s of run time, before 100 s; nothing was written"},
        {data + " --seconds 0.1 --docstore notaurl", 2, "--docstore: must be an http:// or https:// URL with a host, got 'notaurl'"},
        {data + " --seconds 0.1 --docstore ftp://example.org", 2, "--docstore: must be an http:// or https:// URL"},
        {data + " --seconds 0.1 --docstore http://", 2, "--docstore: must be an http:// or https:// URL"},
        {"--headless --seconds 0.5 --data-dir blocked", 1, "saves to the data folder"},
        // A broken install is a failure, naming the file and the fault, not a run without obstacles.
        {data + " --seconds 0.1 --assets bad-json", 1, "bad-json/patterns.json: not valid JSON"},
        {data + " --seconds 0.1 --assets no-list", 1, "no-list/patterns.json: missing the \"obstaclePatterns\" list"},
        {data + " --seconds 0.1 --assets no-usable", 1,
         "no-usable/patterns.json: no usable pattern (pattern 0 (only), entry 0: bad or missing objectType"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        RunResult r = RunVelquor(c.args, dir);
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        // No option's message is a wall of digits.
        EXPECT_EQ(r.output.find("1797693134862315708"), std::string::npos) << r.output;
    }
    // Output folders are never made on the user's behalf.
    EXPECT_FALSE(fs::exists(dir / "no-such-folder"));
    // A script's relative dumps land in --output-dir, or in a fresh temporary folder, never in the
    // folder velquor was started in.
    fs::create_directories(dir / "out");
    EXPECT_EQ(RunVelquor(data + " --script dumps.qa --output-dir out", dir).exitCode, 0);
    EXPECT_TRUE(fs::exists(dir / "out" / "state.json"));
    RunResult tmp = RunVelquor(data + " --script dumps.qa", dir);
    EXPECT_EQ(tmp.exitCode, 0) << tmp.output;
    EXPECT_FALSE(fs::exists(dir / "state.json"));
    auto at = tmp.output.find("script output: ");
    ASSERT_NE(at, std::string::npos) << tmp.output;
    std::string folder = tmp.output.substr(at + 15, tmp.output.find('\n', at) - at - 15);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "state.json")) << folder;
    fs::remove_all(folder);
}
