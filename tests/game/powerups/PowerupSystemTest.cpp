// The powerup system: the three timers, refresh without stacking, the shield's consumption and
// blink, the boost's speed arithmetic, the magnet's pull and ring, clean-up, and what it refuses.
#include "tests/game/RunFixture.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/anim/Animator.h"
#include "platform/core/Mathf.h"
#include "platform/physics/Collider.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "game/scene/GameTemplates.h"

using namespace gametest;

namespace {

// The transparent setup every built-in powerup look uses.
void ExpectTransparent(const vq::Material& m, vq::Color color) {
    // Every setting has an EXPECT of its own, so one run reports all that differ in a look. The
    // colour is compared with its alpha.
    EXPECT_EQ(m.shaderName(), "Standard");
    EXPECT_FLOAT_EQ(m.GetFloat("_Mode"), 3.0f);
    EXPECT_EQ(m.GetInt("_SrcBlend"), 1);
    EXPECT_EQ(m.GetInt("_DstBlend"), 10);
    EXPECT_EQ(m.GetInt("_ZWrite"), 0);
    EXPECT_FALSE(m.IsKeywordEnabled("_ALPHATEST_ON"));
    EXPECT_TRUE(m.IsKeywordEnabled("_ALPHABLEND_ON"));
    EXPECT_EQ(m.renderQueue(), 3000);
    EXPECT_EQ(m.color(), color);
}

// Counts direct children only and leaves out those waiting to be destroyed, which stay in the
// hierarchy until the frame has run. Without that a replaced visual would be counted beside its
// successor.
int ChildrenNamed(vq::SceneObject* parent, const std::string& name) {
    int n = 0;
    for (auto* c : parent->transform().children())
        n += c->gameObject()->name == name && !c->gameObject()->IsDestroyPending();
    return n;
}

}  // namespace

// Builds only a ship and the system, so the timers can be tested without a run around them. Each
// test calls one of the Make helpers first, or creates the system itself to see how it behaves
// without a ship.
class PowerupSystemTest : public World {
protected:
    // A ship that stays put (no controller) and the system, started.
    void MakeStill() {
        // The ship is in place and tagged before the system runs its first frame. It has no
        // controller, so shield and magnet work here but a boost would be ignored.
        ship = vq::SceneObject::Create("PlayerShip");
        ship->tag = "Player";
        ps = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
        Step();
    }
    // A flying ship with its controller (for the speed and the sprint animation).
    void MakeFlying(float speed) {
        ship = scene::BuildShip();
        pc = ship->GetComponent<PlayerController>();
        // Set before the system exists, so the system never meets the ship at another speed.
        pc->forwardSpeed = speed;
        ps = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
        Step();
    }
    // Makes a trigger sphere with a chosen tag. The radius matters to the magnet, which can catch
    // a coin by its edge while the centre is still out of range.
    vq::SceneObject* Coin(vq::Vector3 at, const char* tag = "Collectible", float radius = 0.7f) {
        auto* c = vq::SceneObject::Create("Coin");
        c->tag = tag;
        c->transform().SetPosition(at);
        c->AddComponent<vq::SphereCollider>(radius)->SetIsTrigger(true);
        return c;
    }
    std::string Sprint() {
        auto* anim = ship->GetComponentInChildren<vq::Animator>();
        // A ship without an animator gives an empty name, so a check for a state fails instead of
        // crashing.
        return anim ? anim->GetCurrentStateName(0) : "";
    }

    // These stay null until a Make helper fills them, and pc stays null after MakeStill.
    vq::SceneObject* ship = nullptr;
    PlayerController* pc = nullptr;
    SimplePowerupSystem* ps = nullptr;
};

TEST_F(PowerupSystemTest, AShieldRefreshedMidwayLastsItsFullDurationFromTheSecondPickup) {
    MakeStill();
    ps->ActivatePowerup("shield");
    ASSERT_TRUE(ps->HasShield());
    auto visual = ps->GetShieldVisual();
    ASSERT_TRUE(visual);
    // The built-in sphere: under the ship, twice the size, translucent cyan, no collider.
    EXPECT_EQ(visual->name, "ShieldVisual");
    EXPECT_EQ(visual->transform().parent(), &ship->transform());
    EXPECT_EQ(visual->transform().localPosition(), vq::Vector3(0, 0, 0));
    EXPECT_EQ(visual->transform().localScale(), vq::Vector3(2, 2, 2));
    EXPECT_EQ(visual->GetComponent<vq::Collider>(), nullptr);
    ExpectTransparent(*visual->GetComponent<vq::MeshRenderer>()->sharedMaterial(), {0, 1, 1, 0.3f});

    // The second pickup comes at 5 s, so the end moves from 10 to 15 s. The checks at 14.9 and
    // 15.1 s sit on either side of it.
    StepSeconds(5.0);
    ps->ActivatePowerup("Shield");
    EXPECT_EQ(ChildrenNamed(ship, "ShieldVisual"), 1);
    // The refresh keeps the very same object, it does not build a new sphere in its place.
    EXPECT_EQ(ps->GetShieldVisual(), visual);
    StepSeconds(9.9);
    EXPECT_TRUE(ps->HasShield());
    StepSeconds(0.2);
    EXPECT_FALSE(ps->HasShield());
    // The flag drops with the timer, while the destroyed sphere needs the frame to finish before
    // its handle turns false.
    Step();
    EXPECT_FALSE(visual);
}

TEST_F(PowerupSystemTest, AConsumedShieldBlinksWhiteAndItsOldTimerNeverEndsTheNextOne) {
    MakeStill();
    // With no shield there is nothing to consume, and the caller learns it from the false result.
    EXPECT_FALSE(ps->ConsumeShield());
    ps->ActivatePowerup("shield");
    // Held separately because the getter is empty right after the consumption, while the sphere
    // lives on for its blink.
    auto first = ps->GetShieldVisual();
    // Leaves the first timer one second to run, so that it would cut the next shield short if the
    // consumption did not stop it.
    StepSeconds(9.0);
    EXPECT_TRUE(ps->ConsumeShield());
    // One shield absorbs one hit: the second call returns false even though the sphere is still
    // blinking.
    EXPECT_FALSE(ps->ConsumeShield());
    EXPECT_FALSE(ps->HasShield());
    EXPECT_FALSE(ps->GetShieldVisual());
    // Three white blinks over 0.6 s, then gone.
    ASSERT_TRUE(first);
    auto* r = first->GetComponent<vq::MeshRenderer>();
    EXPECT_EQ(r->material()->color(), vq::Color::White());
    // Each blink takes 0.6 / 3 = 0.2 s, half white and half in the old colour. At 0.15 s the first
    // is in its coloured half, at 0.25 s the second in its white half.
    StepSeconds(0.15);
    EXPECT_EQ(r->material()->color(), vq::Color(0, 1, 1, 0.3f));
    StepSeconds(0.1);
    EXPECT_EQ(r->material()->color(), vq::Color::White());
    // Brings the blink to 0.65 s, past its end. The renderer pointer r must not be used from here
    // on, as it went with the sphere.
    StepSeconds(0.4);
    EXPECT_FALSE(first);

    // 0.5 s after the consumption: a new shield lasts its full 10 s (past the first one's 10 s mark).
    ps->ActivatePowerup("SHIELD");
    EXPECT_TRUE(ps->GetShieldVisual());
    // Runs well past the moment the first shield would have ended, so a timer left over from it
    // would show as a missing shield.
    StepSeconds(9.9);
    EXPECT_TRUE(ps->HasShield());
    StepSeconds(0.2);
    EXPECT_FALSE(ps->HasShield());
}

TEST_F(PowerupSystemTest, ASpeedBoostIsRaisedOnceAndReturnsTheSpeedItAdded) {
    MakeFlying(8.0f);
    ps->ActivatePowerup("Speed Boost");
    EXPECT_TRUE(ps->HasSpeedBoost());
    EXPECT_TRUE(ps->IsSpeedBoosted());
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 13.0f);
    Step();
    EXPECT_EQ(Sprint(), "Sprint");
    StepSeconds(4.0);
    ps->ActivatePowerup("speedboost");
    // A refresh extends the time but adds no second +5, which would give 18.
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 13.0f);
    // Ends 8 s after the last pickup.
    StepSeconds(7.9);
    // 11.9 s after the first pickup and 7.9 s after the second: only the refreshed timer explains
    // a boost that still runs.
    EXPECT_TRUE(ps->HasSpeedBoost());
    StepSeconds(0.2);
    EXPECT_FALSE(ps->HasSpeedBoost());
    EXPECT_FALSE(ps->IsSpeedBoosted());
    // The end takes off the 5 that was added: 13 - 5 = 8.
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 8.0f);
    Step();
    EXPECT_EQ(Sprint(), "Fly");
}

TEST_F(PowerupSystemTest, ABoostLoweredByAnotherPartEndsAtTheFloorOfFive) {
    MakeFlying(8.0f);
    ps->ActivatePowerup("speed");
    // Stands for another part slowing the ship during the boost. Taking off 5 would leave 6 - 5 =
    // 1, so the floor of 5 applies.
    pc->forwardSpeed = 6.0f;
    StepSeconds(8.1);
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 5.0f);
    // Without a controller a boost is ignored altogether.
    ps->playerController = nullptr;
    ps->ActivatePowerup("speed");
    EXPECT_FALSE(ps->HasSpeedBoost());
    // With the system's controller cleared the call has no ship to change; pc still points to the
    // living controller and shows its speed untouched.
    ps->UpdateBaseSpeed(30.0f);
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 5.0f);
}

TEST_F(PowerupSystemTest, UnknownNamesAreRefusedWithTheirOwnSpellingAndChangeNothing) {
    MakeFlying(10.0f);
    // Only exact spellings count apart from letter case: "speed-boost" is refused although "Speed
    // Boost" and "speedboost" are accepted.
    for (const char* name : {"speed-boost", "double points", "slow motion", "DoublePoints", "SlowMotion", ""}) {
        // A new capture for each name, so the single entry expected below belongs to this call
        // alone.
        vq::LogCapture cap;
        ps->ActivatePowerup(name);
        EXPECT_TRUE(cap.Contains(std::string("[POWERUP] Unknown powerup type: ") + name)) << name;
        EXPECT_EQ(cap.entries().size(), 1u) << name;
        EXPECT_EQ(cap.entries()[0].level, vq::LogLevel::Warning);
    }
    EXPECT_FALSE(ps->HasShield() || ps->HasSpeedBoost() || ps->HasMagnet());
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 10.0f);
    // A refused "slow motion" must not have touched the game's clock either.
    EXPECT_FLOAT_EQ(vq::Time::timeScale, 1.0f);
    for (const char* name : {"SHIELD", "Speed", "SPEED BOOST", "MaGnEt"}) {
        vq::LogCapture cap;
        ps->ActivatePowerup(name);
        EXPECT_FALSE(cap.ContainsSubstring("Unknown powerup type")) << name;
    }
    EXPECT_TRUE(ps->HasShield() && ps->HasSpeedBoost() && ps->HasMagnet());
}

TEST_F(PowerupSystemTest, ThreePowerupsAtOnceExpireOnTheirOwnTimersAndStandStillWhilePaused) {
    MakeFlying(10.0f);
    ps->ActivatePowerup("shield");
    ps->ActivatePowerup("speed");
    ps->ActivatePowerup("magnet");
    // Time scale 0 (the pause) freezes every remaining time.
    vq::Time::timeScale = 0.0f;
    // Twice the magnet's 15 s, the longest of the three, so a timer that ignored the time scale
    // would have run out.
    StepSeconds(30.0);
    vq::Time::timeScale = 1.0f;
    EXPECT_TRUE(ps->HasShield() && ps->HasSpeedBoost() && ps->HasMagnet());
    // 8.1 s of running time ends the 8 s boost; the next steps reach 10.1 s for the shield and
    // 15.1 s for the magnet.
    StepSeconds(8.1);
    EXPECT_TRUE(ps->HasShield());
    EXPECT_FALSE(ps->HasSpeedBoost());
    EXPECT_TRUE(ps->HasMagnet());
    StepSeconds(2.0);
    EXPECT_FALSE(ps->HasShield());
    EXPECT_TRUE(ps->HasMagnet());
    StepSeconds(5.0);
    EXPECT_FALSE(ps->HasMagnet());
}

TEST_F(PowerupSystemTest, TheMagnetRingHasTwelveTranslucentBlocksAndTurnsAQuarterASecond) {
    MakeStill();
    ps->ActivatePowerup("magnet");
    auto ring = ps->GetMagnetVisual();
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->name, "MagnetVisual");
    EXPECT_EQ(ring->transform().parent(), &ship->transform());
    // An ASSERT, because the loop below fetches children by index and relies on there being
    // twelve.
    ASSERT_EQ(ring->transform().childCount(), 12);
    for (int i = 0; i < 12; ++i) {
        vq::Transform* block = ring->transform().GetChild(i);
        // Twelve steps of 30 degrees close the circle. Block 3, for example, stands at 90 degrees:
        // x = 0, z = 2.
        float a = vq::Mathf::Deg2Rad * 30.0f * static_cast<float>(i);
        EXPECT_NEAR(block->localPosition().x, 2.0f * std::cos(a), 1e-5f);
        EXPECT_NEAR(block->localPosition().z, 2.0f * std::sin(a), 1e-5f);
        EXPECT_EQ(block->localScale(), vq::Vector3(0.3f, 0.1f, 0.3f));
        // Facing the centre.
        vq::Vector3 toCentre = glm::normalize(ring->transform().position() - block->position());
        // Both vectors have length one, so a dot product above 0.999 allows less than 3 degrees
        // off the centre.
        EXPECT_GT(glm::dot(block->forward(), toCentre), 0.999f);
        EXPECT_EQ(block->gameObject()->GetComponent<vq::Collider>(), nullptr);
        ExpectTransparent(*block->gameObject()->GetComponent<vq::MeshRenderer>()->sharedMaterial(), {1, 0, 0, 0.5f});
    }
    StepSeconds(1.0);
    // 90 degrees about the vertical axis after one second; the tolerance of 1.5 degrees equals
    // 1/60 s of turning.
    EXPECT_NEAR(vq::Mathf::Angle(ring->transform().localRotation(), vq::Mathf::Euler(0, 90, 0)), 0.0f, 1.5f);
    // A refresh keeps the ring (no second one); the expiry removes it.
    ps->ActivatePowerup("magnet");
    EXPECT_EQ(ChildrenNamed(ship, "MagnetVisual"), 1);
    StepSeconds(15.1);
    EXPECT_FALSE(ring);
}

TEST_F(PowerupSystemTest, TheMagnetPullsCollectiblesFasterTheCloserTheyAre) {
    MakeStill();
    ps->ActivatePowerup("magnet");
    const float dt = static_cast<float>(kFrame);
    // The expected speeds follow 15 × (1 - x / 10): 5 gives 7.5, 2 gives 12 and 9 gives 1.5. At
    // 10.5 the result is -0.75: the coin's centre is beyond 10, but its 0.7 radius reaches in to
    // 9.8, so it is still caught and drifts outward.
    struct Case {
        float x;
        float speed;  // units per second toward the ship (negative: away)
    } cases[] = {{5.0f, 7.5f}, {2.0f, 12.0f}, {9.0f, 1.5f}, {10.5f, -0.75f}};
    std::vector<vq::SceneObject*> coins;
    for (auto& c : cases) coins.push_back(Coin({c.x, 0, 0}));
    auto* close = Coin({0.1f, 0, 0});
    // As far away as the first coin but with another tag, so its standing still shows that the tag
    // decides.
    auto* other = Coin({5.0f, 0, 0}, "Obstacle");
    // A single frame, so each coin has moved by its starting speed times dt; after more frames the
    // speed would have changed with the distance.
    Step();
    for (std::size_t i = 0; i < coins.size(); ++i) {
        SCOPED_TRACE(cases[i].x);
        EXPECT_NEAR(coins[i]->transform().position().x, cases[i].x - cases[i].speed * dt, 1e-4f);
        // The wobble lifts it a little: sin(clock × 5) × 0.02.
        EXPECT_NEAR(coins[i]->transform().position().y, std::sin(vq::Time::time * 5.0f) * 0.02f, 1e-5f);
    }
    // Within one frame's step of the ship it lands exactly there (14.85 units per second at 0.1).
    EXPECT_FLOAT_EQ(close->transform().position().x, 0.0f);
    EXPECT_FLOAT_EQ(other->transform().position().x, 5.0f);
    // After the magnet: no more pull.
    StepSeconds(15.1);
    // A new coin, since the old ones have been pulled out of place; ten frames would clearly show
    // any remaining pull.
    auto* late = Coin({5.0f, 0, 0});
    Step(10);
    EXPECT_FLOAT_EQ(late->transform().position().x, 5.0f);
}

TEST_F(PowerupSystemTest, CleanupAndTheAppPauseEndEverythingAndTakeTheBoostOff) {
    MakeFlying(10.0f);
    ps->ActivatePowerup("shield");
    ps->ActivatePowerup("speed");
    ps->ActivatePowerup("magnet");
    // The animator needs a frame to take over the sprint.
    Step();
    ASSERT_EQ(Sprint(), "Sprint");
    // Handles taken before the clean-up, so the end of the objects themselves can be seen and not
    // just the cleared flags.
    auto shield = ps->GetShieldVisual();
    auto ring = ps->GetMagnetVisual();
    ps->CleanupPowerups();
    EXPECT_FALSE(ps->HasShield() || ps->HasSpeedBoost() || ps->HasMagnet() || ps->IsSpeedBoosted());
    // The clean-up stops the boost's timer, so it takes the boost's +5 off itself.
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 10.0f);
    StepSeconds(0.5);
    EXPECT_NE(Sprint(), "Sprint");
    EXPECT_FALSE(shield);
    EXPECT_FALSE(ring);
    // Nothing left running: the old timers do not take the speed off a second time.
    StepSeconds(9.0);
    // 9 s is longer than the boost's 8 s: a surviving timer would have brought the speed down to
    // 5.
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 10.0f);

    // The app sent to the background during a boost: the same.
    ps->ActivatePowerup("speed");
    ASSERT_FLOAT_EQ(pc->forwardSpeed, 15.0f);
    vq::Engine::Get().SendApplicationPause(true);
    // No frame runs in between, so the speed must be back by the time the pause notification
    // returns.
    EXPECT_FLOAT_EQ(pc->forwardSpeed, 10.0f);
    vq::Engine::Get().SendApplicationPause(false);

    // The app sent to the background during a magnet.
    ps->ActivatePowerup("magnet");
    ring = ps->GetMagnetVisual();
    vq::Engine::Get().SendApplicationPause(true);
    EXPECT_FALSE(ps->HasMagnet());
    // The flag falls at once, but the ring's object is gone only after a frame.
    Step();
    EXPECT_FALSE(ring);
}

TEST_F(PowerupSystemTest, ACleanupDuringTheBlinkStillRemovesTheConsumedShield) {
    MakeStill();
    ps->ActivatePowerup("shield");
    auto visual = ps->GetShieldVisual();
    ASSERT_TRUE(ps->ConsumeShield());
    // Lands inside the 0.6 s blink, when the shield no longer counts as active but its sphere is
    // still there.
    StepSeconds(0.15);
    ps->CleanupPowerups();
    // One frame is far too short for the blink to end by itself, so the sphere can only have gone
    // through the clean-up.
    Step();
    EXPECT_FALSE(visual);
}

TEST_F(PowerupSystemTest, TemplatesReplaceTheBuiltInLooks) {
    MakeFlying(10.0f);
    auto look = [](const char* name) {
        // A template is a name and a function that builds the object. The function keeps the bare
        // name pointer, which is fine for the literals passed below but not for a temporary
        // string.
        return vq::ObjectTemplate{name, [name] {
                                      auto* o = vq::SceneObject::Create(name);
                                      // Away from the origin on purpose: it tells a visual that
                                      // was moved to the ship's centre from one that kept its own
                                      // placement.
                                      o->transform().SetLocalPosition({0, 3, -2});
                                      return o;
                                  }};
    };
    ps->shieldVisualPrefab = look("CustomShield");
    ps->speedEffectPrefab = look("CustomTrail");
    ps->magnetVisualPrefab = look("CustomMagnet");
    ps->ActivatePowerup("shield");
    ps->ActivatePowerup("speed");
    ps->ActivatePowerup("magnet");
    auto shield = ps->GetShieldVisual(), trail = ps->GetSpeedEffect(), magnet = ps->GetMagnetVisual();
    ASSERT_TRUE(shield && trail && magnet);
    EXPECT_EQ(shield->name, "CustomShield");
    EXPECT_EQ(magnet->name, "CustomMagnet");
    for (auto* o : {shield.Get(), trail.Get(), magnet.Get()}) EXPECT_EQ(o->transform().parent(), &ship->transform());
    // Shield and magnet sit at the ship's origin; the trail keeps its template's placement.
    EXPECT_EQ(shield->transform().localPosition(), vq::Vector3(0));
    EXPECT_EQ(magnet->transform().localPosition(), vq::Vector3(0));
    EXPECT_EQ(trail->transform().localPosition(), vq::Vector3(0, 3, -2));
    // The templates stand in place of the built-in looks, not beside them.
    EXPECT_EQ(ChildrenNamed(ship, "ShieldVisual") + ChildrenNamed(ship, "MagnetVisual"), 0);
    // A template magnet does not spin.
    StepSeconds(0.5);
    // The built-in ring would have turned 45 degrees in this half second.
    EXPECT_EQ(magnet->transform().localRotation(), vq::Mathf::Identity());
    // A consumed shield without a renderer goes at once.
    EXPECT_TRUE(ps->ConsumeShield());
    // One frame is enough here: without a renderer there is no colour to blink, so the 0.6 s wait
    // is skipped.
    Step();
    EXPECT_FALSE(shield);
}

TEST_F(PowerupSystemTest, WithoutAShipFlagsAndTimersRunWithoutVisuals) {
    // Nothing but the system exists, so there is no ship to carry a visual and no controller to
    // speed up.
    ps = vq::SceneObject::Create("PowerupSystem")->AddComponent<SimplePowerupSystem>();
    Step();
    ps->ActivatePowerup("shield");
    ps->ActivatePowerup("magnet");
    ps->ActivatePowerup("speed");
    EXPECT_TRUE(ps->HasShield());
    EXPECT_TRUE(ps->HasMagnet());
    EXPECT_FALSE(ps->HasSpeedBoost());
    EXPECT_FALSE(ps->GetShieldVisual());
    EXPECT_FALSE(ps->GetMagnetVisual());
    // Consuming works from the flag and does not need a sphere to blink.
    EXPECT_TRUE(ps->ConsumeShield());
    StepSeconds(15.1);
    EXPECT_FALSE(ps->HasMagnet());
}

TEST_F(PowerupSystemTest, ASecondSystemDestroysItselfAndTheFirstStaysTheInstance) {
    MakeStill();
    vq::LogCapture cap;
    auto* second = vq::SceneObject::Create("PowerupSystem2");
    // The handle can be asked after the destruction, when the raw pointer may no longer be used.
    vq::Ref<vq::SceneObject> secondRef(second);
    second->AddComponent<SimplePowerupSystem>();
    // Checked before any frame runs: the duplicate is recognised while the component is being
    // added, and its object goes in the next frame.
    EXPECT_TRUE(cap.Contains("[POWERUP] Destroying duplicate SimplePowerupSystem"));
    Step();
    EXPECT_FALSE(secondRef);
    EXPECT_EQ(SimplePowerupSystem::Instance.Get(), ps);
    // Destroys without waiting for a frame, and the shared instance must be empty at once. ps
    // dangles afterwards.
    vq::DestroyImmediate(ps->gameObject());
    EXPECT_FALSE(SimplePowerupSystem::Instance);
}

// Takes the larger run fixture, because a difficulty step needs the game manager and the spawner
// as well as the ship.
class PowerupRunTest : public RunWorld {};

TEST_F(PowerupRunTest, ABoostAcrossADifficultyStepEndsHalfAUnitAboveWhereItBegan) {
    auto b = Build([](Built& x) {
        x.gm->isInMenu = false;
        // Puts the first difficulty step at about 5 s, inside the 8 s boost, and the second at
        // about 10 s, after the test has ended.
        x.gm->difficultyIncreaseInterval = 5.0f;
    });
    Step(2);
    auto ps = SimplePowerupSystem::Instance;
    ASSERT_TRUE(ps);
    const float before = b.pc->forwardSpeed;
    ps->ActivatePowerup("speed");
    EXPECT_FLOAT_EQ(b.pc->forwardSpeed, before + 5.0f);
    StepSeconds(6.0);
    ASSERT_EQ(b.spawner->GetCurrentDifficultyIndex(), 1);
    // The step's own 0.5 comes on top of the boost's 5, so neither overwrites the other.
    EXPECT_FLOAT_EQ(b.pc->forwardSpeed, before + 5.5f);
    StepSeconds(2.1);
    EXPECT_FALSE(ps->IsSpeedBoosted());
    // The end takes off its 5 and does not restore the speed noted at the start, which would lose
    // the 0.5 gained meanwhile.
    EXPECT_FLOAT_EQ(b.pc->forwardSpeed, before + 0.5f);
}
