// `velquor --replay` through the real binary: a run played by a script is kept in the data folder,
// and its replay ends with the recorded result and status 0; a doctored result, a damaged or cut
// file, or a missing one end in their status and say why. The replay never writes the saves.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/replay/ReplayFile.h"
#include "tests/support/VelquorProcess.h"

namespace fs = std::filesystem;

namespace {

using vqtest::Ran;
Ran Velquor(const std::string& args, const fs::path& dir) { return vqtest::RunVelquor(args, dir); }
std::string Bytes(const fs::path& p) { return vqtest::ReadFile(p); }
void Put(const fs::path& p, const std::string& bytes) { vqtest::WriteFile(p, bytes); }

}  // namespace

TEST(ReplayCliTest, KeptRunReplaysToItsResultAndBadFilesAreRefused) {
    const fs::path dir = fs::path(TEST_WORK_DIR) / "ReplayCliTest";
    fs::remove_all(dir);
    fs::create_directories(dir / "out");
    // Through the menu with the mouse, the tutorial skipped, a few lane changes, then on until the
    // ship meets something.
    Put(dir / "play.qa", vqtest::PlayUntilHitScript());
    Ran played = Velquor("--headless --data-dir data --script play.qa --output-dir out", dir);
    ASSERT_EQ(played.exitCode, 0) << played.output;
    const fs::path last = dir / "data" / "replays" / "last.vqr";
    ASSERT_TRUE(fs::exists(last)) << "the run did not end, or was not kept";
    EXPECT_EQ(Bytes(last), Bytes(dir / "data" / "replays" / "best.vqr"));
    const std::string prefs = Bytes(dir / "data" / "prefs.json");

    Ran ok = Velquor("--headless --replay data/replays/last.vqr", dir);
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    EXPECT_NE(ok.output.find("the re-simulated run matches"), std::string::npos) << ok.output;
    EXPECT_EQ(Bytes(dir / "data" / "prefs.json"), prefs);

    // A result raised after the run: a well-formed file whose run does not end there.
    auto rec = vq::replay::Decode(Bytes(last));
    ASSERT_TRUE(rec) << rec.error();
    rec->result.score += 1000;
    Put(dir / "doctored.vqr", vq::replay::Encode(*rec));
    std::string good = Bytes(last);
    std::string damaged = good;
    damaged[good.size() / 3] ^= 0x20;
    Put(dir / "damaged.vqr", damaged);
    Put(dir / "cut.vqr", good.substr(0, good.size() - 100));
    std::string newer = good;
    newer[4] = 9;
    Put(dir / "newer.vqr", newer);

    struct Case {
        const char* file;
        int code;
        std::string says;
    };
    const Case cases[] = {
        {"doctored.vqr", 1, "the replay did not end as recorded: score " + std::to_string(rec->result.score - 1000) +
                                " (recorded " + std::to_string(rec->result.score) + ")"},
        {"damaged.vqr", 1, "damaged.vqr: damaged: the checksum does not match"},
        {"cut.vqr", 1, "cut.vqr: truncated: " + std::to_string(good.size() - 100) + " of " + std::to_string(good.size())},
        {"newer.vqr", 1, "written in replay format version 9; this game reads versions 1 to 2"},
        {"missing.vqr", 2, "--replay: File does not exist: missing.vqr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Ran r = Velquor(std::string("--headless --replay ") + c.file, dir);
        EXPECT_EQ(r.exitCode, c.code) << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}
