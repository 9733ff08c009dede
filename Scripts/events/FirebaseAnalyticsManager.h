#pragma once
// The analytics events. Declared with the three events the run manager sends; the client, its
// readiness check and the event records come with the analytics work. No instance exists yet, so
// the run manager skips the calls.
#include <string>

#include "platform/core/Engine.h"

class FirebaseAnalyticsManager : public vq::Behaviour {
public:
    static inline vq::Ref<FirebaseAnalyticsManager> Instance;

    void LogGameStart(const std::string& /*userId*/, const std::string& /*username*/) {}
    void LogLevelProgress(int /*currentSpeed*/, int /*collectiblesCount*/) {}
    void LogGameOver(int /*score*/, int /*collectibles*/, float /*survivalTime*/, int /*highScore*/) {}
};
