#pragma once
// The game's one door to the analytics client: the readiness check at creation, one method per game
// event with fixed names, and the app's lifecycle events. Survives scene reloads. With a document
// service configured it also keeps every event the client records (its own, the leaderboard's and
// the tasks') as a document analytics/{deviceId}_{event}_{unixMs}_{n}, which the operator's console
// reads.
//
// The readiness flag is set by the check's completion handler on a worker thread while the event
// methods read it on the main thread, so it is atomic; the client behind it is thread-safe.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/services/Analytics.h"


// A value of LogEventWithDict's map.
using AnalyticsDictValue = std::variant<std::monostate, std::string, int, std::int64_t, float, double, bool>;
using AnalyticsDict = std::vector<std::pair<std::string, AnalyticsDictValue>>;

class AnalyticsManager : public vq::Behaviour {
public:
    static inline vq::Ref<AnalyticsManager> Instance;

    // "Debug Settings"
    bool enableDebugLogging = true;
    // Events are kept as documents of the document service (when one is configured). Read at Awake.
    bool keepEventDocuments = true;

    bool firebaseInitialized() const { return ready_->load(std::memory_order_acquire); }

    void LogGameStart(const std::string& userId, const std::string& username);
    // `highScore`: the record after the run (reported); `previousHighScore`: the record before it
    // (decides is_new_high_score).
    void LogGameOver(int score, int collectibles, float survivalTime, int highScore, int previousHighScore);
    void LogGameOver(int score, int collectibles, float survivalTime, int highScore) {
        LogGameOver(score, collectibles, survivalTime, highScore, highScore);
    }
    void LogLevelProgress(int currentSpeed, int collectiblesCount);
    // Goal type and difficulty by their enumeration names (the tasks module names them).
    void LogTaskCompletion(const std::string& goalType, const std::string& taskDifficulty);
    void LogEventWithDict(const std::string& eventName, const AnalyticsDict& parameters);
    void LogPowerupCollected(const std::string& powerupType);
    void LogObstacleHit(const std::string& obstacleType, bool hadShield);
    void LogLeaderboardTabSwitch(const std::string& tabType);
    void LogShopInteraction(const std::string& action, const std::string& itemId);
    void LogScreenView(const std::string& screenName);
    void LogTutorialBegin();
    void LogTutorialComplete();
    void LogEvent(const std::string& eventName, const vq::AnalyticsParams& parameters = {});

protected:
    void Awake() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;
    void OnApplicationFocus(bool focused) override;

private:
    // The event's document: its key, its body, the request and the outcome's log line.
    void WriteEventDocument(const vq::AnalyticsEvent& event);

    bool forwarding_ = false;
    // Shared with the check's worker, which may finish after this behaviour is gone.
    std::shared_ptr<std::atomic<bool>> ready_ = std::make_shared<std::atomic<bool>>(false);
};
