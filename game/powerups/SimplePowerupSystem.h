#pragma once
// The timed powerup effects: shield, speed boost and magnet. Each has its own flag, its own visual
// under the ship and its own expiry timer in scaled time; the three run independently, and gaining
// one that is already active restarts its timer at the full duration (never stacks).
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace vq {
class Collider;
class Material;
}  // namespace vq

class PlayerController;

class SimplePowerupSystem : public vq::Behaviour {
public:
    static inline vq::Ref<SimplePowerupSystem> Instance;

    // "Player Reference"
    vq::Ref<vq::SceneObject> player;
    vq::Ref<PlayerController> playerController;

    // "Powerup Settings"
    float shieldDuration = 10.0f;
    float speedBoostDuration = 8.0f;
    float speedBoostAmount = 5.0f;
    float magnetDuration = 15.0f;
    float magnetRange = 10.0f;
    float magnetPullSpeed = 15.0f;

    // "Visual Effects": without the shield or magnet template a built-in look is made; without the
    // speed template the boost shows nothing.
    vq::ObjectTemplate shieldVisualPrefab;
    vq::ObjectTemplate speedEffectPrefab;
    vq::ObjectTemplate magnetVisualPrefab;

    // Starts or refreshes the named powerup ("shield", "speed"/"speedboost"/"speed boost",
    // "magnet", any case); other names are refused with a warning.
    void ActivatePowerup(const std::string& powerupType);
    // True when a shield was up; the shield is then taken down (its visual blinks and goes).
    bool ConsumeShield();
    bool HasShield() const { return hasShield; }
    bool HasSpeedBoost() const { return hasSpeedBoost; }
    bool HasMagnet() const { return hasMagnet; }
    // Seconds each powerup has left (run time), 0 when it is off.
    float ShieldTimeLeft() const { return TimeLeft(hasShield, shieldEndsAt_); }
    float SpeedBoostTimeLeft() const { return TimeLeft(hasSpeedBoost, speedEndsAt_); }
    float MagnetTimeLeft() const { return TimeLeft(hasMagnet, magnetEndsAt_); }
    bool IsSpeedBoosted() const { return isSpeedBoosted; }
    // While boosted, the forward speed becomes newSpeed plus the boost.
    void UpdateBaseSpeed(float newSpeed);
    // Ends every powerup at once; the forward speed and the sprint animation are left as they are.
    void CleanupPowerups();

    // Read-only views for diagnostics and tests.
    vq::Ref<vq::SceneObject> GetShieldVisual() const { return activeShieldVisual; }
    vq::Ref<vq::SceneObject> GetSpeedEffect() const { return activeSpeedEffect; }
    vq::Ref<vq::SceneObject> GetMagnetVisual() const { return activeMagnetVisual; }

    // A new "Standard" material switched to translucent blending, then given `color`: the look of
    // every visual the powerups build themselves (the shield sphere, the magnet ring, the shockwave).
    static std::shared_ptr<vq::Material> CreateTransparentMaterial(const vq::Color& color);
    // Drops the collider a primitive may have come with, so a visual never takes part in contacts.
    static void RemoveCollider(vq::SceneObject* obj);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;
    void OnApplicationPause(bool paused) override;

private:
    void ShieldPowerup();
    void SpeedBoostPowerup();
    void MagnetPowerup();
    static float TimeLeft(bool on, float endsAt);
    float shieldEndsAt_ = 0.0f, speedEndsAt_ = 0.0f, magnetEndsAt_ = 0.0f;
    vq::Routine ShieldTimer();
    vq::Routine SpeedBoostTimer();
    vq::Routine MagnetTimer();
    vq::Routine MagnetEffect();
    vq::Routine RotateMagnetVisual();
    vq::Routine FlashAndDestroy(vq::Ref<vq::SceneObject> obj);
    void BuildShieldVisual();
    void BuildMagnetVisual();

    bool hasShield = false;
    bool hasSpeedBoost = false;
    bool hasMagnet = false;
    bool isSpeedBoosted = false;
    vq::RoutineHandle activeSpeedCoroutine;
    vq::RoutineHandle activeShieldCoroutine;
    vq::RoutineHandle activeMagnetCoroutine;
    vq::Ref<vq::SceneObject> activeShieldVisual;
    vq::Ref<vq::SceneObject> activeSpeedEffect;
    vq::Ref<vq::SceneObject> activeMagnetVisual;

    // A magnet that expires and is gained again before its old pull or spin routine noticed would
    // otherwise leave two of each running (double pull, double spin): one of each, at most.
    vq::RoutineHandle magnetPullCoroutine;
    vq::RoutineHandle magnetSpinCoroutine;
    // Consumed shields still blinking: a clean-up that stops the blink must still remove them.
    std::vector<vq::Ref<vq::SceneObject>> flashingVisuals;
    // The magnet's overlap query reuses this list, so a frame of pull allocates nothing.
    std::vector<vq::Collider*> overlapScratch;
};
