#pragma once
// Push notifications: waits for the messaging client's readiness check, then logs new registration
// tokens (never their value) and incoming messages, and asks for the notification permission.
#include "platform/core/Engine.h"

class Notification : public vq::Behaviour {
public:
    bool ready() const { return ready_; }

protected:
    void Start() override;

private:
    vq::Routine Initialize();
    bool ready_ = false;
};
