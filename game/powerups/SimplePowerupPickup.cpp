/*
 * Moves a pickup through three stages: floating, attracted and collected. Start finds or adds the
 * parts it needs and launches FloatingRoutine, which sets the position until Update sees a magnet
 * in range; Update then stops that routine and flies the object to the ship itself. OnTriggerEnter
 * leads to Collect, which hands powerupType to SimplePowerupSystem, plays the effects and
 * schedules the object's destruction. The flags collected and isBeingAttracted are set once and
 * not cleared, so a pickup cannot go back a stage.
 */
#include "game/powerups/SimplePowerupPickup.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "game/audio/AudioManager.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/physics/Collider.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"

namespace {

std::string Lower(std::string s) {
    // The lambda takes an unsigned char because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The whole lower-cased name has to match, so "SpeedBoost" and "Speed Boost" are both yellow,
// while an unknown name gives white.
vq::Color SimplePowerupPickup::ColorForType(const std::string& type) {
    const std::string t = Lower(type);
    if (t == "shield") return {0.0f, 1.0f, 1.0f, 1.0f};
    if (t == "speed" || t == "speedboost" || t == "speed boost") return {1.0f, 0.92156863f, 0.015686275f, 1.0f};
    if (t == "magnet") return {1.0f, 0.0f, 0.0f, 1.0f};
    if (t == "double points" || t == "doublepoints") return {0.0f, 1.0f, 0.0f, 1.0f};
    if (t == "slow motion" || t == "slowmotion") return {0.0f, 0.0f, 1.0f, 1.0f};
    return {1.0f, 1.0f, 1.0f, 1.0f};
}

void SimplePowerupPickup::Start() {
    // The bob is computed from this stored height and not from the current one, so it cannot
    // drift; a height set from outside after this point is overwritten while the pickup floats.
    originalY = transform().position().y;

    vq::MeshRenderer* r = GetComponent<vq::MeshRenderer>();
    if (!r) r = gameObject()->GetComponentInChildren<vq::MeshRenderer>(true);
    powerupRenderer = r;

    // An existing collider keeps its shape and becomes a trigger. The fallback sphere's radius of
    // 0.8 equals the default radius of pilot::Goal, so the two need to change together.
    if (auto* c = GetComponent<vq::Collider>())
        c->SetIsTrigger(true);
    else
        AddComponent<vq::SphereCollider>(0.8f)->SetIsTrigger(true);

    if (autoSetColor && powerupRenderer) ApplyColor();

    if (addGlowLight) {
        auto* l = AddComponent<vq::Light>(vq::LightType::Point);
        l->color = ColorForType(powerupType);
        l->intensity = glowIntensity;
        l->range = 5.0f;
        l->shadows = vq::LightShadows::None;
        glowLight = l;
    }

    gameObject()->tag = "Powerup";
    started = true;
    StartRoutine(FloatingRoutine());
}

void SimplePowerupPickup::ApplyColor() {
    if (!powerupRenderer) return;
    const vq::Color c = ColorForType(powerupType);
    vq::MaterialPtr shared = powerupRenderer->sharedMaterial();
    // The primitives' shared default material must never be recoloured for every object that uses it.
    if (shared && shared->name.find("Default") != std::string::npos)
        powerupRenderer->SetMaterial(vq::Material::Copy(*shared));
    vq::Material* m = powerupRenderer->material();
    m->SetColor(c);
    m->SetFloat("_Metallic", 0.3f);
    m->SetFloat("_Glossiness", 0.8f);
    // The emission colour is the type's colour times glowIntensity, so at the default of 2 a
    // magnet's red channel goes to 2. The keyword has to be on for the shader to use that colour.
    if (m->HasProperty("_EmissionColor")) {
        m->EnableKeyword("_EMISSION");
        m->SetColor("_EmissionColor", c * glowIntensity);
    }
}

void SimplePowerupPickup::SetPowerupType(const std::string& type) {
    powerupType = type;
    // Before Start there is no renderer to colour yet, and Start reads the stored type itself.
    // With autoSetColor off, a later call stores the type and leaves the colours alone.
    if (!started || !autoSetColor || !powerupRenderer) return;
    ApplyColor();
    if (glowLight) glowLight->color = ColorForType(powerupType);
}

vq::Routine SimplePowerupPickup::FloatingRoutine() {
    // Neighbouring pickups bob out of step.
    const float r = vq::Random::Range(0.0f, 2.0f * vq::Mathf::PI);
    while (!collected && !isBeingAttracted) {
        vq::Transform& t = transform();
        vq::Vector3 p = t.position();
        // The random value is a time offset in seconds, added before the multiplication by
        // bobSpeed. With the defaults the pickup swings 0.5 units either side of originalY, once
        // in about 3.1 seconds.
        p.y = originalY + bobHeight * std::sin((vq::Time::time + r) * bobSpeed);
        t.SetPosition(p);
        if (glowLight) glowLight->intensity = glowIntensity + std::sin(vq::Time::time * 3.0f) * 0.5f;
        co_await vq::NextFrame();
    }
}

void SimplePowerupPickup::Update() {
    if (collected) return;
    vq::Transform& t = transform();
    t.Rotate(vq::Vector3(0, 1, 0), rotationSpeed * vq::Time::deltaTime, vq::Space::World);

    if (canBeAttracted && !isBeingAttracted) {
        auto powerups = SimplePowerupSystem::Instance;
        if (powerups && powerups->HasMagnet()) {
            vq::SceneObject* ship = vq::SceneObject::FindWithTag("Player");
            if (ship && glm::length(ship->transform().position() - t.position()) <= attractionDistance) {
                isBeingAttracted = true;
                targetPlayer = ship;
                // The floating routine writes the height from originalY, which would fight the
                // flight toward the ship. Since isBeingAttracted stays set, the flight goes on
                // even if the magnet runs out on the way.
                StopAllRoutines();
            }
        }
    }

    if (isBeingAttracted && targetPlayer) {
        const vq::Vector3 target = targetPlayer->transform().position();
        vq::Vector3 p = t.position();
        vq::Vector3 d = target - p;
        float len = glm::length(d);
        if (len >= 0.00001f) p += d / len * attractionSpeed * vq::Time::deltaTime;
        // Close to the ship a second, doubled step is added in the same frame. At a speed of 20
        // and a frame of 1/60 s, a pickup 2.2 units away first moves 0.33 to 1.87, then 0.67 more
        // to 1.2. MoveTowards stops at the target, so this second step cannot overshoot.
        if (glm::length(target - p) < 2.0f)
            p = vq::Mathf::MoveTowards(p, target, attractionSpeed * 2.0f * vq::Time::deltaTime);
        t.SetPosition(p);
    }
}

void SimplePowerupPickup::OnTriggerEnter(vq::Collider& other) {
    vq::SceneObject* o = other.gameObject();
    // The object outlives its collection by a moment, so the collected test keeps a further
    // contact from activating the powerup twice.
    if (!o || !o->CompareTag("Player") || collected) return;
    Collect();
}

void SimplePowerupPickup::Collect() {
    collected = true;
    if (auto* c = GetComponent<vq::Collider>()) c->SetEnabled(false);
    if (powerupRenderer) powerupRenderer->SetEnabled(false);
    if (glowLight) glowLight->SetEnabled(false);
    StopAllRoutines();

    bool activated = false;
    if (auto powerups = SimplePowerupSystem::Instance) {
        // An exception must not leave this method here, or the effects and the destruction below
        // would be skipped and a hidden, dead pickup would stay in the scene.
        try {
            powerups->ActivatePowerup(powerupType);
            activated = true;
        } catch (const std::exception& e) {
            vq::Log::Error(std::string("[POWERUP] Error activating powerup: ") + e.what());
        }
    }
    if (!activated) vq::Log::Error("[POWERUP] No powerup system found!");

    PlayCollectionEffects();
    vq::Destroy(gameObject(), 0.1f);
}

void SimplePowerupPickup::PlayCollectionEffects() {
    const vq::Color c = ColorForType(powerupType);
    const vq::Vector3 at = transform().position();
    if (pickupEffectPrefab) {
        if (vq::SceneObject* fx = vq::Instantiate(pickupEffectPrefab, at, vq::Mathf::Identity())) {
            if (auto* ps = fx->GetComponent<vq::ParticleSystem>()) ps->main.startColor = c;
            vq::Destroy(fx, effectDuration);
        }
    } else {
        // The burst gets an object of its own, not a child of the pickup, because the pickup is
        // destroyed 0.1 seconds after its collection.
        auto* fx = vq::SceneObject::Create("Pickup Effect");
        fx->transform().SetPosition(at);
        auto* ps = fx->AddComponent<vq::ParticleSystem>();
        ps->main.duration = 0.5f;
        ps->main.loop = false;
        ps->main.startLifetime = 0.5f;
        ps->main.startSpeed = 5.0f;
        ps->main.maxParticles = 50;
        ps->main.startSize = 0.3f;
        ps->main.startColor = c;
        ps->emission.enabled = true;
        // With no continuous rate, the particles all come from the single burst of 50, which
        // maxParticles just admits. They live 0.5 seconds, so they are gone before the object is
        // destroyed after 1 second.
        ps->emission.rateOverTime = 0.0f;
        ps->emission.SetBursts({vq::ParticleBurst{0.0f, 50, 1, 0.01f}});
        ps->shape.shapeType = vq::ParticleShapeType::Sphere;
        ps->shape.radius = 0.1f;
        vq::Destroy(fx, 1.0f);
    }

    if (auto audio = AudioManager::Instance) {
        if (pickupSound)
            audio->PlaySound(pickupSound, 1.0f);
        else
            audio->PlaySound("powerup", 1.0f);
        // The speed sound is played on top of the pickup sound. This is a substring test, so it
        // covers the different spellings of the speed type.
        if (Lower(powerupType).find("speed") != std::string::npos) audio->PlaySpeedBoostEffect();
    } else if (pickupSound) {
        vq::AudioSource::PlayClipAtPoint(pickupSound, at, 1.0f);
    }
}
