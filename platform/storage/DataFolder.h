#pragma once
// The app's persistent data folder: $XDG_DATA_HOME/velquor, else ~/.local/share/velquor, unless
// --data-dir (SetOverride) names another. Created on first use. Everything the game keeps between
// launches lives here: the preference store, the task file, the device id, the analytics log.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/storage/Result.h"

namespace vq {

class DataFolder {
public:
    // The folder, created when missing. Logs an error (once per path) when it cannot be created; the
    // path is returned anyway so that reads fail cleanly and writes report their own error.
    static const std::filesystem::path& Path();
    // The platform default, without the override.
    static std::filesystem::path DefaultPath();
    // An empty path restores the default.
    static void SetOverride(const std::filesystem::path& folder);
    // A file of the folder: Path() / name.
    static std::filesystem::path File(std::string_view name);

    // Whole-file text of a file of the folder (a relative name) or of any path.
    static Result<std::string> ReadText(const std::filesystem::path& nameOrPath);
    // Atomic whole-file write (see FileIO.h); false and a logged error on failure.
    static bool WriteTextAtomic(const std::filesystem::path& nameOrPath, std::string_view text);
    static bool Exists(const std::filesystem::path& nameOrPath);
    // Saves into the data folder that failed in this process (a full disk, a lost folder): each is
    // logged where it happens, and the app's exit status says that something was not saved. Any
    // thread may note one.
    static void NoteFailedSave(const std::string& what);
    static int FailedSaves();
    static std::string FirstFailedSave();
    static void ResetFailedSaves();

private:
    static std::filesystem::path Resolve(const std::filesystem::path& nameOrPath);
};

}  // namespace vq
