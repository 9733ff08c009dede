/*
 * Keeps a single powerup system alive and answers the run's calls from its flags.
 */
#include "Scripts/PowerUps/SimplePowerUpSystem.h"

#include "Scripts/PlayerController.h"

void SimplePowerupSystem::Awake() {
    if (Instance && Instance.Get() != this) {
        vq::Log::Info("[POWERUP] Destroying duplicate SimplePowerupSystem");
        vq::Destroy(gameObject());
        return;
    }
    Instance = this;
}

bool SimplePowerupSystem::ConsumeShield() {
    if (!hasShield) return false;
    hasShield = false;
    return true;
}

void SimplePowerupSystem::UpdateBaseSpeed(float newSpeed) {
    if (!isSpeedBoosted) return;
    // An assigned controller takes precedence over the shared instance. With the default boost of
    // 5, a newSpeed of 12 sets 17; without a boost the speed isn't touched here.
    auto pc = playerController ? playerController : vq::Ref<PlayerController>(PlayerController::Instance);
    if (pc) pc->forwardSpeed = newSpeed + speedBoostAmount;
}

void SimplePowerupSystem::CleanupPowerups() {
    hasShield = false;
    hasSpeedBoost = false;
    hasMagnet = false;
    isSpeedBoosted = false;
}
