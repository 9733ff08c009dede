// The desktop game without a display and when its X server goes away, through the real binary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/support/VelquorProcess.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& p) { return vqtest::ReadFile(p); }

fs::path WorkDir() {
    fs::path d = fs::path(TEST_WORK_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Starts a private Xvfb on a free display; returns its pid and display name, or pid 0.
pid_t StartXvfb(std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x1000x24", "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[32] = {};
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    if (n <= 0) {
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return 0;
    }
    display = ":" + std::string(buf, static_cast<std::size_t>(n));
    while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
    // The number is announced as the server starts; on a loaded machine its socket may come a
    // moment later. Wait for it (a few seconds at most) so the game does not find no display.
    const fs::path socket = fs::path("/tmp/.X11-unix") / ("X" + display.substr(1));
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return pid;
}

}  // namespace

TEST(DisplayTest, WithoutADisplayTheGameSaysSoAndExitsWithOne) {
    fs::path dir = WorkDir();
    fs::path out = dir / "console.txt";
    std::string cmd = "env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" VELQUOR_BIN "' --data-dir '" +
                      (dir / "data").string() + "' --frames 5 > '" + out.string() + "' 2>&1";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    std::string text = Read(out);
    EXPECT_NE(text.find("No display available"), std::string::npos) << text;
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
}

TEST(DisplayTest, LosingTheXServerEndsTheGameCleanlyWithItsSave) {
    fs::path dir = WorkDir();
    fs::path out = dir / "console.txt";
    std::string display;
    pid_t xvfb = 0, game = 0;
    // A fresh Xvfb now and then refuses its first client on a loaded machine (the game then says
    // there is no display and ends): that start is tried again, up to three times.
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
        xvfb = StartXvfb(display);
        if (xvfb == 0) GTEST_SKIP() << "Xvfb is not available";
        game = ::fork();
        if (game == 0) {
            ::unsetenv("SDL_VIDEODRIVER");
            ::setenv("DISPLAY", display.c_str(), 1);
            int f = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(f, 1);
            ::dup2(f, 2);
            std::string data = (dir / "data").string();
            ::execl(VELQUOR_BIN, VELQUOR_BIN, "--data-dir", data.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Let the window open and a few frames run (generous limits: a loaded machine with a
        // software GL takes its time to open a window).
        bool ended = false;
        for (int i = 0; i < 600 && !opened && !ended; ++i) {
            opened = Read(out).find("display: ") != std::string::npos;
            if (!opened) {
                ended = ::waitpid(game, nullptr, WNOHANG) == game;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        if (!opened) {
            if (!ended) {
                ::kill(game, SIGKILL);
                ::waitpid(game, nullptr, 0);
            }
            ::kill(xvfb, SIGKILL);
            ::waitpid(xvfb, nullptr, 0);
            if (Read(out).find("No display available") == std::string::npos)
                FAIL() << "the window never opened\n" << Read(out);
        }
    }
    ASSERT_TRUE(opened) << "the window never opened\n" << Read(out);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(xvfb, SIGKILL);
    ::waitpid(xvfb, nullptr, 0);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 600 && done == 0; ++i) {
        done = ::waitpid(game, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (done == 0) {
        ::kill(game, SIGKILL);
        ::waitpid(game, &status, 0);
        FAIL() << "the game did not end after its display went away\n" << Read(out);
    }
    std::string text = Read(out);
    ASSERT_TRUE(WIFEXITED(status)) << text;  // not aborted by a signal
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("connection to the display was lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("terminate called"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(dir / "data" / "prefs.json"));
}

// The session ending hangs up on the game (SIGHUP): it quits as a closed window does, through its
// quit path (saves written, services stopped, exit 0), keeping the run's collectibles. Started
// with the signal ignored (`nohup`), it plays on, and a SIGTERM ends it the same orderly way.
TEST(DisplayTest, AHangUpEndsARunAsClosingTheWindowDoes) {
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "hang-up ignored" : "hang-up");
        fs::path dir = WorkDir() / (ignored ? "nohup" : "plain");
        fs::create_directories(dir);
        fs::path out = dir / "console.txt";
        // Into a run; the state is dumped once the opening line of collectibles has been taken.
        vqtest::WriteFile(dir / "run.qa",
                          "wait 1.2\nclick DailyRewardCloseButton\nclick PlayButton\nclick SkipButton\nwait 5\n"
                          "dump state taken.json\nwait 600\n");
        pid_t game = ::fork();
        if (game == 0) {
            if (ignored) ::signal(SIGHUP, SIG_IGN);
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            // Mesa's GL driver (dlopen'ed, unloaded before exit) leaks a few bytes that
            // LeakSanitizer cannot attribute; this run draws with it to its orderly end.
            ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
            int f = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(f, 1);
            ::dup2(f, 2);
            std::string data = (dir / "data").string(), script = (dir / "run.qa").string(), o = dir.string();
            ::execl(VELQUOR_BIN, VELQUOR_BIN, "--data-dir", data.c_str(), "--script", script.c_str(), "--output-dir",
                    o.c_str(), "--seed", "1", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        auto waitFor = [&](int tenthsOfSeconds, int* status) {
            for (int i = 0; i < tenthsOfSeconds * 2; ++i) {
                if (::waitpid(game, status, WNOHANG) == game) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        };
        int status = 0;
        bool dumped = false;
        for (int i = 0; i < 1200 && !dumped; ++i) {
            dumped = fs::exists(dir / "taken.json");
            if (!dumped && waitFor(1, &status)) FAIL() << "the game ended early\n" << Read(out);
        }
        if (!dumped) {
            ::kill(game, SIGKILL);
            ::waitpid(game, nullptr, 0);
            FAIL() << "the run never reached its dump\n" << Read(out);
        }
        ::kill(game, SIGHUP);
        if (ignored) {
            EXPECT_FALSE(waitFor(10, &status)) << "the ignored hang-up ended the game\n" << Read(out);
            ::kill(game, SIGTERM);
        }
        if (!waitFor(100, &status)) {
            ::kill(game, SIGKILL);
            ::waitpid(game, &status, 0);
            FAIL() << "the game did not end after the signal\n" << Read(out);
        }
        const std::string text = Read(out);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself\n" << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_EQ(text.find("hung up") != std::string::npos, !ignored) << text;
        const auto taken = nlohmann::json::parse(Read(dir / "taken.json"));
        ASSERT_GT(taken["collectibles"].get<int>(), 0);
        const auto prefs = nlohmann::json::parse(Read(dir / "data" / "prefs.json"));
        EXPECT_GE(prefs["values"]["TotalCollectibles"]["value"].get<int>(), taken["collectibles"].get<int>());
    }
}
