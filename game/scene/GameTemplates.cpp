/*
 * Builds the game's objects in code: a root gets its tag, collider and behaviours, and meshes are
 * hung under it as children for the look. The list functions near the end hand out builders as
 * function pointers, so asking for a list builds nothing yet. The ship and the chaser are built
 * directly, the ship first, because the chaser's rig is given a pointer to it. Materials, the two
 * animation controllers and the pattern set live in function statics, so they outlast a scene and
 * are shared by later builds.
 */
#include "game/scene/GameTemplates.h"

#include "game/run/ChaseController.h"
#include "game/run/CollectibleBehavior.h"
#include "game/run/DestroyWhenPassed.h"
#include "game/presentation/MenuSpacecraftMover.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "platform/anim/Animator.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Screen.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/storage/AssetFolder.h"
#include "game/scene/SceneBehaviours.h"
#include "game/scene/SceneKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector3;


// The palette, built once per scene load.
struct Palette {
    // Several entries serve more than the object they are named after: towerBody also makes the
    // tunnel's pillars and a decor cube, laneLine the satellite's panels, edgeLine the inner ring
    // of the ring gate, and pylon the bridge rails. Search for the uses before changing a colour.
    vq::MaterialPtr hazardBody = Lit({0.35f, 0.07f, 0.05f}, 0.6f, 0.55f);
    vq::MaterialPtr hazardStripe = Glow({1.0f, 0.35f, 0.05f}, {1.0f, 0.32f, 0.04f}, 2.2f);
    vq::MaterialPtr towerBody = Lit({0.12f, 0.08f, 0.22f}, 0.7f, 0.7f);
    vq::MaterialPtr towerEdge = Glow({1.0f, 0.1f, 0.7f}, {1.0f, 0.08f, 0.65f}, 2.4f);
    vq::MaterialPtr monolith = Lit({0.03f, 0.03f, 0.05f}, 0.9f, 0.9f);
    vq::MaterialPtr monolithCore = Glow({0.1f, 0.9f, 1.0f}, {0.1f, 0.85f, 1.0f}, 2.6f);
    vq::MaterialPtr rock = Lit({0.36f, 0.31f, 0.28f}, 0.05f, 0.15f);
    vq::MaterialPtr rockDark = Lit({0.22f, 0.2f, 0.21f}, 0.05f, 0.1f);
    vq::MaterialPtr post = Lit({0.55f, 0.58f, 0.62f}, 0.8f, 0.6f);
    vq::MaterialPtr energyBar = Glow({1.0f, 0.85f, 0.1f}, {1.0f, 0.8f, 0.05f}, 3.0f);
    vq::MaterialPtr energyHalo = Transparent({1.0f, 0.85f, 0.2f, 0.25f}, {1.0f, 0.7f, 0.1f}, 1.2f);
    vq::MaterialPtr tunnelTrim = Glow({0.1f, 0.8f, 1.0f}, {0.1f, 0.75f, 1.0f}, 2.0f);
    vq::MaterialPtr curtain = Transparent({0.2f, 0.8f, 1.0f, 0.12f}, {0.1f, 0.6f, 1.0f}, 0.8f);
    vq::MaterialPtr gem = Glow({1.0f, 0.78f, 0.2f}, {1.0f, 0.65f, 0.1f}, 1.6f);
    vq::MaterialPtr gemGlow = Transparent({1.0f, 0.8f, 0.3f, 0.22f}, {1.0f, 0.7f, 0.2f}, 1.0f);
    vq::MaterialPtr floor = Lit({0.05f, 0.06f, 0.1f}, 0.85f, 0.8f);
    vq::MaterialPtr floorPanel = Lit({0.08f, 0.09f, 0.15f}, 0.7f, 0.6f);
    vq::MaterialPtr laneLine = Glow({0.1f, 0.7f, 1.0f}, {0.1f, 0.6f, 1.0f}, 1.6f);
    vq::MaterialPtr edgeLine = Glow({0.6f, 0.2f, 1.0f}, {0.55f, 0.15f, 1.0f}, 2.0f);
    vq::MaterialPtr rib = Glow({0.9f, 0.3f, 1.0f}, {0.8f, 0.25f, 1.0f}, 1.4f);
    vq::MaterialPtr pylon = Lit({0.2f, 0.22f, 0.3f}, 0.8f, 0.5f);
    vq::MaterialPtr beacon = Glow({1.0f, 0.2f, 0.3f}, {1.0f, 0.15f, 0.25f}, 3.0f);
    vq::MaterialPtr crystal = Transparent({0.5f, 0.3f, 1.0f, 0.55f}, {0.45f, 0.25f, 1.0f}, 1.6f);
    vq::MaterialPtr ring = Glow({0.2f, 1.0f, 0.8f}, {0.15f, 1.0f, 0.75f}, 1.8f);
    vq::MaterialPtr planet = Lit({0.25f, 0.35f, 0.7f}, 0.1f, 0.3f);
    vq::MaterialPtr planetRing = Transparent({0.8f, 0.7f, 1.0f, 0.35f}, {0.5f, 0.4f, 0.9f}, 0.6f);
    vq::MaterialPtr cubeGlow = Glow({0.15f, 1.0f, 0.4f}, {0.1f, 1.0f, 0.35f}, 1.5f);
    vq::MaterialPtr hull = Lit({0.86f, 0.89f, 0.95f}, 0.75f, 0.85f);
    vq::MaterialPtr hullDark = Lit({0.12f, 0.14f, 0.2f}, 0.8f, 0.7f);
    vq::MaterialPtr accent = Glow({0.1f, 0.8f, 1.0f}, {0.05f, 0.7f, 1.0f}, 1.8f);
    vq::MaterialPtr canopy = Transparent({0.2f, 0.7f, 1.0f, 0.6f}, {0.05f, 0.35f, 0.6f}, 1.0f);
    vq::MaterialPtr engine = Glow({0.3f, 0.9f, 1.0f}, {0.3f, 0.9f, 1.0f}, 4.0f);
    vq::MaterialPtr flame = Transparent({0.3f, 0.7f, 1.0f, 0.45f}, {0.2f, 0.6f, 1.0f}, 3.0f);
    vq::MaterialPtr droneBody = Lit({0.08f, 0.08f, 0.09f}, 0.9f, 0.8f);
    vq::MaterialPtr droneEye = Glow({1.0f, 0.05f, 0.05f}, {1.0f, 0.02f, 0.02f}, 4.0f);
    vq::MaterialPtr droneSpike = Lit({0.45f, 0.05f, 0.06f}, 0.8f, 0.6f);
};

// One palette per process: every copy of a template shares its materials.
Palette& P() {
    // Filled on the first call of P(), not at program start, so the material functions first run
    // when something is built. Later scene builds get the same materials back.
    static Palette palette;
    return palette;
}

// Common start of the hazards. The name and the tag are independent: the tunnel carries the tag
// "SmallHurdle", and the low block, the tower and the monolith all carry "Obstacle", so the tag
// alone does not tell a low hazard from a tall one. The collider is left to the caller.
vq::SceneObject* Root(const std::string& name, const std::string& tag) {
    auto* o = vq::SceneObject::Create(name);
    o->tag = tag;
    o->AddComponent<DestroyWhenPassed>();
    return o;
}

void AddFootprint(vq::SceneObject* o, const Footprint& f) { o->AddComponent<vq::BoxCollider>(f.center, f.size); }

// Loose hazards float in place (no gravity, at rest) until something pushes them, such as the
// shield's shockwave; the drag lets a thrown one slow down again.
// A body without gravity that holds still until a shield's blast turns it loose (kinematic until
// then: as a dynamic body it would be pushed off its place by any neighbour it touches, such as the
// rocks of an arch, and drift into a lane the pattern left free).
void AddDriftingBody(vq::SceneObject* o) {
    auto* body = o->AddComponent<vq::Rigidbody>();
    body->SetIsKinematic(true);
    body->SetUseGravity(false);
    // Both drags matter only once something makes the body dynamic. They are set here, with
    // gravity already off, so that whatever turns the hazard loose has just the kinematic flag to
    // clear.
    body->SetDrag(0.5f);
    body->SetAngularDrag(0.5f);
}

vq::SceneObject* LowBlock() {
    auto& p = P();
    auto* o = Root("LowBlock", "Obstacle");
    AddFootprint(o, kLowFootprint);
    // The body has exactly the size of kLowFootprint, written out by hand, so change the two
    // together. The stripe below is 0.06 wider and deeper, which puts its faces 0.03 outside the
    // body's; at equal size the faces would coincide and flicker.
    Box(o, "Body", p.hazardBody, {.pos = {0, 1.1f, 0}, .size = {2.6f, 2.2f, 2.2f}});
    Box(o, "Stripe", p.hazardStripe, {.pos = {0, 1.55f, 0}, .size = {2.66f, 0.22f, 2.26f}});
    Box(o, "Cap", p.hazardStripe, {.pos = {0, 2.22f, 0}, .size = {2.2f, 0.06f, 1.8f}});
    // Low blocks and asteroids get a body of their own. The towers, monoliths, hurdles and tunnels
    // are built with a collider alone.
    AddDriftingBody(o);
    return o;
}

vq::SceneObject* Asteroid() {
    auto& p = P();
    auto* o = Root("Asteroid", "Asteroid");
    // The sphere sits on the root and only the rock child spins, so the turning never moves the
    // collider. With centre 1.1 and radius 1.2 it dips 0.1 below the floor.
    o->AddComponent<vq::SphereCollider>(kAsteroidRadius, kAsteroidCenter);
    // One draw picks both the mesh and the material: odd variants use the lighter rock, even ones
    // the darker, so a given shape always comes in the same colour.
    int variant = vq::Random::Range(0, 4);
    auto* rock = Part(o, "Rock", RockMesh(variant), variant % 2 ? p.rock : p.rockDark,
                      {.pos = {0, 1.1f, 0}, .scale = {2.5f, 2.3f, 2.4f}});
    auto* spin = rock->AddComponent<Spin>();
    // The y part is fixed at 1 before normalizing, so the vector can't be zero, which would give
    // an axis of NaNs. It also keeps the axis within about 55 degrees of upright, the extreme
    // being x and z both at 1 or -1.
    spin->axis = glm::normalize(Vector3(vq::Random::Range(-1.0f, 1.0f), 1.0f, vq::Random::Range(-1.0f, 1.0f)));
    spin->degreesPerSecond = vq::Random::Range(40.0f, 110.0f);

    AddDriftingBody(o);
    return o;
}

vq::SceneObject* TallBlock() {
    auto& p = P();
    auto* o = Root("TallBlock", "Obstacle");
    AddFootprint(o, kTallFootprint);
    Box(o, "Body", p.towerBody, {.pos = {0, 4.0f, 0}, .size = {3.0f, 8.0f, 3.0f}});
    // The two loops give the four corners. Each edge is centred at 1.47 and is 0.12 wide, so it
    // ends at 1.53, just outside the body's face at 1.5. These trims and the beacon on top reach
    // slightly past the collider.
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f})
            Box(o, "Edge", p.towerEdge, {.pos = {sx * 1.47f, 4.0f, sz * 1.47f}, .size = {0.12f, 8.0f, 0.12f}});
    Box(o, "Band", p.towerEdge, {.pos = {0, 2.6f, 0}, .size = {3.06f, 0.16f, 3.06f}});
    Part(o, "Beacon", Sphere(), p.beacon, {.pos = {0, 8.25f, 0}, .scale = {0.5f, 0.5f, 0.5f}});
    return o;
}

vq::SceneObject* Monolith() {
    auto& p = P();
    auto* o = Root("LargeObstacle", "Obstacle");
    AddFootprint(o, kTallFootprint);
    Box(o, "Slab", p.monolith, {.pos = {0, 4.0f, 0}, .size = {3.0f, 8.0f, 3.0f}});
    // The strip runs from 1.49 to 1.55 in depth while the slab's face is at 1.5: it is sunk 0.01
    // into the slab, leaving no gap, and stands out 0.05. The back strip mirrors it.
    Box(o, "Core", p.monolithCore, {.pos = {0, 4.0f, -1.52f}, .size = {0.35f, 6.6f, 0.06f}});
    Box(o, "CoreBack", p.monolithCore, {.pos = {0, 4.0f, 1.52f}, .size = {0.35f, 6.6f, 0.06f}});
    auto* ring = Part(o, "Halo", RingMesh(), p.monolithCore,
                      {.pos = {0, 8.9f, 0}, .scale = {2.6f, 2.6f, 2.6f}, .euler = {90, 0, 0}});
    ring->AddComponent<Spin>()->axis = {0, 0, 1};
    return o;
}

// The glowing bar shared by the hurdle and the tunnel. Its position is read from kHurdleFootprint,
// so it moves with the collider, but its sizes are not: the halo's 3.3 by 0.62 by 0.42 only
// approximates the box of 3.4 by 0.6 by 0.5. Resize them by hand if the footprint changes.
void EnergyBar(vq::SceneObject* o) {
    auto& p = P();
    Box(o, "Bar", p.energyBar, {.pos = kHurdleFootprint.center, .size = {3.2f, 0.3f, 0.18f}});
    Box(o, "Halo", p.energyHalo, {.pos = kHurdleFootprint.center, .size = {3.3f, 0.62f, 0.42f}});
}

vq::SceneObject* SmallHurdle() {
    auto& p = P();
    auto* o = Root("SmallHurdle", "SmallHurdle");
    AddFootprint(o, kHurdleFootprint);
    for (float sx : {-1.0f, 1.0f}) {
        Box(o, "Post", p.post, {.pos = {sx * 1.7f, 0.75f, 0}, .size = {0.22f, 1.5f, 0.22f}});
        // The emitter's height of 1.0 repeats the centre height of kHurdleFootprint, at which
        // EnergyBar draws the bar. If the footprint is raised, raise this too, or the bar no
        // longer meets its emitters.
        Part(o, "Emitter", Sphere(), p.energyBar, {.pos = {sx * 1.7f, 1.0f, 0}, .scale = {0.34f, 0.34f, 0.34f}});
    }
    EnergyBar(o);
    return o;
}

vq::SceneObject* Tunnel() {
    auto& p = P();
    // The tunnel is a hurdle with a different look: same tag, same footprint and same bar. The
    // footprint covers just the bar, not the pillars, the roof or the curtain.
    auto* o = Root("Tunnel", "SmallHurdle");
    AddFootprint(o, kHurdleFootprint);
    for (float sx : {-1.0f, 1.0f}) {
        // The pillars span 1.7 to 2.0 on either side, so the gate is 4 wide, exactly the distance
        // between the two lane lines. A wider one would reach into the neighbouring lanes. The
        // pillars end at 6.6, where the underside of the roof begins.
        Box(o, "Pillar", p.towerBody, {.pos = {sx * 1.85f, 3.3f, 0}, .size = {0.3f, 6.6f, 1.4f}});
        Box(o, "Trim", p.tunnelTrim, {.pos = {sx * 1.69f, 3.3f, 0}, .size = {0.04f, 6.4f, 1.42f}});
    }
    Box(o, "Roof", p.towerBody, {.pos = {0, 6.75f, 0}, .size = {4.0f, 0.3f, 1.4f}});
    Box(o, "RoofTrim", p.tunnelTrim, {.pos = {0, 6.58f, 0}, .size = {3.4f, 0.04f, 1.42f}});
    Box(o, "Curtain", p.curtain, {.pos = {0, 3.3f, 0}, .size = {3.3f, 6.4f, 0.05f}});
    EnergyBar(o);
    return o;
}

// Unlike the hazards, the gem is modelled around its own origin instead of up from the floor. Its
// height comes from kCollectibleHeight in SpawnerTemplates: at 1.0 the sphere of radius 0.7 spans
// 0.3 to 1.7, which overlaps the ship's box from 0.15 to 1.05.
vq::SceneObject* Collectible() {
    auto& p = P();
    auto* o = vq::SceneObject::Create("Collectible");
    o->tag = "Collectible";
    o->AddComponent<DestroyWhenPassed>();
    auto* sphere = o->AddComponent<vq::SphereCollider>(kCollectibleRadius);
    // A trigger reports the touch without acting as an obstacle, so picking up a gem doesn't push
    // anything.
    sphere->SetIsTrigger(true);
    auto* b = o->AddComponent<CollectibleBehavior>();
    Box(o, "Gem", p.gem, {.pos = {0, 0, 0}, .size = {0.5f, 0.5f, 0.5f}, .euler = {45, 0, 45}});
    b->glowEffect = Part(o, "Glow", Sphere(), p.gemGlow, {.pos = {0, 0, 0}, .scale = {1.1f, 1.1f, 1.1f}});
    b->glowIntensityMin = 0.6f;
    b->glowIntensityMax = 1.6f;
    return o;
}

// A one-shot effect of three parts that start together: the fire on the root, faster and smaller
// sparks on a child, and a point light on another child. Neither particle system loops.
vq::SceneObject* Explosion() {
    auto* o = vq::SceneObject::Create("Explosion");
    auto* fire = o->AddComponent<vq::ParticleSystem>();
    fire->main.duration = 1.0f;
    fire->main.loop = false;
    fire->main.startLifetime = 0.8f;
    fire->main.startSpeed = 9.0f;
    fire->main.startSize = 0.9f;
    fire->main.startColor = {1.0f, 0.55f, 0.15f, 1.0f};
    fire->main.maxParticles = 90;
    // With the steady rate at zero, the particles come from the burst alone. The burst of 60 stays
    // under the limit of 90, so none are cut off; keep that order when raising either number. The
    // sparks follow the same rule with 40 and 60.
    fire->emission.rateOverTime = 0.0f;
    fire->emission.SetBursts({vq::ParticleBurst{0.0f, 60, 1, 0.01f}});
    fire->shape.radius = 0.6f;
    fire->overLifetime.enabled = true;
    fire->overLifetime.endColor = {1.0f, 0.15f, 0.05f, 0.0f};
    fire->overLifetime.endSize = 0.2f;

    auto* sparksObj = vq::SceneObject::Create("Sparks", o);
    auto* sparks = sparksObj->AddComponent<vq::ParticleSystem>();
    sparks->main.duration = 1.0f;
    sparks->main.loop = false;
    // Short life and high speed carry the sparks further than the fire: 0.5 s at 22 is about 11
    // units, against 0.8 s at 9, about 7 units, for the fire.
    sparks->main.startLifetime = 0.5f;
    sparks->main.startSpeed = 22.0f;
    sparks->main.startSize = 0.25f;
    sparks->main.startColor = {1.0f, 0.95f, 0.7f, 1.0f};
    sparks->main.maxParticles = 60;
    sparks->emission.rateOverTime = 0.0f;
    sparks->emission.SetBursts({vq::ParticleBurst{0.0f, 40, 1, 0.01f}});
    sparks->shape.radius = 0.2f;
    sparks->overLifetime.enabled = true;
    sparks->overLifetime.endColor = {1.0f, 0.4f, 0.1f, 0.0f};

    auto* flashObj = vq::SceneObject::Create("Flash", o);
    auto* light = flashObj->AddComponent<vq::Light>(vq::LightType::Point);
    light->color = {1.0f, 0.6f, 0.25f, 1.0f};
    light->intensity = 6.0f;
    light->range = 18.0f;
    flashObj->AddComponent<FlashFade>();
    return o;
}

// ---------------------------------------------------------------- track

vq::SceneObject* SegmentBase(const std::string& name, float length) {
    auto& p = P();
    auto* o = vq::SceneObject::Create(name);
    auto* cull = o->AddComponent<DestroyWhenPassed>();
    // A segment starts at its origin and runs forward along z, so its far end lies a whole length
    // beyond the point a hazard would be judged by. The culling component needs the length to
    // account for that.
    cull->length = length;
    // Half the length as centre makes the floor run from 0 to length, so segments join end to end
    // when placed one length apart. The slab is 0.5 thick and centred at -0.25, which puts its top
    // at y = 0, the level the hazards stand on.
    Box(o, "Floor", p.floor, {.pos = {0, -0.25f, length * 0.5f}, .size = {13.0f, 0.5f, length}});
    for (float x : {-2.0f, 2.0f})
        Box(o, "LaneLine", p.laneLine, {.pos = {x, 0.01f, length * 0.5f}, .size = {0.08f, 0.04f, length}});
    for (float x : {-6.4f, 6.4f})
        Box(o, "Edge", p.edgeLine, {.pos = {x, 0.05f, length * 0.5f}, .size = {0.18f, 0.12f, length}});
    return o;
}

vq::SceneObject* TrackPlain() {
    auto& p = P();
    auto* o = SegmentBase("TrackPlain", 40.0f);
    // Panels are centred at 5, 15, 25 and 35 and are 8.5 long, leaving gaps of 1.5 between them
    // and 0.75 at either end. Two plain segments in a row thus show the same 1.5 gap across the
    // joint.
    for (int i = 0; i < 4; ++i)
        Box(o, "Panel", p.floorPanel,
            {.pos = {0, 0.005f, 5.0f + 10.0f * static_cast<float>(i)}, .size = {3.6f, 0.02f, 8.5f}});
    return o;
}

vq::SceneObject* TrackPylons() {
    auto& p = P();
    auto* o = SegmentBase("TrackPylons", 40.0f);
    // The pylons stand beside the floor, which ends at 6.5. At z 10 and 30 they are 20 apart with
    // 10 left at each end, so the spacing carries on evenly into another segment of this kind.
    for (float x : {-7.2f, 7.2f})
        for (float z : {10.0f, 30.0f}) {
            Box(o, "Pylon", p.pylon, {.pos = {x, 1.5f, z}, .size = {0.6f, 3.0f, 0.6f}});
            Part(o, "Beacon", Sphere(), p.beacon, {.pos = {x, 3.2f, z}, .scale = {0.45f, 0.45f, 0.45f}});
        }
    return o;
}

vq::SceneObject* TrackBridge() {
    auto& p = P();
    auto* o = SegmentBase("TrackBridge", 60.0f);
    for (int i = 0; i < 6; ++i)
        Box(o, "Rib", p.rib, {.pos = {0, 0.02f, 5.0f + 10.0f * static_cast<float>(i)}, .size = {12.6f, 0.05f, 0.25f}});
    // The 30 and 60 are the half and the whole of the length passed to SegmentBase above, repeated
    // by hand. Change them with it, and the number of ribs as well.
    for (float x : {-6.9f, 6.9f}) Box(o, "Rail", p.pylon, {.pos = {x, 0.8f, 30.0f}, .size = {0.2f, 0.2f, 60.0f}});
    return o;
}

// ---------------------------------------------------------------- decor

vq::SceneObject* DecorRoot(const std::string& name) {
    // Decor gets no tag and no collider here, just the culling, so it plays no part in the
    // contacts of a run. The pieces are modelled around this origin, and whoever places them
    // decides the height.
    auto* o = vq::SceneObject::Create(name);
    o->AddComponent<DestroyWhenPassed>();
    return o;
}

vq::SceneObject* DecorRock() {
    auto& p = P();
    auto* o = DecorRoot("DecorRock");
    Part(o, "Rock", RockMesh(vq::Random::Range(0, 4)), p.rock, {.pos = {0, 0, 0}, .scale = {3.0f, 2.6f, 2.8f}});
    Part(o, "Pebble", RockMesh(vq::Random::Range(0, 4)), p.rockDark,
         {.pos = {1.8f, 0.8f, 0.4f}, .scale = {0.9f, 0.8f, 0.9f}});
    return o;
}

vq::SceneObject* DecorCrystal() {
    auto& p = P();
    auto* o = DecorRoot("DecorCrystal");
    // The spike points along its local z, the axis stretched to 4.0. Turning it by -90 degrees
    // about x makes it stand upright; the -70 and -75 of the next two lean them 20 and 15 degrees
    // away from that.
    Part(o, "Shard", SpikeMesh(), p.crystal, {.pos = {0, 0, 0}, .scale = {1.2f, 1.2f, 4.0f}, .euler = {-90, 0, 0}});
    Part(o, "Shard", SpikeMesh(), p.crystal,
         {.pos = {0.6f, -0.5f, 0.2f}, .scale = {0.8f, 0.8f, 2.6f}, .euler = {-70, 20, 0}});
    Part(o, "Shard", SpikeMesh(), p.crystal,
         {.pos = {-0.5f, -0.6f, -0.2f}, .scale = {0.7f, 0.7f, 2.2f}, .euler = {-75, -30, 0}});
    return o;
}

vq::SceneObject* DecorRingGate() {
    auto& p = P();
    auto* o = DecorRoot("DecorRing");
    Part(o, "Ring", RingMesh(), p.ring, {.pos = {0, 0, 0}, .scale = {4.0f, 4.0f, 4.0f}});
    Part(o, "Inner", RingMesh(), p.edgeLine, {.pos = {0, 0, 0}, .scale = {2.8f, 2.8f, 2.8f}})
        ->AddComponent<Spin>()
        ->axis = {0, 0, 1};
    return o;
}

vq::SceneObject* DecorPlanetoid() {
    auto& p = P();
    auto* o = DecorRoot("DecorPlanetoid");
    Part(o, "Planet", Sphere(), p.planet, {.pos = {0, 0, 0}, .scale = {2.6f, 2.6f, 2.6f}});
    Part(o, "Belt", RingMesh(), p.planetRing, {.pos = {0, 0, 0}, .scale = {5.0f, 5.0f, 5.0f}, .euler = {75, 0, 0}});
    return o;
}

vq::SceneObject* DecorCubes() {
    auto& p = P();
    auto* o = DecorRoot("DecorCubes");
    Box(o, "Cube", p.cubeGlow, {.pos = {0, 0, 0}, .size = {1.0f, 1.0f, 1.0f}, .euler = {30, 45, 0}});
    Box(o, "Cube", p.towerBody, {.pos = {1.4f, 0.9f, 0.5f}, .size = {0.7f, 0.7f, 0.7f}, .euler = {10, 20, 30}});
    Box(o, "Cube", p.cubeGlow, {.pos = {-1.1f, -0.7f, 0.9f}, .size = {0.5f, 0.5f, 0.5f}, .euler = {45, 10, 60}});
    return o;
}

vq::SceneObject* DecorSatellite() {
    auto& p = P();
    auto* o = DecorRoot("DecorSatellite");
    Part(o, "Core", Cylinder(), p.pylon, {.pos = {0, 0, 0}, .scale = {0.8f, 0.6f, 0.8f}});
    for (float sx : {-1.0f, 1.0f}) Box(o, "Panel", p.laneLine, {.pos = {sx * 1.6f, 0, 0}, .size = {2.2f, 0.05f, 0.9f}});
    Part(o, "Light", Sphere(), p.beacon, {.pos = {0, 0.7f, 0}, .scale = {0.3f, 0.3f, 0.3f}});
    return o;
}

// ---------------------------------------------------------------- ship and chaser

std::shared_ptr<vq::AnimatorController> ShipAnimation() {
    // Built once and shared by every ship's animator. The poses capture nothing and work on the
    // ship passed to them, so one controller can serve several ships. A change to a state reaches
    // them all.
    static auto ctrl = [] {
        auto c = std::make_shared<vq::AnimatorController>();
        auto& base = c->AddLayer("Base", "Fly");
        // The animator sits on the ship and poses its model container, so that the movement of the
        // ship itself stays the controller's and any catalogue model under the container is posed.
        base.AddState("Fly", 2.0f, true, [](vq::SceneObject& ship, float t, float) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* model = ship.transform().Find("ShipModel");
            if (!model) return;
            // Each pose writes position and angles as absolute values, so nothing is left over
            // from the state before, such as the sprint's tilt. For the same reason a lasting
            // offset on "ShipModel" would be overwritten; a model's own offset belongs on a child
            // below it.
            model->SetLocalPosition({0, 0.06f * std::sin(t * 3.0f), 0});
            model->SetLocalEulerAngles({0, 0, 0});
        });
        // The dive under a hurdle: down and nose-low, then back up.
        base.AddState("Slide", kSlideSeconds, false, [](vq::SceneObject& ship, float, float n) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* model = ship.transform().Find("ShipModel");
            if (!model) return;
            // Half a sine wave: 0 at the start, 1 halfway, 0 at the end, so the dive begins and
            // ends level. At n = 0.25, k is about 0.71, which gives 0.35 down and 8.5 degrees of
            // nose-down. The clamp stops an n above 1 from lifting the ship. The trigger box on
            // the ship does not follow this pose.
            float k = std::sin(vq::Mathf::PI * vq::Mathf::Clamp01(n));
            model->SetLocalPosition({0, -0.5f * k, 0});
            model->SetLocalEulerAngles({12.0f * k, 0, 0});
        });
        base.AddState("Sprint", 1.0f, true, [](vq::SceneObject& ship, float t, float) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* model = ship.transform().Find("ShipModel");
            if (!model) return;
            model->SetLocalPosition({0, 0.03f * std::sin(t * 9.0f), 0});
            model->SetLocalEulerAngles({6.0f, 0, 0});
        });
        base.AddState("Caught", 1.5f, false, [](vq::SceneObject& ship, float, float n) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* model = ship.transform().Find("ShipModel");
            if (!model) return;
            model->SetLocalPosition({0, -0.4f * n, 0});
            // The pitch grows steadily to 20 degrees while the roll swings and dies out through
            // the factor 1 - n. Near n = 0.125 the roll is about 30 degrees, and at n = 1 it is
            // exactly 0, leaving the ship sunk and nose-low.
            model->SetLocalEulerAngles({20.0f * n, 0, 35.0f * std::sin(n * 12.0f) * (1.0f - n)});
        });
        // "Caught" can start from any state, including the middle of a slide, and no transition
        // here leads out of it again. "Slide" is accepted only from "Fly" and "Sprint", so
        // triggering it during a slide does not restart the dive.
        base.OnTrigger("*", "Caught", "Caught");
        base.OnTrigger("Fly", "Slide", "Slide");
        base.OnTrigger("Sprint", "Slide", "Slide");
        // A finished slide goes back to "Fly" even when it began in a sprint. If "IsSprinting" is
        // still set, the next rule then moves the ship on to "Sprint".
        base.OnExit("Slide", "Fly");
        base.OnFlag("Fly", "Sprint", "IsSprinting", true);
        base.OnFlag("Sprint", "Fly", "IsSprinting", false);
        return c;
    }();
    return ctrl;
}

std::shared_ptr<vq::AnimatorController> DroneAnimation() {
    static auto ctrl = [] {
        auto c = std::make_shared<vq::AnimatorController>();
        auto& base = c->AddLayer("Base", "Hover");
        // The poses move the drone's body; the chaser object itself belongs to ChaseController.
        base.AddState("Hover", 2.0f, true, [](vq::SceneObject& chaser, float t, float) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* body = chaser.transform().Find("Drone");
            if (!body) return;
            // Mostly sideways, hunting: a bob up would lift it into the ship's engines on the screen.
            body->SetLocalPosition({0.22f * std::sin(t * 1.7f), 0.04f * std::sin(t * 2.2f), 0});
            body->SetLocalEulerAngles({0, 0, 8.0f * std::sin(t * 1.3f)});
        });
        // The catch: a lunge forward and a spin of the spiked body.
        base.AddState("Spanking", 1.2f, false, [](vq::SceneObject& chaser, float, float n) {
            if (!vq::Screen::drawn) return;  // a pose moves a model without colliders: only seen
            vq::Transform* body = chaser.transform().Find("Drone");
            if (!body) return;
            float lunge = std::sin(vq::Mathf::PI * vq::Mathf::Clamp01(n));
            body->SetLocalPosition({0, 0.4f * lunge, 1.6f * lunge});
            // 720 degrees are two full turns, so at n = 1 the drone is upright again, and the
            // half-sine lunge has also returned to 0. Keep this a multiple of 360, or the drone
            // will jump when "Hover" takes over.
            body->SetLocalEulerAngles({0, 0, 720.0f * n});
        });
        // The catch can interrupt any state, and unlike the ship's "Caught" it ends by itself: the
        // rule below brings the drone back to "Hover".
        base.OnTrigger("*", "Spanking", "Spanking");
        base.OnExit("Spanking", "Hover");
        return c;
    }();
    return ctrl;
}

}  // namespace

std::vector<ObjectParameters> SpawnerTemplates() {
    // Takes a plain function pointer, so a builder listed here must need no arguments. Two kinds,
    // LargeObstacle and Tunnel, have two looks each, and both looks of a kind use the same
    // footprint.
    auto t = [](const char* name, vq::SceneObject* (*build)()) { return vq::ObjectTemplate{name, build}; };
    return {
        {t("LowBlock", LowBlock), {0, 0, 0}, {0, 0, 0}, ObjectType::Obstacle},
        {t("Asteroid", Asteroid), {0, 0, 0}, {0, 0, 0}, ObjectType::Asteroid},
        {t("TallBlock", TallBlock), {0, 0, 0}, {0, 0, 0}, ObjectType::LargeObstacle},
        {t("LargeObstacle", Monolith), {0, 0, 0}, {0, 0, 0}, ObjectType::LargeObstacle},
        {t("SmallHurdle", SmallHurdle), {0, 0, 0}, {0, 0, 0}, ObjectType::Tunnel},
        {t("Tunnel", Tunnel), {0, 0, 0}, {0, 0, 0}, ObjectType::Tunnel},
        {t("Collectible", Collectible), {0, kCollectibleHeight, 0}, {0, 0, 0}, ObjectType::Collectible},
    };
}

vq::ObjectTemplate ExplosionTemplate() { return {"Explosion", Explosion}; }

// The lengths 40, 40 and 60 repeat those the builders pass to SegmentBase. Keep each pair equal,
// or the track will show gaps or overlaps where segments meet.
std::vector<PlatformEnvironment> TrackSegments() {
    return {
        {{"TrackPlain", TrackPlain}, {0, 0, 0}, {0, 0, 0}, 40.0f, true},
        {{"TrackPylons", TrackPylons}, {0, 0, 0}, {0, 0, 0}, 40.0f, true},
        {{"TrackBridge", TrackBridge}, {0, 0, 0}, {0, 0, 0}, 60.0f, true},
    };
}

std::vector<vq::ObjectTemplate> DecorTemplates() {
    return {{"DecorRock", DecorRock},         {"DecorCrystal", DecorCrystal}, {"DecorRing", DecorRingGate},
            {"DecorPlanetoid", DecorPlanetoid}, {"DecorCubes", DecorCubes},   {"DecorSatellite", DecorSatellite}};
}

vq::SceneObject* BuildShip() {
    auto* ship = vq::SceneObject::Create("PlayerShip");
    ship->tag = "Player";
    auto* trigger = ship->AddComponent<vq::BoxCollider>(kShipFootprint.center, kShipFootprint.size);
    // The hazards' colliders are solid, so it is this flag that makes a hit an event to handle
    // instead of a physical stop. The kinematic body keeps physics from moving the ship, whose
    // position is left to the behaviours added below.
    trigger->SetIsTrigger(true);
    ship->AddComponent<vq::Rigidbody>()->SetIsKinematic(true);
    ship->AddComponent<PlayerController>();
    ship->AddComponent<PlayerCollisionHandler>();
    ship->AddComponent<MenuSpacecraftMover>();
    // The animator may be added before "ShipModel" exists, because the poses look the container up
    // by name each time they run and do nothing if it is not found. Renaming the container means
    // changing the poses too.
    ship->AddComponent<vq::Animator>(ShipAnimation());
    // The model container: the ship manager puts the selected ship's model here.
    vq::SceneObject::Create("ShipModel", ship);
    return ship;
}

vq::SceneObject* BuildStarterShipModel() {
    auto& p = P();
    // The root stays at the container's origin, and the lift and the scale go on "Body". The parts
    // below are therefore in unscaled units: a fin at x = 1.45 ends up 1.16 from the ship's centre
    // line, beyond the trigger's half width of 0.8.
    auto* root = vq::SceneObject::Create("Arrow");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition(kShipBodyLift);
    // Scaled so that the wings stay close to the trigger volume: near misses look like misses.
    body->transform().SetLocalScale({kShipBodyScale, kShipBodyScale, kShipBodyScale});
    Part(body, "Hull", HullMesh(), p.hull, {.pos = {0, 0, 0}, .scale = {1.0f, 1.0f, 1.0f}});
    Part(body, "Keel", HullMesh(), p.hullDark, {.pos = {0, -0.07f, -0.1f}, .scale = {0.7f, 0.6f, 0.95f}});
    Part(body, "Canopy", Sphere(), p.canopy, {.pos = {0, 0.2f, 0.45f}, .scale = {0.36f, 0.22f, 0.75f}});
    Part(body, "WingR", WingMesh(), p.hull, {.pos = {0.3f, -0.02f, -0.15f}, .scale = {1.0f, 1.0f, 1.0f}});
    // The left wing is the right wing's mesh mirrored by a negative x scale.
    Part(body, "WingL", WingMesh(), p.hull, {.pos = {-0.3f, -0.02f, -0.15f}, .scale = {-1.0f, 1.0f, 1.0f}});
    // sx mirrors the positions and also the signs of the yaw and the roll, so that the two sides
    // stay symmetrical. A new part with a sideways tilt needs the same factor on its angle.
    for (float sx : {-1.0f, 1.0f}) {
        Box(body, "WingStripe", p.accent,
            {.pos = {sx * 1.05f, 0.035f, -0.62f}, .size = {0.5f, 0.02f, 0.08f}, .euler = {0, sx * -40.0f, 0}});
        Box(body, "Fin", p.hullDark,
            {.pos = {sx * 1.45f, 0.18f, -0.8f}, .size = {0.05f, 0.4f, 0.45f}, .euler = {0, 0, sx * -12.0f}});
        Part(body, "Engine", Cylinder(), p.hullDark,
             {.pos = {sx * 0.32f, 0.02f, -1.05f}, .scale = {0.26f, 0.22f, 0.26f}, .euler = {90, 0, 0}});
        Part(body, "EngineGlow", Sphere(), p.engine,
             {.pos = {sx * 0.32f, 0.02f, -1.28f}, .scale = {0.22f, 0.22f, 0.08f}});
        Part(body, "Flame", Sphere(), p.flame, {.pos = {sx * 0.32f, 0.02f, -1.62f}, .scale = {0.2f, 0.2f, 0.7f}});
    }
    Box(body, "Spine", p.accent, {.pos = {0, 0.27f, -0.35f}, .size = {0.05f, 0.03f, 1.1f}});
    auto* glowObj = vq::SceneObject::Create("EngineLight", body);
    glowObj->transform().SetLocalPosition({0, 0.1f, -1.8f});
    auto* glow = glowObj->AddComponent<vq::Light>(vq::LightType::Point);
    glow->color = {0.3f, 0.8f, 1.0f, 1.0f};
    glow->intensity = 2.0f;
    glow->range = 6.0f;
    return root;
}

// Four nested objects separate the movements: the rig follows the ship, "Chaser" belongs to its
// controller, "Drone" is posed by the animator, and "Model" holds the scale and is what
// ShowWhenClose is given. Merging two levels would let one movement overwrite another. The rig is
// returned, not the chaser.
vq::SceneObject* BuildChaser(vq::SceneObject* ship) {
    auto& p = P();
    auto* rig = vq::SceneObject::Create("ChaserRig");
    rig->AddComponent<FollowShipXZ>()->ship = ship;
    auto* chaser = vq::SceneObject::Create("Chaser", rig);
    // Low and straight behind the ship: closing in (local z -12 to -2) it rises into the bottom of the
    // run camera's view from behind the player, under the ship, and never covers the lanes ahead
    // (which the camera sees higher up the screen). Away, it is behind the camera and hidden.
    chaser->transform().SetLocalPosition({0.0f, 0.08f, -12.0f});
    chaser->AddComponent<vq::Animator>(DroneAnimation());
    chaser->AddComponent<ChaseController>();
    auto* droneRoot = vq::SceneObject::Create("Drone", chaser);
    auto* drone = vq::SceneObject::Create("Model", droneRoot);
    drone->transform().SetLocalScale({0.36f, 0.36f, 0.36f});
    // The component sits one level above the model it is given, so hiding the model leaves the
    // component itself and the object the animator poses untouched.
    droneRoot->AddComponent<ShowWhenClose>()->model = drone;
    Part(drone, "Body", Sphere(), p.droneBody, {.pos = {0, 0, 0}, .scale = {1.4f, 1.2f, 1.4f}});
    Part(drone, "Eye", Sphere(), p.droneEye, {.pos = {0, 0.1f, 0.6f}, .scale = {0.5f, 0.3f, 0.2f}});
    for (int i = 0; i < 4; ++i) {
        // Four spikes at 45, 135, 225 and 315 degrees, each leaning outwards in its own direction.
        // For i = 0 the position is about (0.53, 0.53) and the angles are -42 about x and 42 about
        // y, which turn the spike's z axis towards up and right. The angle is converted because
        // std::cos and std::sin take radians.
        float a = 45.0f + 90.0f * static_cast<float>(i);
        float r = vq::Mathf::Deg2Rad * a;
        Part(drone, "Spike", SpikeMesh(), p.droneSpike,
             {.pos = {std::cos(r) * 0.75f, std::sin(r) * 0.75f, -0.1f},
              .scale = {0.4f, 0.4f, 1.1f},
              .euler = {-std::sin(r) * 60.0f, std::cos(r) * 60.0f, 0}});
    }
    // The ring lies flat about the drone, a halo seen from above: upright, it stood up into the
    // ship's engines on the screen.
    auto* ring =
        Part(drone, "Ring", RingMesh(), p.droneEye, {.pos = {0, 0, 0}, .scale = {2.0f, 2.0f, 2.0f}, .euler = {90, 0, 0}});
    ring->AddComponent<Spin>()->axis = {0, 0, 1};
    auto* eyeLight = vq::SceneObject::Create("EyeLight", drone);
    eyeLight->transform().SetLocalPosition({0, 0.1f, 1.2f});
    auto* l = eyeLight->AddComponent<vq::Light>(vq::LightType::Point);
    l->color = {1.0f, 0.1f, 0.1f, 1.0f};
    l->intensity = 2.5f;
    l->range = 8.0f;
    return rig;
}

std::string AssetPath(const std::string& name) { return vq::AssetFolder::File(name).string(); }

// Reads the file on every call and returns a separate set, so changes made to the one
// GamePatternSet keeps do not show here.
std::shared_ptr<ObstaclePatternSet> LoadPatternSet(std::string* error) {
    return ObstaclePatternSet::Load(AssetPath("patterns.json"), error);
}

namespace {
// Returns a reference, so that filling the set and forgetting it act on the same static pointer.
// Returned by value, the loaded set would never be kept.
std::shared_ptr<ObstaclePatternSet>& KeptPatternSet() {
    static std::shared_ptr<ObstaclePatternSet> set;
    return set;
}
}  // namespace

std::shared_ptr<ObstaclePatternSet> GamePatternSet(std::string* error) {
    auto& set = KeptPatternSet();
    // `error` can be written only when a load takes place. With a set already kept it is left as
    // it was, so judge success by the returned pointer.
    if (!set) set = LoadPatternSet(error);
    return set;
}

// Drops only the pointer kept here. Anyone still holding the set, such as a spawner, goes on using
// the old one, while the next GamePatternSet call reads the file again.
void ForgetGamePatternSet() { KeptPatternSet().reset(); }

}  // namespace scene
