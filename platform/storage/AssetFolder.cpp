/*
 * Searches a short list of folders for the game's data files and remembers the one that passed.
 * Locate tests the Candidates in order and stores the first good one in gLocated; Path and File
 * then build on it. gMutex guards both stored paths and is not recursive, so Locate and Path call
 * Candidates with it released.
 */
#include "platform/storage/AssetFolder.h"

#include <fstream>
#include <mutex>
#include <system_error>

namespace vq {
namespace fs = std::filesystem;

namespace {
std::mutex gMutex;
fs::path gOverride;
fs::path gLocated;

// Why `folder` cannot serve, or empty when it holds a readable `marker`.
std::string Refusal(const fs::path& folder, std::string_view marker) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return "no such folder";
    fs::path file = folder / fs::path(marker);
    if (!fs::is_regular_file(file, ec)) return "no " + std::string(marker);
    // Opening the file shows that it can be read, which is_regular_file does not.
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::string(marker) + " is unreadable";
    return {};
}
}  // namespace

fs::path AssetFolder::ExecutablePath() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path{} : exe;
}

std::vector<fs::path> AssetFolder::Candidates(const fs::path& executable) {
    {
        std::lock_guard lock(gMutex);
        if (!gOverride.empty()) return {gOverride};
    }
    fs::path exe = executable.empty() ? ExecutablePath() : executable;
    if (exe.empty()) return {};
    fs::path dir = exe.parent_path();
    // For /opt/game/bin/app this gives /opt/game/bin/assets and /opt/game/share/velquor/assets;
    // lexically_normal folds the ".." without touching the disk.
    return {dir / "assets", (dir / ".." / "share" / "velquor" / "assets").lexically_normal()};
}

Result<fs::path> AssetFolder::Locate(std::string_view marker) {
    std::vector<fs::path> candidates = Candidates();
    std::string tried;
    for (const fs::path& c : candidates) {
        std::string why = Refusal(c, marker);
        if (why.empty()) {
            std::lock_guard lock(gMutex);
            gLocated = c;
            return Result<fs::path>::Ok(c);
        }
        tried += "\n  " + c.string() + " (" + why + ")";
    }
    if (candidates.empty()) tried = "\n  (the executable's folder is unknown; give --assets DIR)";
    return Result<fs::path>::Fail("no asset folder found; looked in:" + tried);
}

fs::path AssetFolder::Path() {
    {
        std::lock_guard lock(gMutex);
        if (!gLocated.empty()) return gLocated;
    }
    std::vector<fs::path> candidates = Candidates();
    for (const fs::path& c : candidates) {
        std::error_code ec;
        if (fs::is_directory(c, ec)) return c;
    }
    // No candidate is a folder: the first is returned anyway, so callers must expect a missing
    // path, or an empty one without candidates.
    return candidates.empty() ? fs::path{} : candidates.front();
}

fs::path AssetFolder::File(std::string_view name) { return Path() / fs::path(name); }

void AssetFolder::SetOverride(const fs::path& folder) {
    std::lock_guard lock(gMutex);
    gOverride = folder;
    // A folder found earlier would otherwise outlive the change, as Path looks at gLocated first.
    gLocated.clear();
}

}  // namespace vq
