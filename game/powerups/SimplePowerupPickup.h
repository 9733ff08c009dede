#pragma once
// A powerup pickup in the track. It makes itself recognisable (trigger, tag "Powerup", a glow light,
// on request a colour by type), floats and spins, flies to the ship while a magnet is on, and on
// contact with the ship hands its type to the powerup system, shows a burst and plays a sound. The
// ship's contact handler leaves pickups alone.
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/core/Engine.h"

namespace vq {
class Collider;
class Light;
class MeshRenderer;
}  // namespace vq

class SimplePowerupPickup : public vq::Behaviour {
public:
    // "Powerup Type"
    std::string powerupType = "Shield";
    // "Visual Settings"
    float rotationSpeed = 90.0f;
    float bobSpeed = 2.0f;
    float bobHeight = 0.5f;
    float glowIntensity = 2.0f;
    bool autoSetColor = false;
    bool addGlowLight = true;
    // "Effects"
    vq::ObjectTemplate pickupEffectPrefab;
    vq::AudioClipPtr pickupSound;
    float effectDuration = 1.0f;
    // "Attraction"
    bool canBeAttracted = true;
    float attractionSpeed = 20.0f;

    // The pickup starts to fly to the ship within this distance while a magnet is on (independent
    // of the magnet's own pull range).
    static constexpr float attractionDistance = 10.0f;

    void SetPowerupType(const std::string& type);
    bool IsCollectable() const { return !collected; }
    bool IsBeingAttracted() const { return isBeingAttracted; }

    // The colour a type shows (matched on the lower-cased name).
    static vq::Color ColorForType(const std::string& type);

    void OnTriggerEnter(vq::Collider& other) override;

protected:
    void Start() override;
    void Update() override;

private:
    void ApplyColor();
    void Collect();
    void PlayCollectionEffects();
    vq::Routine FloatingRoutine();

    bool collected = false;
    bool isBeingAttracted = false;
    vq::Ref<vq::SceneObject> targetPlayer;
    vq::Ref<vq::MeshRenderer> powerupRenderer;
    vq::Ref<vq::Light> glowLight;
    float originalY = 0.0f;
    bool started = false;
};
