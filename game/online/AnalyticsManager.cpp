/*
 * Turns game happenings into named analytics events, hands them to the shared analytics client and
 * can store what the client records as online documents. Awake subscribes to the run events,
 * installs the document forwarder and starts the dependency check, whose handler raises the
 * readiness flag from a worker thread. Until then LogEvent and LogEventWithDict drop what they are
 * given. An accepted event goes to the client, comes back through the forwarder to
 * WriteEventDocument and leaves as a PATCH request.
 */
#include "game/online/AnalyticsManager.h"

#include <random>

#include "game/online/DocumentRequest.h"
#include "game/online/LeaderboardWire.h"
#include "game/run/EngineBridge.h"
#include "game/run/RunEvents.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/device/Clock.h"
#include "platform/services/OnlineServices.h"
#include "platform/storage/Prefs.h"

namespace {
// 256 shifted left by 10 is 262144, the answer limit given to each event request.
constexpr std::size_t kMaxEventAnswer = 256u << 10;

// The random part of an event's document key, from a generator seeded from the game's clock: a
// real clock in play, the --now clock in scripted runs (which then repeat exactly).
int RandomFrom1000To9998() {
    // Seeded once, on the first call; the mask keeps the low 32 bits, which is the width of the
    // seed. The generator has no lock, so calls must stay on one thread, as they do while the
    // forwarder runs on the main thread.
    static std::mt19937 gen(static_cast<std::uint32_t>(vq::Clock::UtcNow().UnixMilliseconds() & 0xFFFFFFFF));
    return std::uniform_int_distribution<int>(1000, 9998)(gen);
}

// A cut string ends up three characters longer than n because of the dots.
std::string Shorten(const std::string& s, std::size_t n = 500) { return s.size() <= n ? s : s.substr(0, n) + "..."; }

// Two clocks are in use: "timestamp" parameters carry wall-clock UTC text, while "game_time"
// carries the engine's running time as a number.
std::string UtcStamp() { return vq::Clock::UtcNow().ToGeneralString(); }
double GameClock() { return vq::Time::timeAsDouble; }

// Gives the text for the debug line only. A bool reads "True" there, while the event itself
// carries 1. Each alternative has its own overload, so no value is converted to another type on
// the way.
std::string DictText(const AnalyticsDictValue& v) {
    struct V {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(int i) const { return std::to_string(i); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(float f) const { return vq::Format("{0}", f); }
        std::string operator()(double d) const { return vq::Format("{0}", d); }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
    };
    return std::visit(V{}, v);
}
}  // namespace

void AnalyticsManager::Awake() {
    // This object survives scene loads, so a reloaded scene can bring a second one. It leaves
    // before subscribing, or each run event would be logged twice.
    if (Instance && Instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
    vq::DontDestroyOnLoad(gameObject());
    auto& events = RunEvents::Get();
    events.runStarted.Subscribe(this, [this](const RunStarted&) {
        LogGameStart(bridge::DeviceUniqueIdentifier(), vq::Prefs::GetString("SavedUsername", "Player"));
    });
    events.gameEnded.Subscribe(this, [this](const GameEnded& e) {
        LogGameOver(e.score, e.collectibles, e.survivalTime, e.highScore, e.previousHighScore);
    });
    events.rewardClaimed.Subscribe(this, [this](const RewardClaimed& e) {
        LogEventWithDict("daily_reward_claimed", {{"day", e.day}, {"amount", e.amount}, {"total_collectibles", e.total}});
    });
    if (keepEventDocuments) {
        // Set before the readiness check, so that its app_open is kept too. The client calls this on
        // the main thread (events of other threads wait for its next pump).
        vq::Ref<AnalyticsManager> self(this);
        vq::AnalyticsClient::Get().SetForwarder([self](const vq::AnalyticsEvent& e) {
            if (self) self->WriteEventDocument(e);
        });
        forwarding_ = true;
    }
    if (enableDebugLogging) vq::Log::Info("🔥 Initializing Firebase Analytics...");
    // The handler runs on the check's worker thread: it touches only the shared flag and the
    // thread-safe client, never this behaviour, which may be gone by then.
    auto ready = ready_;
    // Copied because the handler must not read a member; switching enableDebugLogging later does
    // not affect the check's own messages.
    bool debug = enableDebugLogging;
    vq::AnalyticsClient::CheckDependencies([ready, debug](vq::DependencyStatus status) {
        if (status == vq::DependencyStatus::Available) {
            // Collection is enabled before the flag is raised, so a thread that sees the flag set
            // finds the client already collecting. The release store pairs with the acquire load
            // in firebaseInitialized.
            vq::AnalyticsClient::Get().SetCollectionEnabled(true);
            ready->store(true, std::memory_order_release);
            if (debug) vq::Log::Info("✅ Firebase Analytics initialized successfully!");
            try {
                // Goes to the client directly, since LogEvent is a member and may not be used from
                // this thread. That is also why the handler needs its own catch.
                vq::AnalyticsClient::Get().LogEvent("app_open");
                if (debug) vq::Log::Info("📊 Firebase Analytics Event: app_open (with 0 parameters)");
            } catch (const std::exception& e) {
                vq::Log::Error(std::string("❌ Error logging Firebase event 'app_open': ") + e.what());
            }
        } else {
            // The flag stays false and nothing here repeats the check, so this object goes on
            // dropping the events that test it.
            vq::Log::Error(vq::Format("❌ Could not resolve all Firebase dependencies: {0}",
                                      vq::DependencyStatusName(status)));
        }
    });
}

void AnalyticsManager::OnDestroy() {
    // Only the object that installed the forwarder removes it. A duplicate destroyed in Awake has
    // forwarding_ false and so leaves the live object's forwarder alone.
    if (forwarding_) vq::AnalyticsClient::Get().SetForwarder({});
    forwarding_ = false;
}

void AnalyticsManager::WriteEventDocument(const vq::AnalyticsEvent& event) {
    if (vq::OnlineServices::DocumentsRoot().empty()) return;  // no document service: the file and collector only
    lbwire::EventParams params;
    // The name is captured through an initialiser because C++17 lambdas cannot capture a
    // structured binding directly. The generic lambda adds each value with the type it holds.
    for (const auto& [name, value] : event.params) std::visit([&, &name = name](const auto& v) { params.emplace_back(name, v); }, value);
    const std::string& eventName = event.name;
    // The key and the body both use the event's own time, not the time of sending, so the two
    // agree even when the event waited for the client's pump.
    std::string doc = bridge::DeviceUniqueIdentifier() + "_" +
                      lbwire::EventDocumentKey(eventName, event.time.UnixMilliseconds(), RandomFrom1000To9998());
    DocumentRequest request{vq::OnlineServices::Settings().projectId, "PATCH", "analytics/" + doc, "",
                            lbwire::EventBody(eventName, event.time.ToIso8601(), params), kMaxEventAnswer};
    // The capture copies the string although eventName is a reference: the answer arrives after
    // the event passed in may be gone. A failure is only logged, and the document is not sent
    // again from here.
    StartRoutine(DocumentRequest::Send(std::move(request), [eventName](DocumentAnswer& a) {
        if (a.success) {
            vq::Log::Info("✅ Firebase Event sent successfully: " + eventName);
        } else {
            vq::Log::Error("❌ Failed to send event " + eventName + ": " + a.error);
            vq::Log::Error("Response: " + Shorten(a.text));
        }
    }));
}

void AnalyticsManager::LogEvent(const std::string& eventName, const vq::AnalyticsParams& parameters) {
    // An event that comes too early is dropped, not queued, and is lost even if the check succeeds
    // a moment later.
    if (!firebaseInitialized()) {
        if (enableDebugLogging) vq::Log::Warning("⚠️ Firebase not initialized yet. Event '" + eventName + "' not logged.");
        return;
    }
    // Standard exceptions from the client end here as a log line, so a failed event does not
    // interrupt the gameplay code that reported it.
    try {
        vq::AnalyticsClient::Get().LogEvent(eventName, parameters);
        if (enableDebugLogging)
            vq::Log::Info(vq::Format("📊 Firebase Analytics Event: {0} (with {1} parameters)", eventName,
                                     static_cast<int>(parameters.size())));
    } catch (const std::exception& e) {
        vq::Log::Error("❌ Error logging Firebase event '" + eventName + "': " + e.what());
    }
}

void AnalyticsManager::LogGameStart(const std::string& userId, const std::string& username) {
    // The user id and name are set before the event and without the readiness test, so they reach
    // the client even when game_start itself is dropped.
    vq::AnalyticsClient::Get().SetUserId(userId);
    vq::AnalyticsClient::Get().SetUserProperty("username", username);
    LogEvent("game_start", {{"user_id", userId}, {"username", username}, {"timestamp", UtcStamp()}});
}

void AnalyticsManager::LogGameOver(int score, int collectibles, float survivalTime, int highScore,
                                           int previousHighScore) {
    // The new-record test is strict: a score of 120 against a previous 100 sends 1, against a
    // previous 120 sends 0. The overload without a previous record passes highScore for both, so a
    // run that has just set that record sends 0. Flags travel as the integers 1 and 0.
    LogEvent("game_over", {{"score", std::int64_t{score}},
                           {"collectibles", std::int64_t{collectibles}},
                           {"survival_time", static_cast<double>(survivalTime)},
                           {"high_score", std::int64_t{highScore}},
                           {"is_new_high_score", std::int64_t{score > previousHighScore ? 1 : 0}}});
    LogEvent("post_score", {{"score", std::int64_t{score}}});
}

void AnalyticsManager::LogLevelProgress(int currentSpeed, int collectiblesCount) {
    LogEvent("level_progress",
             {{"speed", std::int64_t{currentSpeed}}, {"collectibles", std::int64_t{collectiblesCount}}, {"game_time", GameClock()}});
}

void AnalyticsManager::LogTaskCompletion(const std::string& goalType, const std::string& taskDifficulty) {
    // Straight to the client: no readiness test and no log line; a failure reaches the caller.
    vq::AnalyticsClient::Get().LogEvent(
        "task_completion", {{"goal_type", goalType}, {"task_difficulty", taskDifficulty}, {"timestamp", UtcStamp()}});
}

void AnalyticsManager::LogEventWithDict(const std::string& eventName, const AnalyticsDict& parameters) {
    if (!firebaseInitialized()) {
        if (enableDebugLogging) vq::Log::Warning("⚠️ Firebase not initialized yet. Event '" + eventName + "' not logged.");
        return;
    }
    try {
        vq::AnalyticsParams params;
        std::string pairs;
        for (const auto& [key, value] : parameters) {
            // Thrown inside the try and before the client is called, so one empty value drops the
            // whole event with an error line; nothing is sent in part.
            if (std::holds_alternative<std::monostate>(value))
                throw std::invalid_argument("the parameter '" + key + "' has no value");
            // Narrows seven possible types to the three that are sent: int and bool become 64-bit
            // integers and float becomes double. A "day" of int 3 goes out as a 64-bit 3 and
            // appears in the debug line as day=3.
            if (auto* s = std::get_if<std::string>(&value)) params.emplace_back(key, *s);
            else if (auto* i = std::get_if<int>(&value)) params.emplace_back(key, std::int64_t{*i});
            else if (auto* l = std::get_if<std::int64_t>(&value)) params.emplace_back(key, *l);
            else if (auto* f = std::get_if<float>(&value)) params.emplace_back(key, static_cast<double>(*f));
            else if (auto* d = std::get_if<double>(&value)) params.emplace_back(key, *d);
            else if (auto* b = std::get_if<bool>(&value)) params.emplace_back(key, std::int64_t{*b ? 1 : 0});
            if (!pairs.empty()) pairs += ", ";
            pairs += key + "=" + DictText(value);
        }
        vq::AnalyticsClient::Get().LogEvent(eventName, params);
        if (enableDebugLogging) vq::Log::Info("📊 Firebase Analytics Event: " + eventName + " | Parameters: " + pairs);
    } catch (const std::exception& e) {
        vq::Log::Error("❌ Error logging Firebase event '" + eventName + "': " + e.what());
    }
}

void AnalyticsManager::LogPowerupCollected(const std::string& powerupType) {
    LogEvent("powerup_collected", {{"powerup_type", powerupType}, {"game_time", GameClock()}});
}

void AnalyticsManager::LogObstacleHit(const std::string& obstacleType, bool hadShield) {
    LogEvent("obstacle_hit",
             {{"obstacle_type", obstacleType}, {"had_shield", std::int64_t{hadShield ? 1 : 0}}, {"game_time", GameClock()}});
}

void AnalyticsManager::LogLeaderboardTabSwitch(const std::string& tabType) {
    LogEvent("leaderboard_tab_switch", {{"tab_type", tabType}});
}

void AnalyticsManager::LogShopInteraction(const std::string& action, const std::string& itemId) {
    vq::AnalyticsParams p{{"action", action}};
    // With no item the parameter is left out instead of being sent empty.
    if (!itemId.empty()) p.emplace_back("item_id", itemId);
    LogEvent("shop_interaction", p);
}

void AnalyticsManager::LogScreenView(const std::string& screenName) {
    // Both parameters carry the same name, as callers supply only one.
    LogEvent("screen_view", {{"screen_name", screenName}, {"screen_class", screenName}});
}

void AnalyticsManager::LogTutorialBegin() { LogEvent("tutorial_begin"); }
void AnalyticsManager::LogTutorialComplete() { LogEvent("tutorial_complete"); }

// Passes the readiness test like other events, so a pause before the check has finished leaves no
// trace.
void AnalyticsManager::OnApplicationPause(bool paused) { LogEvent(paused ? "app_background" : "app_foreground"); }

void AnalyticsManager::OnApplicationFocus(bool focused) {
    // Only the loss of focus is reported; regaining it sends nothing.
    if (!focused) LogEvent("app_lost_focus");
}
