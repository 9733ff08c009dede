/*
 * Sends each message to stderr, to an optional file and to every live LogCapture. All of them hang
 * off one shared state, whose mutex Write holds for the whole delivery, so the outputs see
 * messages in the same order. The console logger is made on the first write that needs it, the
 * file logger by OpenFile. A LogCapture adds itself to the state when constructed and removes
 * itself when destroyed.
 */
#include "Log.h"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace vq {

namespace {
struct LogState {
    std::mutex mutex;  // the analytics readiness callback may log from a worker thread
    std::shared_ptr<spdlog::logger> console;
    std::shared_ptr<spdlog::logger> file;
    bool consoleOn = true;
    bool timestamps = false;
    // Not owned; each entry is removed by the capture's destructor.
    std::vector<LogCapture*> captures;
    // std::less<> lets WarnOnce look up a string_view without building a string. Keys are not
    // removed, so each one warns once per run.
    std::set<std::string, std::less<>> warnedOnce;
};

// A function-local static is built on first use, so logging also works from the static
// initialisers of other files.
LogState& State() {
    static LogState s;
    return s;
}

spdlog::level::level_enum ToSpd(LogLevel l) {
    switch (l) {
        case LogLevel::Info: return spdlog::level::info;
        case LogLevel::Warning: return spdlog::level::warn;
        case LogLevel::Error: return spdlog::level::err;
    }
    return spdlog::level::info;
}

const char* Pattern(bool timestamps) { return timestamps ? "%Y-%m-%d %H:%M:%S.%e [%l] %v" : "[%l] %v"; }
}  // namespace

void Log::Write(LogLevel level, std::string_view message) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.consoleOn) {
        if (!s.console) {
            s.console = std::make_shared<spdlog::logger>("console", std::make_shared<spdlog::sinks::stderr_sink_mt>());
            s.console->set_pattern("[%l] %v");
            s.console->set_level(spdlog::level::info);
        }
        s.console->log(ToSpd(level), message);
    }
    if (s.file) s.file->log(ToSpd(level), message);
    // Captures record the message even when the console is off and no file is open.
    for (auto* c : s.captures) c->entries_.push_back({level, std::string(message)});
}

void Log::WarnOnce(std::string_view key, std::string_view message) {
    {
        // The lock ends with this block, before Warning is called: the mutex is not recursive, so
        // reaching Write with it held would deadlock. The key is stored under the same lock as the
        // lookup, so of two threads with one key only one warns.
        auto& s = State();
        std::lock_guard lock(s.mutex);
        if (s.warnedOnce.find(key) != s.warnedOnce.end()) return;
        s.warnedOnce.emplace(key);
    }
    Warning(message);
}

bool Log::OpenFile(const std::string& path, std::string* error) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // The old file is let go before the new one is tried, so an empty path just stops file
    // logging, and a failed open leaves none active.
    if (s.file) s.file->flush();
    s.file.reset();
    if (path.empty()) return true;
    try {
        // false means append: earlier contents of the file are kept.
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, false);
        s.file = std::make_shared<spdlog::logger>("file", sink);
        s.file->set_pattern(Pattern(s.timestamps));
        s.file->set_level(spdlog::level::info);
        // Info is the lowest level ToSpd gives, so every message is flushed as it is written.
        s.file->flush_on(spdlog::level::info);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

void Log::SetConsole(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.consoleOn = on;
}

void Log::SetTimestamps(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.timestamps = on;
    // An open file changes its pattern at once; a later OpenFile reads the stored flag. The
    // console pattern stays without timestamps.
    if (s.file) s.file->set_pattern(Pattern(on));
}

void Log::Flush() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.file) s.file->flush();
    if (s.console) s.console->flush();
}

LogCapture::LogCapture() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    // The address itself is registered, so the capture must stay where it is until its destructor
    // runs.
    s.captures.push_back(this);
}

LogCapture::~LogCapture() {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    std::erase(s.captures, this);
}

bool LogCapture::Contains(std::string_view message) const { return IndexOf(message) >= 0; }

bool LogCapture::ContainsSubstring(std::string_view part) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const LogEntry& e) { return e.message.find(part) != std::string::npos; });
}

// Matches whole messages only and treats a negative `from` as 0. Passing an earlier result plus
// one checks that one message came after another.
int LogCapture::IndexOf(std::string_view message, int from) const {
    for (int i = std::max(0, from); i < static_cast<int>(entries_.size()); ++i)
        if (entries_[static_cast<size_t>(i)].message == message) return i;
    return -1;
}

std::vector<std::string> LogCapture::Messages() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.message);
    return out;
}

}  // namespace vq
