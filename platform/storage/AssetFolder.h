#pragma once
// The read-only folder of the game's data files (patterns.json, ...), found at run time so that a
// built, installed or moved game runs the same. Looked for, in order:
//   1. the folder given with --assets (SetOverride); when given, it is the only place looked,
//   2. `assets/` beside the executable (the build tree stages a copy there),
//   3. `../share/velquor/assets` from the executable's folder (what `cmake --install` lays out).
// A folder counts only when it holds a readable marker file (Locate's argument).
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/storage/Result.h"

namespace vq {

class AssetFolder {
public:
    // The candidates in search order, for the folder of `executable` (empty: this process's).
    static std::vector<std::filesystem::path> Candidates(const std::filesystem::path& executable = {});
    // Finds the first candidate holding `marker` and makes it the folder; on failure the error names
    // every path tried and why each was refused.
    static Result<std::filesystem::path> Locate(std::string_view marker);
    // The folder Locate found; before a successful Locate, the first candidate that is a folder.
    static std::filesystem::path Path();
    static std::filesystem::path File(std::string_view name);
    // An empty path restores the search.
    static void SetOverride(const std::filesystem::path& folder);
    // This process's executable (empty when the system cannot tell).
    static std::filesystem::path ExecutablePath();
};

}  // namespace vq
