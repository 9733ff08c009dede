/*
 * Builds the three powerup pickups and the boost's engine trail from simple meshes, glowing
 * materials and particle emitters, and hands them out as templates that pair a name with a build
 * function. PowerupPickupTemplates is the single list behind the rest: BuildPowerups appends it to
 * the spawner, PowerupPickupNames reads its names, and SpawnPowerup picks one entry by name. Each
 * pickup starts from PickupRoot, which supplies the tag, trigger and type, and then adds its own
 * visible parts. SpawnPowerup needs a player and a spawner, so it works only once the scene is
 * built.
 */
#include "game/scene/PowerupTemplates.h"

#include <algorithm>
#include <cctype>

#include "game/run/DestroyWhenPassed.h"
#include "game/run/PlayerController.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/physics/Collider.h"
#include "platform/render/ParticleSystem.h"
#include "game/scene/SceneKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector3;

struct PickupPalette {
    // The cores take their type's colour at start (autoSetColor); these are the same colours, so the
    // pickups also read right before their first frame.
    vq::MaterialPtr shieldCore = Glow({0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}, 2.0f);
    vq::MaterialPtr shieldShell = Transparent({0.0f, 1.0f, 1.0f, 0.22f}, {0.0f, 0.8f, 1.0f}, 0.8f);
    vq::MaterialPtr shieldRing = Glow({0.7f, 1.0f, 1.0f}, {0.4f, 1.0f, 1.0f}, 2.2f);
    vq::MaterialPtr speedCore = Glow({1.0f, 0.92156863f, 0.015686275f}, {1.0f, 0.85f, 0.0f}, 2.0f);
    vq::MaterialPtr speedHalo = Transparent({1.0f, 0.92f, 0.2f, 0.18f}, {1.0f, 0.8f, 0.1f}, 0.8f);
    vq::MaterialPtr magnetCore = Glow({1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 2.0f);
    vq::MaterialPtr magnetTip = Glow({0.85f, 0.88f, 0.95f}, {0.8f, 0.85f, 1.0f}, 1.2f);
    vq::MaterialPtr magnetHalo = Transparent({1.0f, 0.2f, 0.2f, 0.16f}, {1.0f, 0.1f, 0.1f}, 0.8f);
};

// The palette is made on the first call rather than at program start, and later builds reuse the
// same materials.
PickupPalette& P() {
    static PickupPalette palette;
    return palette;
}


// The trigger sits on the root and the looks are children, so a pickup's parts can be resized
// without changing how easily it is collected.
vq::SceneObject* PickupRoot(const std::string& name, const std::string& type) {
    auto* o = vq::SceneObject::Create(name);
    o->tag = "Powerup";
    o->AddComponent<DestroyWhenPassed>();
    o->AddComponent<vq::SphereCollider>(kPickupRadius)->SetIsTrigger(true);
    auto* pickup = o->AddComponent<SimplePowerupPickup>();
    pickup->powerupType = type;
    pickup->autoSetColor = true;
    return o;
}

// A bubble: a bright core inside a translucent shell, girdled by a ring.
vq::SceneObject* ShieldPickup() {
    auto& p = P();
    auto* o = PickupRoot("ShieldPickup", "Shield");
    Part(o, "Core", Sphere(), p.shieldCore, {.pos = {0, 0, 0}, .scale = {0.55f, 0.55f, 0.55f}});
    Part(o, "Shell", Sphere(), p.shieldShell, {.pos = {0, 0, 0}, .scale = {1.25f, 1.25f, 1.25f}});
    Part(o, "Ring", RingMesh(), p.shieldRing, {.pos = {0, 0, 0}, .scale = {1.55f, 1.55f, 1.55f}, .euler = {90, 0, 0}});
    return o;
}

// Two chevrons pointing up: "faster".
vq::SceneObject* SpeedBoostPickup() {
    auto& p = P();
    auto* o = PickupRoot("SpeedBoostPickup", "SpeedBoost");
    // Each chevron is two leaning bars. The right one, at x 0.22, turns by 45 degrees and the left
    // one, at -0.22, by -45, so their tops lean together into a point. The second pair repeats
    // this 0.5 higher.
    for (float y : {-0.3f, 0.2f})
        for (float sx : {-1.0f, 1.0f})
            Box(o, "Chevron", p.speedCore,
                {.pos = {sx * 0.22f, y, 0}, .size = {0.2f, 0.62f, 0.2f}, .euler = {0, 0, sx * 45.0f}});
    Part(o, "Halo", Sphere(), p.speedHalo, {.pos = {0, 0, 0}, .scale = {1.3f, 1.3f, 1.3f}});
    return o;
}

// A horseshoe magnet with pale pole tips.
vq::SceneObject* MagnetPickup() {
    auto& p = P();
    auto* o = PickupRoot("MagnetPickup", "Magnet");
    Box(o, "Base", p.magnetCore, {.pos = {0, -0.38f, 0}, .size = {0.86f, 0.24f, 0.24f}});
    // The arms line up with the ends of the base: 0.31 plus half of 0.24 is 0.43, half of the
    // base's 0.86. The tips are slightly thicker than the arms they overlap (0.26 against 0.24),
    // so their side faces do not coincide.
    for (float sx : {-1.0f, 1.0f}) {
        Box(o, "Arm", p.magnetCore, {.pos = {sx * 0.31f, 0.0f, 0}, .size = {0.24f, 0.62f, 0.24f}});
        Box(o, "Tip", p.magnetTip, {.pos = {sx * 0.31f, 0.4f, 0}, .size = {0.26f, 0.2f, 0.26f}});
    }
    Part(o, "Halo", Sphere(), p.magnetHalo, {.pos = {0, 0, 0}, .scale = {1.3f, 1.3f, 1.3f}});
    return o;
}

vq::ParticleSystem* Trail(vq::SceneObject* parent, float x) {
    auto* emitter = vq::SceneObject::Create("Trail", parent);
    emitter->transform().SetLocalPosition({x, 0, 0});
    auto* ps = emitter->AddComponent<vq::ParticleSystem>();
    ps->main.duration = 1.0f;
    ps->main.loop = true;
    ps->main.startLifetime = 0.4f;
    ps->main.startSpeed = 0.8f;
    ps->main.startSize = 0.38f;
    ps->main.startColor = {1.0f, 0.9f, 0.35f, 0.9f};
    ps->main.maxParticles = 80;
    // World space: the particles stay where they were emitted while the ship flies on, a trail.
    ps->main.simulationSpace = vq::ParticleSimulationSpace::World;
    // At 110 particles a second, each living 0.4 seconds, about 44 are alive at once, well under
    // the cap of 80. Raising the rate or the lifetime needs a look at maxParticles too.
    ps->emission.rateOverTime = 110.0f;
    ps->shape.radius = 0.06f;
    ps->overLifetime.enabled = true;
    // The end colour has zero alpha, so particles fade out instead of vanishing abruptly.
    ps->overLifetime.endColor = {1.0f, 0.45f, 0.1f, 0.0f};
    ps->overLifetime.endSize = 0.15f;
    return ps;
}

// Behind both engines of the ship's model (its body sits 0.6 up at scale 0.8).
vq::SceneObject* SpeedEffect() {
    auto* o = vq::SceneObject::Create("SpeedEffect");
    o->transform().SetLocalPosition({0, 0.62f, -1.35f});
    for (float sx : {-1.0f, 1.0f}) Trail(o, sx * 0.26f);
    return o;
}

// The character goes through unsigned char because std::tolower is undefined for negative values
// other than EOF, which a plain char may hold.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// An entry holds a build function, not a built object, so asking for the list puts nothing into
// the scene.
std::vector<ObjectParameters> PowerupPickupTemplates() {
    auto t = [](const char* name, vq::SceneObject* (*build)()) { return vq::ObjectTemplate{name, build}; };
    return {
        {t("Shield", ShieldPickup), {0, kPickupHeight, 0}, {0, 0, 0}, ObjectType::Powerup},
        {t("SpeedBoost", SpeedBoostPickup), {0, kPickupHeight, 0}, {0, 0, 0}, ObjectType::Powerup},
        {t("Magnet", MagnetPickup), {0, kPickupHeight, 0}, {0, 0, 0}, ObjectType::Powerup},
    };
}

std::vector<std::string> PowerupPickupNames() {
    std::vector<std::string> names;
    for (auto& p : PowerupPickupTemplates()) names.push_back(p.objectTemplate.name);
    return names;
}

vq::ObjectTemplate SpeedEffectTemplate() { return {"SpeedEffect", SpeedEffect}; }

// Entries are appended, so calling this twice on one spawner would list each pickup twice. Without
// a spawner the powerup system is still placed.
void BuildPowerups(ObstacleSpawner* spawner) {
    if (spawner)
        for (auto& p : PowerupPickupTemplates()) spawner->objectParameters.push_back(p);
    // The shield sphere and the magnet ring are the system's own built-in looks.
    auto* system = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
    system->speedEffectPrefab = SpeedEffectTemplate();
}

bool SpawnPowerup(const std::string& name) {
    const ObjectParameters* chosen = nullptr;
    // Kept in a local because `chosen` points into it; the list must live until the copy has been
    // made.
    auto templates = PowerupPickupTemplates();
    // Both sides are lowered, so "speedboost" finds "SpeedBoost", but the whole name has to match.
    for (auto& p : templates)
        if (Lower(p.objectTemplate.name) == Lower(name)) chosen = &p;
    if (!chosen) {
        std::string known;
        for (auto& n : PowerupPickupNames()) known += (known.empty() ? "" : ", ") + n;
        vq::Log::Warning("Maintenance command SpawnPowerup: unknown pickup '" + name + "' (known: " + known + ")");
        return false;
    }
    auto pc = PlayerController::Instance;
    auto* spawner = vq::FindObjectOfType<ObstacleSpawner>(true);
    if (!pc || !spawner) {
        vq::Log::Warning("Maintenance command SpawnPowerup: no ship or no ObstacleSpawner in the scene");
        return false;
    }
    // Only z comes from the ship. The height is 0 plus the template's offset of 1.0, whatever
    // height the ship is at.
    const vq::Vector3 ship = pc->transform().position();
    // Lane 1 is the centre: with a laneDistance of 3, lanes 0, 1 and 2 give x = -3, 0 and 3. Using
    // the lane number instead of the ship's x keeps the pickup on a lane while the ship is between
    // two.
    const float x = pc->laneDistance * static_cast<float>(pc->GetCurrentLane() - 1);
    // Under the spawner, like the pickups of the patterns (the scene clean-up keeps those).
    vq::SceneObject* copy =
        vq::Instantiate(chosen->objectTemplate, vq::Vector3(x, 0.0f, ship.z + 30.0f) + chosen->offsetPos,
                        vq::Mathf::Euler(chosen->offsetRot));
    if (copy) copy->transform().SetParent(&spawner->transform(), true);
    return copy != nullptr;
}

}  // namespace scene
