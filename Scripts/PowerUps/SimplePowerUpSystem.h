#pragma once
// The timed powerup effects (shield, speed boost, magnet). This declaration carries the state and
// the operations the run core calls; the activation steps, their expiry timers, the visuals and the
// magnet pull arrive with the powerup work. Until then no powerup is ever gained, so every flag
// stays false and the operations answer from that state truthfully.
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

class PlayerController;

class SimplePowerupSystem : public vq::Behaviour {
public:
    static inline vq::Ref<SimplePowerupSystem> Instance;

    // "Powerup Settings"
    float shieldDuration = 10.0f;
    float speedBoostDuration = 8.0f;
    float speedBoostAmount = 5.0f;
    float magnetDuration = 15.0f;
    float magnetRange = 10.0f;
    float magnetPullSpeed = 15.0f;

    bool HasShield() const { return hasShield; }
    bool HasSpeedBoost() const { return hasSpeedBoost; }
    bool HasMagnet() const { return hasMagnet; }
    bool IsSpeedBoosted() const { return isSpeedBoosted; }

    // True when a shield was up; the shield is then taken down.
    bool ConsumeShield();
    // While boosted, the forward speed becomes newSpeed plus the boost.
    void UpdateBaseSpeed(float newSpeed);
    // Ends every powerup at once.
    void CleanupPowerups();

    vq::Ref<PlayerController> playerController;

protected:
    void Awake() override;

    bool hasShield = false;
    bool hasSpeedBoost = false;
    bool hasMagnet = false;
    bool isSpeedBoosted = false;
};
