/*
 * Spins, bobs and pulses a collectible until the player touches it, which disables this behaviour
 * but leaves the object in place.
 */
#include "game/run/CollectibleBehavior.h"

#include <cmath>
#include <string>

#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "platform/core/Mathf.h"
#include "platform/core/Screen.h"
#include "platform/core/Time.h"

void CollectibleBehavior::Start() {
    startPosition = transform().position();
    if (glowEffect) glowMaterial = bridge::OwnRendererMaterial(glowEffect.Get());
}

void CollectibleBehavior::Update() {
    if (isCollected || !gameObject()->activeInHierarchy()) return;
    if (auto gm = GameManager::Instance; gm && gm->isInMenu) return;
    auto& t = transform();
    t.Rotate(vq::Vector3(0, 1, 0), rotationSpeed * vq::Time::deltaTime, vq::Space::World);
    vq::Vector3 p = t.position();
    // The height is reckoned from the starting one, so the bob cannot drift, while x and z are
    // kept as they are now.
    t.SetPosition({p.x, startPosition.y + bobAmount * std::sin(vq::Time::time * bobSpeed), p.z});
    if (glowMaterial && vq::Screen::drawn) {
        // Maps the sine from -1..1 to 0..1: a sine of 0 gives 0.5, which is an intensity of 0.75
        // with the default range.
        float pulse = vq::Mathf::Clamp01((std::sin(vq::Time::time * 3.0f) + 1.0f) * 0.5f);
        static const std::string kEmission = "_EmissionIntensity";  // made once: too long to sit inline in a string
        bridge::SetMaterialFloat(glowMaterial, kEmission,
                                 glowIntensityMin + (glowIntensityMax - glowIntensityMin) * pulse);
    }
}

void CollectibleBehavior::OnTriggerEnter(vq::Collider& other) {
    vq::SceneObject* o = bridge::ColliderObject(other);
    if (!o || !o->CompareTag("Player") || isCollected) return;
    isCollected = true;
    SetEnabled(false);
}
