/*
 * Settles where the app's files live, reads and writes them there, and counts the saves that
 * failed. Relative names go through Resolve to Path, which works out and creates the folder on
 * first need and again after SetOverride. The folder state and the failure record have separate
 * mutexes, so noting a failed write does not touch the folder's lock.
 */
#include "platform/storage/DataFolder.h"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "platform/core/Log.h"
#include "platform/storage/FileIO.h"

namespace vq {

namespace fs = std::filesystem;

namespace {
struct FolderState {
    std::mutex mutex;
    fs::path overridePath;
    fs::path resolved;
    bool ready = false;
};
FolderState& State() {
    static FolderState s;
    return s;
}
}  // namespace

// An empty variable counts as unset. With neither variable usable, the folder is .velquor under
// the current directory.
fs::path DataFolder::DefaultPath() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // XDG says a relative value is invalid and must be ignored.
    if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "velquor";
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".local" / "share" / "velquor";
    return fs::current_path() / ".velquor";
}

void DataFolder::SetOverride(const fs::path& folder) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // Made absolute now, so a later change of the working directory does not move the folder.
    s.overridePath = folder.empty() ? fs::path() : fs::absolute(folder);
    s.ready = false;
}

const fs::path& DataFolder::Path() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (!s.ready) {
        s.resolved = s.overridePath.empty() ? DefaultPath() : s.overridePath;
        std::error_code ec;
        fs::create_directories(s.resolved, ec);
        if (ec) Log::Error("Cannot create the data folder {}: {}", s.resolved.string(), ec.message());
        // Set after a failure too, so later calls neither retry the creation nor log the error
        // again.
        s.ready = true;
    }
    return s.resolved;
}

fs::path DataFolder::File(std::string_view name) { return Path() / fs::path(name); }

fs::path DataFolder::Resolve(const fs::path& nameOrPath) {
    // An absolute path skips Path(), so using one does not create the data folder.
    return nameOrPath.is_absolute() ? nameOrPath : Path() / nameOrPath;
}

Result<std::string> DataFolder::ReadText(const fs::path& nameOrPath) { return ReadFileText(Resolve(nameOrPath)); }

bool DataFolder::WriteTextAtomic(const fs::path& nameOrPath, std::string_view text) {
    std::string error;
    const fs::path target = Resolve(nameOrPath);
    if (WriteFileAtomic(target, text, &error)) return true;
    Log::Error("Failed to write {}: {}", target.string(), error);
    NoteFailedSave(target.filename().string() + ": " + error);
    return false;
}

namespace {
struct FailedSaveLog {
    std::mutex m;
    int count = 0;
    std::string first;
};
FailedSaveLog& Failed() {
    static FailedSaveLog f;
    return f;
}
}  // namespace

void DataFolder::NoteFailedSave(const std::string& what) {
    std::lock_guard lock(Failed().m);
    // Three failures give a count of 3 and the text of the first.
    if (Failed().count++ == 0) Failed().first = what;
}

int DataFolder::FailedSaves() {
    std::lock_guard lock(Failed().m);
    return Failed().count;
}

std::string DataFolder::FirstFailedSave() {
    std::lock_guard lock(Failed().m);
    return Failed().first;
}

void DataFolder::ResetFailedSaves() {
    std::lock_guard lock(Failed().m);
    Failed().count = 0;
    Failed().first.clear();
}

bool DataFolder::Exists(const fs::path& nameOrPath) {
    std::error_code ec;
    return fs::exists(Resolve(nameOrPath), ec);
}

}  // namespace vq
