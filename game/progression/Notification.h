#pragma once
// Push notifications: waits for the messaging client's readiness check, then logs new registration
// tokens (never their value) and incoming messages, and asks for the notification permission.
#include "platform/core/Engine.h"

class Notification : public vq::Behaviour {
public:
    bool ready() const { return ready_; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    vq::Routine Initialize();
    bool ready_ = false;
    // The client outlives scene reloads; handlers leave with their behaviour, so a message is
    // logged once however often the scene was rebuilt.
    int tokenHandler_ = 0, messageHandler_ = 0;
};
