/*
 * Takes each event once and spreads it over up to three destinations: the log file, a queue for
 * the collector and a forwarder. LogEvent does the file and queue work under mutex_; Pump, which
 * has to be called repeatedly, hands over events from other threads, polls the running request and
 * starts the next batch. A batch is the first inFlight_ entries of pending_, which stay queued
 * until the collector has accepted them. Collection starts switched off, so events logged before
 * SetCollectionEnabled(true) are dropped. CheckDependencies works beside this on threads of its
 * own, kept in gChecks until JoinChecks.
 */
#include "platform/services/Analytics.h"

#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "platform/core/Codec.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"
#include "platform/device/Device.h"
#include "platform/net/HttpRequest.h"

namespace vq {
namespace {

constexpr std::size_t kBatch = 25;
constexpr std::size_t kMaxPending = 1000;  // beyond this the oldest are dropped (the file keeps them)
constexpr double kSendInterval = 5.0;      // seconds between batches unless a full batch waits
constexpr std::size_t kMaxToForward = 1000;  // events of other threads waiting for the next Pump

std::mutex gChecksMutex;
std::vector<std::thread> gChecks;

// Has to stay below gChecks and its mutex: statics are destroyed in reverse order, so this joins
// the threads while both still exist. Destroying a std::thread that is still joinable would end
// the program.
struct JoinAtExit {
    ~JoinAtExit() { AnalyticsClient::JoinChecks(); }
} gJoinAtExit;

nlohmann::ordered_json ParamsJson(const AnalyticsParams& params) {
    nlohmann::ordered_json p = nlohmann::ordered_json::object();
    // Visiting the variant keeps each value's JSON type, so an integer is written as a number and
    // not as text. If a name occurs twice, the later value wins.
    for (const auto& [k, v] : params) std::visit([&, &k = k](const auto& x) { p[k] = x; }, v);
    return p;
}

}  // namespace

const char* DependencyStatusName(DependencyStatus s) {
    switch (s) {
        case DependencyStatus::Available: return "Available";
        case DependencyStatus::UnavailableDisabled: return "UnavailableDisabled";
        case DependencyStatus::UnavailableInvalid: return "UnavailableInvalid";
        case DependencyStatus::UnavailableOther: return "UnavailableOther";
    }
    return "UnavailableOther";
}

AnalyticsClient& AnalyticsClient::Get() {
    static AnalyticsClient client;
    return client;
}

void AnalyticsClient::Configure(const std::filesystem::path& file, std::string collector, std::string appId,
                                std::string apiSecret) {
    std::lock_guard lock(mutex_);
    file_ = file;
    while (!collector.empty() && collector.back() == '/') collector.pop_back();
    // With trailing slashes gone, Pump can append a path that begins with one.
    collector_ = std::move(collector);
    appId_ = std::move(appId);
    apiSecret_ = std::move(apiSecret);
}

void AnalyticsClient::SetRotateBytes(std::uintmax_t bytes) {
    std::lock_guard lock(mutex_);
    rotateBytes_ = bytes;
}

void AnalyticsClient::SetCollectionEnabled(bool on) {
    std::lock_guard lock(mutex_);
    enabled_ = on;
}

void AnalyticsClient::SetUserId(std::string id) {
    std::lock_guard lock(mutex_);
    userId_ = std::move(id);
}

void AnalyticsClient::SetUserProperty(std::string name, std::string value) {
    std::lock_guard lock(mutex_);
    // Replacing in place keeps the names unique and in the order they were first set.
    for (auto& [k, v] : userProperties_)
        if (k == name) {
            v = std::move(value);
            return;
        }
    userProperties_.emplace_back(std::move(name), std::move(value));
}

void AnalyticsClient::LogEvent(const std::string& name, const AnalyticsParams& params) {
    if (name.empty() || name.size() > 40) throw std::invalid_argument("event name must have 1 to 40 characters");
    std::shared_ptr<const AnalyticsForwarder> forwardNow;
    AnalyticsEvent event;
    {
        std::lock_guard lock(mutex_);
        if (!enabled_) return;
        const DateTime now = Clock::UtcNow();
        nlohmann::ordered_json line;
        line["name"] = name;
        line["params"] = ParamsJson(params);
        line["time"] = now.ToIso8601();
        line["userId"] = userId_;
        nlohmann::ordered_json props = nlohmann::ordered_json::object();
        for (const auto& [k, v] : userProperties_) props[k] = v;
        line["userProperties"] = props;
        AppendLine(line.dump());
        if (!collector_.empty()) {
            // Entries of the batch being sent must not move, because Pump erases that many from
            // the front on success. With 25 in flight and 1000 pending, the entry at index 25 is
            // dropped: the oldest one not being sent.
            if (pending_.size() >= kMaxPending && pending_.size() > inFlight_) pending_.erase(pending_.begin() + static_cast<long>(inFlight_));
            pending_.push_back({name, params});
        }
        if (!forwarder_) return;
        event = AnalyticsEvent{name, params, now};
        if (std::this_thread::get_id() == forwarderThread_) {
            // Sharing ownership keeps the function alive during the call below, which runs without
            // the lock, even if SetForwarder replaces it meanwhile.
            forwardNow = forwarder_;
        } else {
            // A full queue gives up its oldest event to make room for the new one.
            if (toForward_.size() >= kMaxToForward) toForward_.erase(toForward_.begin());
            toForward_.push_back(std::move(event));
            return;
        }
    }
    (*forwardNow)(event);
}

void AnalyticsClient::SetForwarder(AnalyticsForwarder forward) {
    std::lock_guard lock(mutex_);
    forwarder_ = forward ? std::make_shared<const AnalyticsForwarder>(std::move(forward)) : nullptr;
    forwarderThread_ = std::this_thread::get_id();
    // Events still waiting were meant for the previous forwarder and are not passed to the new
    // one.
    toForward_.clear();
}

// The caller holds mutex_, so lines from different threads do not mix and the size check and the
// append belong together.
void AnalyticsClient::AppendLine(const std::string& line) {
    if (file_.empty()) return;
    std::error_code ec;
    auto size = std::filesystem::file_size(file_, ec);
    // The 1 is for the newline. At the default limit of 1048576, a file of 1048500 bytes and a
    // line of 80 make 1048581, so the file is renamed first, replacing the older one. A file that
    // does not exist yet sets ec and skips this; if the rename fails, the line is still appended
    // to the current file.
    if (!ec && size + line.size() + 1 > rotateBytes_) {
        std::filesystem::path old = file_;
        old += ".1";
        std::filesystem::rename(file_, old, ec);
    }
    std::FILE* f = std::fopen(file_.c_str(), "ab");
    if (!f) {
        Log::WarnOnce("analytics-file", "⚠ The analytics file cannot be written: " + file_.string());
        return;
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
}

// The caller holds mutex_ and passes a count no larger than pending_. The user id and properties
// are those of the moment of sending, whereas each line in the file has those of the moment of
// logging.
std::string AnalyticsClient::BatchBody(std::size_t count) const {
    nlohmann::ordered_json body;
    body["app_instance_id"] = instanceId_;
    if (!userId_.empty()) body["user_id"] = userId_;
    if (!userProperties_.empty()) {
        nlohmann::ordered_json props = nlohmann::ordered_json::object();
        for (const auto& [k, v] : userProperties_) props[k] = {{"value", v}};
        body["user_properties"] = props;
    }
    nlohmann::ordered_json events = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        nlohmann::ordered_json e;
        e["name"] = pending_[i].name;
        e["params"] = ParamsJson(pending_[i].params);
        events.push_back(std::move(e));
    }
    body["events"] = std::move(events);
    return body.dump();
}

void AnalyticsClient::Pump() {
    std::vector<AnalyticsEvent> handOn;
    std::shared_ptr<const AnalyticsForwarder> forward;
    {
        std::lock_guard lock(mutex_);
        if (forwarder_ && std::this_thread::get_id() == forwarderThread_) {
            // Taken out under the lock but delivered after it is released: the forwarder may call
            // LogEvent, which locks the same mutex.
            handOn.swap(toForward_);
            forward = forwarder_;
        }
    }
    for (const auto& e : handOn) (*forward)(e);
    std::lock_guard lock(mutex_);
    // One request at a time: while it is unanswered, Pump returns here and starts no other.
    if (request_) {
        if (!request_->Poll()) return;
        if (request_->success()) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(inFlight_));
        } else {
            // The URL carries the secret: only the outcome is logged. The batch is kept for the next try.
            Log::Warning("⚠ Analytics batch not delivered: {}", request_->error());
        }
        inFlight_ = 0;
        request_.reset();
        // The interval counts from the end of a request, not from its start.
        lastSend_ = Time::realtimeAsDouble;
    }
    if (Time::realtimeAsDouble < lastSend_) lastSend_ = -1e9;  // the clock started again (a new engine)
    if (collector_.empty() || pending_.empty()) return;
    // Fewer than 25 events wait until 5 seconds after the last request ended; 25 or more go at
    // once. As lastSend_ begins far in the past, the first event does not wait.
    if (pending_.size() < kBatch && Time::realtimeAsDouble - lastSend_ < kSendInterval) return;
    if (instanceId_.empty()) instanceId_ = Device::UniqueIdentifier();
    inFlight_ = std::min(kBatch, pending_.size());
    std::string url = collector_ + "/mp/collect?firebase_app_id=" + codec::PercentEncode(appId_) +
                      "&api_secret=" + codec::PercentEncode(apiSecret_);
    request_ = std::make_unique<HttpRequest>("POST", url);
    request_->SetHeader("Content-Type", "application/json");
    request_->SetBody(BatchBody(inFlight_));
    request_->SetTimeout(30.0);
    request_->SetMaxResponseBytes(64 * 1024);
    request_->Send();
}

std::size_t AnalyticsClient::PendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

void AnalyticsClient::Reset() {
    std::lock_guard lock(mutex_);
    file_.clear();
    rotateBytes_ = 1u << 20;
    collector_.clear();
    appId_.clear();
    apiSecret_.clear();
    enabled_ = false;
    userId_.clear();
    userProperties_.clear();
    pending_.clear();
    forwarder_.reset();
    toForward_.clear();
    inFlight_ = 0;
    request_.reset();
    lastSend_ = -1e9;
    instanceId_.clear();
}

void AnalyticsClient::CheckDependencies(std::function<void(DependencyStatus)> done) {
    std::filesystem::path file;
    {
        auto& c = Get();
        std::lock_guard lock(c.mutex_);
        // The check works on a copy of the path, so the worker does not read the client's fields
        // without the lock.
        file = c.file_;
    }
    // The completion handler may log: the checks are joined at exit before the log is torn down. An
    // exit handler runs before the destructors of objects made before it was registered, so the
    // log's state is made first (Flush), then the handler registered.
    static const bool joinBeforeTheLogCloses = [] {
        Log::Flush();
        return std::atexit([] { AnalyticsClient::JoinChecks(); }) == 0;
    }();
    (void)joinBeforeTheLogCloses;
    auto check = [file, done = std::move(done)] {
        DependencyStatus status = DependencyStatus::Available;
        if (!file.empty()) {
            std::error_code ec;
            auto dir = file.parent_path();
            if (!dir.empty()) std::filesystem::create_directories(dir, ec);
            // Append mode creates a missing file and leaves the contents of an existing one alone.
            // A failure to create the folder is not looked at separately, since opening the file
            // then fails too.
            std::FILE* f = std::fopen(file.c_str(), "ab");
            if (!f) status = DependencyStatus::UnavailableOther;
            else std::fclose(f);
        }
        if (done) done(status);
    };
    if (Time::realtimeIsStepped) {
        check();
        return;
    }
    std::lock_guard lock(gChecksMutex);
    gChecks.emplace_back(std::move(check));
}

void AnalyticsClient::JoinChecks() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(gChecksMutex);
        // Joining happens outside the lock: a completion handler that starts another check needs
        // this mutex, and waiting for it with the mutex held would never end. Later calls find an
        // empty list, so being run by both exit hooks does no harm.
        threads.swap(gChecks);
    }
    for (auto& t : threads)
        if (t.joinable()) t.join();
}

}  // namespace vq
