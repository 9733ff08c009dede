#pragma once
// The analytics client, the one path of every event. Events (name, parameters, time, user id and
// user properties) are appended as JSON lines to a file in the data folder, rotated at 1 MiB (one
// older file kept); when a collector is configured they are also sent in batches of up to 25 in the
// measurement protocol format (POST {collector}/mp/collect?firebase_app_id=..&api_secret=..); and
// when a forwarder is set, each is handed to it (the game keeps its events as documents of the
// document service). The api_secret is a setting and never appears in a log line.
//
// Thread-safe: events may come from any thread (the readiness check's completion handler sends
// one from its worker). Sending runs on the main thread (Pump, called by the services module).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <thread>
#include <variant>
#include <vector>

#include "platform/device/DateTime.h"

namespace vq {

class HttpRequest;

using AnalyticsValue = std::variant<std::string, std::int64_t, double>;
using AnalyticsParams = std::vector<std::pair<std::string, AnalyticsValue>>;

// One recorded event as the client hands it on.
struct AnalyticsEvent {
    std::string name;
    AnalyticsParams params;
    DateTime time;  // UTC, when it was logged
};
using AnalyticsForwarder = std::function<void(const AnalyticsEvent&)>;

enum class DependencyStatus { Available, UnavailableDisabled, UnavailableInvalid, UnavailableOther };
const char* DependencyStatusName(DependencyStatus s);

class AnalyticsClient {
public:
    static AnalyticsClient& Get();

    // `collector` empty: the file only.
    void Configure(const std::filesystem::path& file, std::string collector = {}, std::string appId = {},
                   std::string apiSecret = {});
    // The size at which the file is rotated.
    void SetRotateBytes(std::uintmax_t bytes);
    void SetCollectionEnabled(bool on);
    void SetUserId(std::string id);
    void SetUserProperty(std::string name, std::string value);
    // Throws std::invalid_argument for an empty event name or one longer than 40 characters; an
    // event while collection is off is dropped silently. Thread-safe.
    void LogEvent(const std::string& name, const AnalyticsParams& params = {});

    // A further destination of every event recorded from now on; empty: none. It is called on the
    // thread that set it (the main thread): for an event logged there at once, after the file and the
    // collector's queue have it (outside the client's lock, so it may log events itself); for one
    // logged on another thread at the next Pump.
    void SetForwarder(AnalyticsForwarder forward);

    // Main thread: hands the events of other threads to the forwarder; sends the next batch when one
    // is due.
    void Pump();
    // Events not yet handed to the collector.
    std::size_t PendingCount() const;
    const std::filesystem::path& file() const { return file_; }
    // Forgets everything (tests).
    void Reset();

    // Checks that what the client needs is there (its file can be written), on a worker thread, and
    // calls `done` on that thread with the outcome. In a headless run (Time::realtimeIsStepped) the
    // check is done, and `done` called, before this returns: a worker's timing would decide which
    // frame sees the outcome.
    static void CheckDependencies(std::function<void(DependencyStatus)> done);
    // Waits for the checks still running (shutdown, tests).
    static void JoinChecks();

private:
    void AppendLine(const std::string& line);
    std::string BatchBody(std::size_t count) const;

    mutable std::mutex mutex_;
    std::filesystem::path file_;
    std::uintmax_t rotateBytes_ = 1u << 20;
    std::string collector_, appId_, apiSecret_;
    bool enabled_ = false;
    std::string userId_;
    std::vector<std::pair<std::string, std::string>> userProperties_;
    struct Pending {
        std::string name;
        AnalyticsParams params;
    };
    std::vector<Pending> pending_;
    std::shared_ptr<const AnalyticsForwarder> forwarder_;
    std::thread::id forwarderThread_;
    std::vector<AnalyticsEvent> toForward_;  // logged on other threads, for the next Pump
    std::size_t inFlight_ = 0;  // events of the batch being sent
    std::unique_ptr<HttpRequest> request_;
    double lastSend_ = -1e9;
    std::string instanceId_;
};

}  // namespace vq
