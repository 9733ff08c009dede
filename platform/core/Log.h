#pragma once
// The engine's log: information, warning and error lines to the console, to a file and, in tests,
// to an in-memory capture. Lines are UTF-8 and formatted with fmt.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace vq {

enum class LogLevel { Info, Warning, Error };

class Log {
public:
    static void Write(LogLevel level, std::string_view message);
    static void Info(std::string_view m) { Write(LogLevel::Info, m); }
    static void Warning(std::string_view m) { Write(LogLevel::Warning, m); }
    static void Error(std::string_view m) { Write(LogLevel::Error, m); }
    template <class... A>
        requires(sizeof...(A) > 0)
    static void Info(fmt::format_string<A...> f, A&&... a) {
        Write(LogLevel::Info, fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
        requires(sizeof...(A) > 0)
    static void Warning(fmt::format_string<A...> f, A&&... a) {
        Write(LogLevel::Warning, fmt::format(f, std::forward<A>(a)...));
    }
    template <class... A>
        requires(sizeof...(A) > 0)
    static void Error(fmt::format_string<A...> f, A&&... a) {
        Write(LogLevel::Error, fmt::format(f, std::forward<A>(a)...));
    }
    // Warns once per distinct key, for backend calls that cannot be honoured.
    static void WarnOnce(std::string_view key, std::string_view message);

    // Opens (appends to) a log file; an empty path closes it. Returns false with a message on failure.
    static bool OpenFile(const std::string& path, std::string* error = nullptr);
    static void SetConsole(bool on);
    // File lines carry a time stamp on the desktop; headless runs leave it out so that two runs with
    // the same seed and script give identical logs.
    static void SetTimestamps(bool on);
    static void Flush();
};

struct LogEntry {
    LogLevel level;
    std::string message;
};

// Collects every line written while it exists (tests assert exact lines).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<LogEntry>& entries() const { return entries_; }
    bool Contains(std::string_view message) const;
    bool ContainsSubstring(std::string_view part) const;
    // Index of the first entry equal to `message` at or after `from`, or -1.
    int IndexOf(std::string_view message, int from = 0) const;
    std::vector<std::string> Messages() const;
    void Clear() { entries_.clear(); }

private:
    friend class Log;
    std::vector<LogEntry> entries_;
};

}  // namespace vq
