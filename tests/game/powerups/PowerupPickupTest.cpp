// Pickups (start-up, colour by type, float, attraction, collection) and the shield's shockwave
// (growth, push, what it leaves alone, the pause), and the shockwave in the contact handler.
#include "tests/game/RunFixture.h"
#include "game/powerups/ShieldImpactEffect.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Mathf.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/PowerupTemplates.h"

using namespace gametest;

// Fixture with only what a pickup needs: a ship of one trigger box that stands still at the
// origin, and a powerup system. Tests either raise a contact themselves by calling OnTriggerEnter
// with the ship's collider, or place the pickup in the ship's box and let the physics step do it.
// Pickups parked at z = 30 are out of the ship's reach, so only a contact raised by hand collects
// them.
class PickupTest : public World {
protected:
    void SetUp() override {
        World::SetUp();
        ship = vq::SceneObject::Create("PlayerShip");
        ship->tag = "Player";
        // Centre and full size: the box covers x from -0.8 to 0.8, y from 0.15 to 1.05 and z from
        // -1.3 to 1.3 around the ship. The positions used for physics contacts below depend on
        // these bounds.
        shipCollider = ship->AddComponent<vq::BoxCollider>(vq::Vector3(0, 0.6f, 0), vq::Vector3(1.6f, 0.9f, 2.6f));
        shipCollider->SetIsTrigger(true);
        ps = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
    }
    // Returns the pickup before its first frame. Its start-up runs in the next Step, so colliders,
    // materials, the effect template and the bob height have to be set between this call and that
    // step.
    SimplePowerupPickup* Pickup(vq::Vector3 at, const std::string& type = "Shield") {
        auto* o = vq::SceneObject::Create("Pickup");
        o->transform().SetPosition(at);
        auto* p = o->AddComponent<SimplePowerupPickup>();
        p->powerupType = type;
        return p;
    }

    vq::SceneObject* ship = nullptr;
    vq::BoxCollider* shipCollider = nullptr;
    SimplePowerupSystem* ps = nullptr;
};

TEST_F(PickupTest, AtStartAPickupTagsItselfGetsATriggerAndAGlowLight) {
    auto* bare = Pickup({0, 1, 30});
    auto* boxed = Pickup({4, 1, 30}, "magnet");
    // Added before the first step, so start-up already finds a collider on the object.
    auto* box = boxed->AddComponent<vq::BoxCollider>();
    Step();
    EXPECT_EQ(bare->gameObject()->tag, "Powerup");
    auto* sphere = bare->GetComponent<vq::SphereCollider>();
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(sphere->isTrigger());
    EXPECT_FLOAT_EQ(sphere->radius(), 0.8f);
    // A collider of its own is made a trigger; no second one is added.
    EXPECT_TRUE(box->isTrigger());
    EXPECT_EQ(boxed->GetComponent<vq::SphereCollider>(), nullptr);
    auto* light = boxed->GetComponent<vq::Light>();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, vq::LightType::Point);
    EXPECT_EQ(light->color, vq::Color(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(light->range, 5.0f);
    EXPECT_EQ(light->shadows, vq::LightShadows::None);
    EXPECT_TRUE(bare->IsCollectable());
}

// The first half checks the mapping alone through the static ColorForType; the second half checks
// how the colour reaches the materials and the light at start-up and on a later change of type.
TEST_F(PickupTest, ColoursFollowTheLowerCasedTypeAndTheDefaultMaterialIsNeverRecoloured) {
    // The last entry is a spelling the mapping does not know: a hyphen in place of the space gives
    // white instead of the speed colour.
    struct Case {
        const char* type;
        vq::Color color;
    } cases[] = {
        {"Shield", {0, 1, 1, 1}},
        {"speed", {1, 0.92156863f, 0.015686275f, 1}},
        {"SpeedBoost", {1, 0.92156863f, 0.015686275f, 1}},
        {"Speed Boost", {1, 0.92156863f, 0.015686275f, 1}},
        {"MAGNET", {1, 0, 0, 1}},
        {"double points", {0, 1, 0, 1}},
        {"DoublePoints", {0, 1, 0, 1}},
        {"slow motion", {0, 0, 1, 1}},
        {"slowmotion", {0, 0, 1, 1}},
        {"speed-boost", {1, 1, 1, 1}},
    };
    for (auto& c : cases) EXPECT_EQ(SimplePowerupPickup::ColorForType(c.type), c.color) << c.type;

    // A primitive's shared default material: replaced by a copy, recoloured, emission on.
    auto* green = Pickup({0, 1, 30}, "double points");
    // Has to be on before the first step, because the recolouring happens at start-up.
    green->autoSetColor = true;
    vq::Primitives::Create(vq::PrimitiveType::Cube, green->gameObject());
    // A material of its own name: recoloured in place.
    auto* own = Pickup({4, 1, 30}, "magnet");
    own->autoSetColor = true;
    auto mat = vq::Material::Create("Standard");
    mat->name = "PickupCore";
    auto* ownRenderer = own->AddComponent<vq::MeshRenderer>(vq::Mesh::Primitive(vq::PrimitiveType::Cube), mat);
    ownRenderer->SetMaterial(mat);
    Step();
    auto* r = green->gameObject()->GetComponentInChildren<vq::MeshRenderer>();
    EXPECT_NE(r->sharedMaterial(), vq::Material::DefaultMaterial());
    // The default material is shared by primitives, so a tint written into it would show on other
    // objects too and carry over into later checks.
    EXPECT_EQ(vq::Material::DefaultMaterial()->color(), vq::Color::White());
    EXPECT_EQ(r->sharedMaterial()->color(), vq::Color(0, 1, 0, 1));
    EXPECT_FLOAT_EQ(r->sharedMaterial()->GetFloat("_Metallic"), 0.3f);
    EXPECT_FLOAT_EQ(r->sharedMaterial()->GetFloat("_Glossiness"), 0.8f);
    EXPECT_TRUE(r->sharedMaterial()->IsKeywordEnabled("_EMISSION"));
    // The emission is the type's colour doubled in all four channels, alpha included: (0, 1, 0, 1)
    // becomes (0, 2, 0, 2).
    EXPECT_EQ(r->sharedMaterial()->GetColor("_EmissionColor"), vq::Color(0, 2, 0, 2));
    // The same material object is still in place, so the local handle also sees the recolouring
    // that SetPowerupType does below.
    EXPECT_EQ(ownRenderer->sharedMaterial(), mat);
    EXPECT_EQ(mat->color(), vq::Color(1, 0, 0, 1));

    // A new type recolours the material and the light.
    own->SetPowerupType("Shield");
    EXPECT_EQ(mat->color(), vq::Color(0, 1, 1, 1));
    EXPECT_EQ(own->GetComponent<vq::Light>()->color, vq::Color(0, 1, 1, 1));
}

TEST_F(PickupTest, APickupSpinsAndBobsAroundItsStartHeight) {
    auto* p = Pickup({0, 1, 30});
    Step();
    // Both start outside the expected range of 0.5 to 1.5, so the first sample replaces them.
    float lo = 10, hi = -10;
    for (int i = 0; i < 480; ++i) {
        Step();
        float y = p->transform().position().y;
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    EXPECT_NEAR(lo, 0.5f, 0.01f);
    EXPECT_NEAR(hi, 1.5f, 0.01f);
    // Compared exactly: the bob may change only the height, and x and z must not drift even after
    // hundreds of frames.
    EXPECT_EQ(p->transform().position().x, 0.0f);
    EXPECT_EQ(p->transform().position().z, 30.0f);
    // 90 degrees per second about the world's vertical axis.
    vq::Quaternion before = p->transform().rotation();
    // Half a second at 90 degrees per second is 45 degrees. The window has to stay below two
    // seconds, since the angle between two rotations never exceeds 180 degrees and would shrink
    // again after that.
    StepSeconds(0.5);
    EXPECT_NEAR(vq::Mathf::Angle(before, p->transform().rotation()), 45.0f, 0.5f);
}

TEST_F(PickupTest, TheDefaultTypeGrantsAShieldOnceWithABurstAndGoesATenthOfASecondLater) {
    // Built by hand and not with the Pickup helper, which would write a type and hide the default
    // checked here.
    auto* o = vq::SceneObject::Create("Pickup");
    o->transform().SetPosition({0, 1, 30});
    auto* p = o->AddComponent<SimplePowerupPickup>();
    EXPECT_EQ(p->powerupType, "Shield");
    // A Ref turns false once its object is destroyed, so it can be tested after the pickup is
    // gone, when the raw pointer p must not be used any more.
    vq::Ref<vq::SceneObject> obj(o);
    Step();
    // Two contacts in the same frame: one grant.
    p->OnTriggerEnter(*shipCollider);
    p->OnTriggerEnter(*shipCollider);
    EXPECT_TRUE(ps->HasShield());
    EXPECT_FALSE(p->IsCollectable());
    // The object stays alive for another tenth of a second after the grant; with the collider and
    // the light off it can neither raise contacts nor glow in that time.
    EXPECT_FALSE(p->GetComponent<vq::Collider>()->enabled());
    EXPECT_FALSE(p->GetComponent<vq::Light>()->enabled());
    // Spending the shield once leaves none, so the second contact did not add another grant.
    ASSERT_TRUE(ps->ConsumeShield());
    EXPECT_FALSE(ps->HasShield());

    // The burst is an object of its own, because it has to outlive the pickup that made it.
    auto* burst = vq::SceneObject::Find("Pickup Effect");
    ASSERT_NE(burst, nullptr);
    vq::Ref<vq::SceneObject> burstRef(burst);
    EXPECT_EQ(burst->transform().position(), vq::Vector3(p->transform().position()));
    auto* particles = burst->GetComponent<vq::ParticleSystem>();
    EXPECT_EQ(particles->main.startColor, vq::Color(0, 1, 1, 1));
    EXPECT_EQ(particles->main.maxParticles, 50);
    Step();
    EXPECT_EQ(particles->particleCount(), 50);
    // This passes the pickup's delay of 0.1 s but not the life of the burst, which ends somewhere
    // within the following second.
    StepSeconds(0.12);
    EXPECT_FALSE(obj);
    EXPECT_TRUE(burstRef);
    StepSeconds(1.0);
    EXPECT_FALSE(burstRef);
}

TEST_F(PickupTest, TwoPickupsTakenInOneFrameBothGrantAndTwoShieldsMakeOne) {
    // Side by side in the ship's path: the physics step raises both contacts in the same frame.
    auto* shield = Pickup({-0.3f, 0.5f, 0}, "Shield");
    auto* magnet = Pickup({0.3f, 0.5f, 0}, "Magnet");
    auto* again = Pickup({0, 0.5f, 0.2f}, "shield");
    // Without the bob the centres stay at height 0.5, inside the ship's box, so the contact does
    // not depend on the phase of the movement.
    for (auto* p : {shield, magnet, again}) p->bobHeight = 0.0f;
    Step(3);
    EXPECT_FALSE(shield->IsCollectable());
    EXPECT_FALSE(magnet->IsCollectable());
    EXPECT_FALSE(again->IsCollectable());
    EXPECT_TRUE(ps->HasShield());
    EXPECT_TRUE(ps->HasMagnet());
    int spheres = 0;
    // Counts the shield visuals hanging on the ship: the second shield must reuse the first one's
    // visual and not stack another over it.
    for (auto* c : ship->transform().children()) spheres += c->gameObject()->name == "ShieldVisual";
    EXPECT_EQ(spheres, 1);
    EXPECT_TRUE(ps->ConsumeShield());
    EXPECT_FALSE(ps->ConsumeShield());
}

TEST_F(PickupTest, AnEffectTemplateIsTintedByTypeAndRemovedAfterItsDuration) {
    auto* p = Pickup({2, 1, 30}, "magnet");
    // The template is a name and a function that builds the object. When it is set, the pickup
    // makes its effect with it in place of the built-in burst, which is why no "Pickup Effect" may
    // exist below.
    p->pickupEffectPrefab = {"Sparkle", [] {
                                 auto* o = vq::SceneObject::Create("Sparkle");
                                 o->AddComponent<vq::ParticleSystem>();
                                 return o;
                             }};
    p->effectDuration = 0.5f;
    Step();
    p->OnTriggerEnter(*shipCollider);
    auto* fx = vq::SceneObject::Find("Sparkle");
    ASSERT_NE(fx, nullptr);
    vq::Ref<vq::SceneObject> fxRef(fx);
    EXPECT_EQ(vq::SceneObject::Find("Pickup Effect"), nullptr);
    EXPECT_EQ(fx->transform().position(), p->transform().position());
    EXPECT_EQ(fx->transform().rotation(), vq::Mathf::Identity());
    EXPECT_EQ(fx->GetComponent<vq::ParticleSystem>()->main.startColor, vq::Color(1, 0, 0, 1));
    // The two checks lie on either side of the duration of 0.5 s: at about 0.45 s the effect still
    // exists, at about 0.55 s it is gone.
    StepSeconds(0.45);
    EXPECT_TRUE(fxRef);
    StepSeconds(0.1);
    EXPECT_FALSE(fxRef);
}

TEST_F(PickupTest, AnUnknownTypeOrAMissingSystemGrantsNothingButStillCollects) {
    auto* green = Pickup({0, 1, 30}, "double points");
    Step();
    vq::LogCapture cap;
    green->OnTriggerEnter(*shipCollider);
    EXPECT_TRUE(cap.Contains("[POWERUP] Unknown powerup type: double points"));
    EXPECT_FALSE(ps->HasShield() || ps->HasSpeedBoost() || ps->HasMagnet());
    EXPECT_NE(vq::SceneObject::Find("Pickup Effect"), nullptr);

    // From here on ps points to a destroyed object and must not be read again in this test.
    vq::DestroyImmediate(ps->gameObject());
    auto* orphan = Pickup({0, 1, 40});
    vq::Ref<vq::SceneObject> orphanRef(orphan->gameObject());
    Step();
    // Drops what was logged so far, the unknown type message included, so that the count below
    // covers the collection alone: exactly one entry, the error.
    cap.Clear();
    orphan->OnTriggerEnter(*shipCollider);
    ASSERT_EQ(cap.entries().size(), 1u);
    EXPECT_EQ(cap.entries()[0].level, vq::LogLevel::Error);
    EXPECT_EQ(cap.entries()[0].message, "[POWERUP] No powerup system found!");
    StepSeconds(0.2);
    EXPECT_FALSE(orphanRef);
}

TEST_F(PickupTest, OnlyTheShipCollectsAPickup) {
    auto* p = Pickup({0, 1, 30});
    auto* other = vq::SceneObject::Create("Rock");
    other->tag = "Asteroid";
    auto* rock = other->AddComponent<vq::BoxCollider>();
    Step();
    // Raised by hand, so the refusal comes from the pickup's own check of who touched it and not
    // from the distance between the two.
    p->OnTriggerEnter(*rock);
    EXPECT_TRUE(p->IsCollectable());
    EXPECT_FALSE(ps->HasShield());
}

TEST_F(PickupTest, WithAMagnetAPickupFliesToTheShipFromTenUnitsAndKeepsFlyingAfterwards) {
    // Exactly 10 units still counts as in range, so the limit is inclusive; 10.5 does not. The
    // height is 0 because the distance is taken to the ship's position, not to its collider.
    auto* inRange = Pickup({0, 0, 10.0f}, "speed");
    auto* outside = Pickup({0, 0, -10.5f}, "magnet");
    // Still, so that the distances are exactly 10 and 10.5.
    inRange->bobHeight = outside->bobHeight = 0.0f;
    Step(2);
    // Being in range is not enough: without a magnet the pickup stays where it is.
    EXPECT_FALSE(inRange->IsBeingAttracted());
    ps->ActivatePowerup("magnet");
    Step();
    EXPECT_TRUE(inRange->IsBeingAttracted());
    EXPECT_FALSE(outside->IsBeingAttracted());
    // 20 units per second straight at the ship; the bob has stopped.
    float z = inRange->transform().position().z;
    Step();
    EXPECT_NEAR(inRange->transform().position().z, z - 20.0f * static_cast<float>(kFrame), 1e-4f);
    // The magnet ends; the flight goes on and the physics contact collects it.
    ps->CleanupPowerups();
    vq::Ref<SimplePowerupPickup> flying(inRange);
    bool taken = false;
    // The pickup's sphere of radius 0.8 meets the front of the box at 1.3 when its centre is about
    // 2.1 away. That is a flight of about 7.9 units, or 0.4 s at 20 units per second, and the loop
    // only bounds the wait.
    for (int i = 0; i < 84 && !taken; ++i) {
        Step();
        // The Ref is tested first, because the pickup may already be destroyed and asking it
        // anything would then be invalid.
        taken = !flying || !flying->IsCollectable();
    }
    EXPECT_TRUE(taken);
    EXPECT_FALSE(outside->IsBeingAttracted());
    EXPECT_TRUE(outside->IsCollectable());
}

TEST_F(PickupTest, ACloseFlyingPickupLandsExactlyOnTheShip) {
    auto* p = Pickup({0.5f, 0.3f, 1.5f}, "nothing");
    // A collider that never touches the ship's, so the landing itself is seen.
    p->AddComponent<vq::SphereCollider>(0.01f)->SetEnabled(false);
    shipCollider->SetEnabled(false);
    ps->ActivatePowerup("magnet");
    // The pickup starts about 1.61 units away, some 0.08 s of flight. The positions can match
    // exactly only if the last step is cut to the distance left; a full step would overshoot and
    // swing around the ship.
    Step(12);
    EXPECT_EQ(p->transform().position(), ship->transform().position());
}

// ---------------------------------------------------------------- shockwave

class ShockwaveTest : public World {
protected:
    // A free body whose motion comes from the shockwave alone: without gravity and angular drag,
    // the velocity and spin read after the effect has ended are still those the push gave. The
    // size is the full edge length and decides how far the collider reaches towards the sphere.
    vq::Rigidbody* Body(const char* tag, vq::Vector3 at, float size = 1.0f) {
        auto* o = vq::SceneObject::Create(tag);
        o->tag = tag;
        o->transform().SetPosition(at);
        o->AddComponent<vq::BoxCollider>(vq::Vector3(0), vq::Vector3(size));
        auto* b = o->AddComponent<vq::Rigidbody>();
        b->SetUseGravity(false);
        b->SetAngularDrag(0.0f);
        return b;
    }
};

TEST_F(ShockwaveTest, TheSphereGrowsToTwiceTheRadiusAndFadesThenTheEffectRemovesItself) {
    auto* fx = ShieldImpactEffect::CreateImpactEffect({1, 2, 3});
    vq::Ref<vq::SceneObject> obj(fx->gameObject());
    EXPECT_EQ(fx->gameObject()->name, "ShieldImpactEffect");
    EXPECT_EQ(fx->transform().position(), vq::Vector3(1, 2, 3));
    auto sphere = fx->GetSphere();
    ASSERT_TRUE(sphere);
    // The sphere is only for show; a collider on it would touch everything it grows over.
    EXPECT_EQ(sphere->GetComponent<vq::Collider>(), nullptr);
    auto* mat = sphere->GetComponent<vq::MeshRenderer>()->material();
    EXPECT_EQ(mat->GetInt("_DstBlend"), 10);
    EXPECT_TRUE(mat->IsKeywordEnabled("_ALPHABLEND_ON"));
    EXPECT_EQ(mat->renderQueue(), 3000);
    StepSeconds(0.25);
    const float t = 0.25f / 0.5f;
    // The scale is the diameter, growing from 1 to 20 for a radius of 10. Halfway, at t = 0.5, it
    // is 1 + 19 × 0.5 = 10.5 and the alpha is 0.25. The sphere grows by 38 units per second, so
    // the tolerance of 0.4 allows for about a hundredth of a second.
    EXPECT_NEAR(sphere->transform().lossyScale().x, 1.0f + 19.0f * t, 0.4f);
    EXPECT_NEAR(mat->color().a, 0.5f - 0.5f * t, 0.02f);
    EXPECT_FLOAT_EQ(mat->color().g, 1.0f);
    // At time scale 0 it stands still.
    vq::Time::timeScale = 0.0f;
    float scale = sphere->transform().lossyScale().x;
    // Four times the effect's whole life of 0.5 s, so a clock that ignored the time scale would
    // have ended it here.
    StepSeconds(2.0);
    EXPECT_FLOAT_EQ(sphere->transform().lossyScale().x, scale);
    EXPECT_TRUE(obj);
    vq::Time::timeScale = 1.0f;
    // Together with the 0.25 s before the pause this makes 0.55 s of scaled time, just past the
    // end.
    StepSeconds(0.3);
    EXPECT_FALSE(obj);
    EXPECT_FALSE(sphere);
}

TEST_F(ShockwaveTest, ThePushFallsFromTheCentreAndTouchesOnlyBodiesOfHazards) {
    // The bodies stand apart, so no collision between them adds to the velocities. The one at 12
    // units has a half width of 0.5 and stays clear of the radius of 10; the coin, the pickup and
    // the player are well inside it and can only be spared by what they are.
    auto* at5 = Body("Asteroid", {5, 0, 0});
    auto* obstacle = Body("Obstacle", {0, 0, 7.5f});
    auto* outside = Body("Asteroid", {0, 0, -12.0f});
    auto* centre = Body("Asteroid", {0, 0, 0}, 0.5f);
    auto* coin = Body("Collectible", {-3, 0, 0});
    auto* pickup = Body("Powerup", {-5, 0, 0});
    auto* player = Body("Player", {0, 3, 0});
    // A hazard without a body is left alone and the effect still ends.
    auto* still = vq::SceneObject::Create("Static");
    still->tag = "Obstacle";
    still->transform().SetPosition({3, 0, 0});
    still->AddComponent<vq::BoxCollider>();
    vq::Ref<vq::SceneObject> fx(ShieldImpactEffect::CreateImpactEffect({0, 0, 0})->gameObject());
    StepSeconds(0.6);
    EXPECT_FALSE(fx);
    // Force 500 × (1 − d / 10) over one physics step of a body of mass 1: Δv = F × 0.02.
    EXPECT_NEAR(at5->velocity().x, 250.0f * 0.02f, 1e-3f);
    EXPECT_NEAR(at5->velocity().y, 0.0f, 1e-4f);
    EXPECT_GT(glm::length(at5->angularVelocity()), 0.0f);
    // At 7.5 units the force is 500 × 0.25 = 125, which gives 2.5 units per second, half of what
    // the body at 5 units gets.
    EXPECT_NEAR(obstacle->velocity().z, 125.0f * 0.02f, 1e-3f);
    EXPECT_EQ(outside->velocity(), vq::Vector3(0));
    // At the centre: no push, only a spin.
    EXPECT_NEAR(glm::length(centre->velocity()), 0.0f, 1e-5f);
    EXPECT_GT(glm::length(centre->angularVelocity()), 0.0f);
    for (auto* b : {coin, pickup, player}) {
        EXPECT_EQ(b->velocity(), vq::Vector3(0)) << b->gameObject()->tag;
        EXPECT_EQ(b->angularVelocity(), vq::Vector3(0)) << b->gameObject()->tag;
    }
    EXPECT_EQ(still->transform().position(), vq::Vector3(3, 0, 0));
}

TEST_F(ShockwaveTest, AColliderReachingInFromBeyondTheRadiusIsPulledInward) {
    // Centre 10.5 away, its half width of 1 reaches 0.5 into the sphere.
    auto* edge = Body("Asteroid", {10.5f, 0, 0}, 2.0f);
    ShieldImpactEffect::CreateImpactEffect({0, 0, 0});
    StepSeconds(0.6);
    // The force follows the distance of the body's centre, not of its nearest point, and goes
    // below zero past the radius: 500 × (1 − 10.5 / 10) = −25, so the body ends at −0.5 units per
    // second, towards the centre.
    EXPECT_NEAR(edge->velocity().x, -25.0f * 0.02f, 1e-3f);
}

// ---------------------------------------------------------------- in the run

class ShieldHitTest : public RunWorld {};

// Follows one shielded hit through the whole run: the contact spends the shield and removes the
// rock, the effect appears at the ship, a later physics step pushes the neighbour, and the
// neighbour is still cleaned up like any other obstacle.
TEST_F(ShieldHitTest, AShieldedHitThrowsTheAsteroidsAroundAsideAndTheyStillLeaveBehindTheShip) {
    auto b = Build([](Built& x) { x.gm->isInMenu = false; });
    b.ship->AddComponent<vq::BoxCollider>(vq::Vector3(0, 0.6f, 0), vq::Vector3(1.6f, 0.9f, 2.6f))->SetIsTrigger(true);
    Step(2);
    auto ps = SimplePowerupSystem::Instance;
    ASSERT_TRUE(ps);
    ps->ActivatePowerup("shield");
    // The ship has to stay at the position read below, since the rocks are placed relative to it
    // and the effect is expected there.
    b.pc->forwardSpeed = 0.0f;
    // The asteroid template of the scene: a body without gravity, at rest.
    vq::ObjectTemplate asteroid;
    for (auto& p : scene::SpawnerTemplates())
        if (p.objectTemplate.name == "Asteroid") asteroid = p.objectTemplate;
    ASSERT_TRUE(asteroid);
    vq::Vector3 shipAt = b.ship->transform().position();
    auto* hit = vq::Instantiate(asteroid, shipAt + vq::Vector3(0, 0, 1.5f), vq::Mathf::Identity());
    // 4 to the side and 3 ahead is 5 units from the ship: clear of its box but within the
    // shockwave's radius of 10.
    auto* beside = vq::Instantiate(asteroid, shipAt + vq::Vector3(4, 0, 3), vq::Mathf::Identity());
    vq::Ref<vq::SceneObject> hitRef(hit), besideRef(beside);
    auto* body = beside->GetComponent<vq::Rigidbody>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->useGravity());
    EXPECT_TRUE(body->isKinematic());  // holds its place until a blast sets it loose
    // Enough for the contact and what the handler does with it, but too early for the push: the
    // neighbour's velocity is still zero below, so what it has after the next wait comes from the
    // shockwave.
    Step(3);
    EXPECT_FALSE(ps->HasShield());
    EXPECT_FALSE(b.handler->GetIsCriticalCondition());
    EXPECT_FALSE(hitRef);
    auto* fx = vq::SceneObject::Find("ShieldImpactEffect");
    ASSERT_NE(fx, nullptr);
    vq::Ref<vq::SceneObject> fxRef(fx);
    EXPECT_NEAR(fx->transform().position().z, shipAt.z, 0.01f);
    EXPECT_EQ(body->velocity(), vq::Vector3(0));
    StepSeconds(0.6);
    EXPECT_FALSE(fxRef);
    // A kinematic body ignores forces, so it has to be released before the push can move it.
    EXPECT_FALSE(body->isKinematic());
    // Thrown to the right and ahead, spinning.
    EXPECT_GT(body->velocity().x, 1.0f);
    EXPECT_GT(glm::length(body->angularVelocity()), 0.0f);
    vq::Vector3 before = beside->transform().position();
    StepSeconds(0.5);
    EXPECT_GT(beside->transform().position().x, before.x + 0.5f);
    // Like everything on the track, it goes once the ship is 50 units past it.
    b.ship->transform().SetPosition(beside->transform().position() + vq::Vector3(0, 0, 60));
    // The ship was moved 60 units past the rock, 10 more than the limit, so the rock's own drift
    // during these steps cannot bring it back within range.
    Step(2);
    EXPECT_FALSE(besideRef);
}

TEST_F(ShieldHitTest, LooseRocksThatTouchStayWhereThePatternPutThem) {
    // An arch of rocks touches itself; dynamic from the start, the rocks would shove each other
    // apart into the lanes the pattern leaves free.
    vq::ObjectTemplate asteroid;
    for (auto& p : scene::SpawnerTemplates())
        if (p.objectTemplate.name == "Asteroid") asteroid = p.objectTemplate;
    ASSERT_TRUE(asteroid);
    auto* a = vq::Instantiate(asteroid, vq::Vector3(0, 0, 200), vq::Mathf::Identity());
    auto* b = vq::Instantiate(asteroid, vq::Vector3(1.5f, 0, 200), vq::Mathf::Identity());
    StepSeconds(1.0);
    // Exact equality holds because the rocks are kinematic: the physics step does not push such
    // bodies apart, even when they overlap.
    EXPECT_EQ(a->transform().position(), vq::Vector3(0, 0, 200));
    EXPECT_EQ(b->transform().position(), vq::Vector3(1.5f, 0, 200));
}
