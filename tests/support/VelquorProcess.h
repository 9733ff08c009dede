#pragma once
// For tests that run the real `velquor` binary (the including target defines VELQUOR_BIN) in a
// folder of their own and read what it wrote.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vqtest {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Ran {
    int exitCode;        // -1 when the program did not exit by itself (a signal)
    std::string output;  // stdout and stderr
};

// Runs velquor with `args` in `dir` (the shell quotes nothing in `args`: tests pass fixed words).
// `env`: assignments for its environment, e.g. "A=1 B=2".
inline Ran RunVelquor(const std::string& args, const std::filesystem::path& dir, const std::string& env = "") {
    const std::filesystem::path out = dir / "console.txt";
    const std::string cmd = "cd '" + dir.string() + "' && " + env + " '" VELQUOR_BIN "' " + args + " > '" +
                            out.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, ReadFile(out)};
}

// A run played through the menu with the mouse, the tutorial skipped, then lane changes, jumps and
// slides by key until the ship meets something (the run then ends in a game over well before the
// keys run out, so the data folder keeps it as its last and best run).
inline std::string PlayUntilHitScript() {
    std::string script = "wait 1.2\nclick DailyRewardCloseButton\nclick PlayButton\nwait 0.3\nclick SkipButton\n";
    const char* keys[] = {"LeftArrow", "RightArrow", "RightArrow", "LeftArrow", "UpArrow", "DownArrow"};
    for (int i = 0; i < 200; ++i) script += std::string("key ") + keys[(i * 5) % 6] + "\nwait 0.35\n";
    return script + "quit\n";
}

}  // namespace vqtest
