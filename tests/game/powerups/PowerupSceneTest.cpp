// The powerups in the real scene: the system the scene places, the pickup templates, the boost's
// trail, the maintenance spawn and the state dump.
#include <nlohmann/json.hpp>
#include <set>

#include "tests/game/SceneWorld.h"
#include "game/scene/MaintenanceCommands.h"
#include "game/run/ObstacleSpawner.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/anim/Animator.h"
#include "platform/core/Mathf.h"
#include "platform/physics/Collider.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "game/scene/PowerupTemplates.h"
#include "game/scene/RunStatusHud.h"
#include "platform/ui/Text.h"

using namespace gametest;

// Runs the powerups inside the loaded game scene, so that its own placement, templates, HUD and
// commands are tested together with the system. A test loads the scene, and most then press PLAY
// and advance frames by hand. Activations go through the system's shared instance, and the results
// are read from the ship, the HUD labels or the JSON dump. Object handles turn false once their
// object is destroyed, which is how the end of a visual is observed.
class PowerupSceneTest : public SceneWorld {
protected:
    void Play() {
        Load();
        Press("PlayButton");
        Step(2);
    }
    static std::vector<SimplePowerupPickup*> Pickups() { return vq::FindObjectsOfType<SimplePowerupPickup>(); }
};

TEST_F(PowerupSceneTest, EveryPickupTemplateSharesTheTriggerAndShowsItsTypesColour) {
    auto templates = scene::PowerupPickupTemplates();
    ASSERT_EQ(templates.size(), 3u);
    std::set<std::string> types, shapes;
    for (auto& t : templates) {
        SCOPED_TRACE(t.objectTemplate.name);
        EXPECT_EQ(t.type, ObjectType::Powerup);
        EXPECT_EQ(t.offsetPos, vq::Vector3(0, scene::kPickupHeight, 0));
        // The three pickups are left standing together at z = 50; the checks below go through each
        // one's own object, so they do not disturb each other.
        vq::SceneObject* o = vq::Instantiate(t.objectTemplate, {0, 0, 50}, vq::Mathf::Identity());
        Step();
        auto* pickup = o->GetComponent<SimplePowerupPickup>();
        ASSERT_NE(pickup, nullptr);
        types.insert(pickup->powerupType);
        EXPECT_EQ(o->tag, "Powerup");
        auto colliders = o->GetComponents<vq::Collider>();
        // Exactly one collider is allowed on the root, so a part that brought a second one there
        // would fail here.
        ASSERT_EQ(colliders.size(), 1u);
        auto* sphere = dynamic_cast<vq::SphereCollider*>(colliders[0]);
        ASSERT_NE(sphere, nullptr);
        EXPECT_TRUE(sphere->isTrigger());
        EXPECT_FLOAT_EQ(sphere->radius(), scene::kPickupRadius);
        EXPECT_EQ(sphere->center(), vq::Vector3(0));
        // The core takes the type's colour; the light glows in it.
        vq::Color c = SimplePowerupPickup::ColorForType(pickup->powerupType);
        // Only the first renderer found is compared, so the other parts of a pickup may have
        // another material.
        auto* core = o->GetComponentInChildren<vq::MeshRenderer>();
        ASSERT_NE(core, nullptr);
        EXPECT_EQ(core->sharedMaterial()->color(), c);
        ASSERT_NE(o->GetComponent<vq::Light>(), nullptr);
        EXPECT_EQ(o->GetComponent<vq::Light>()->color, c);
        std::string parts;
        // The shape is compared by its children's names in order: two pickups built from equally
        // named parts would count as one shape.
        for (auto* child : o->transform().children()) parts += child->gameObject()->name + ",";
        shapes.insert(parts);
    }
    // Three templates and three different types: each type has exactly one template.
    EXPECT_EQ(types, (std::set<std::string>{"Shield", "SpeedBoost", "Magnet"}));
    EXPECT_EQ(shapes.size(), 3u) << "each pickup has a shape of its own";
}

TEST_F(PowerupSceneTest, TheScenePlacesTheSystemAndABoostShowsTheTrailAndTheSprint) {
    Play();
    auto ps = SimplePowerupSystem::Instance;
    ASSERT_TRUE(ps);
    EXPECT_EQ(ps->gameObject()->name, "PowerupSystem");
    EXPECT_TRUE(ps->speedEffectPrefab);
    // The scene supplies a template for the trail alone; shield and magnet are left empty and fall
    // back on the system's built-in looks.
    EXPECT_FALSE(ps->shieldVisualPrefab);
    EXPECT_FALSE(ps->magnetVisualPrefab);
    EXPECT_EQ(vq::FindObjectsOfType<SimplePowerupSystem>().size(), 1u);

    ps->ActivatePowerup("speed");
    auto trail = ps->GetSpeedEffect();
    ASSERT_TRUE(trail);
    auto* ship = PlayerController::Instance->gameObject();
    EXPECT_EQ(trail->transform().parent(), &ship->transform());
    EXPECT_LT(trail->transform().localPosition().z, -1.0f);
    // Gives both emitters time to build up more than ten particles and the animator time to reach
    // its sprint state.
    StepSeconds(0.5);
    auto emitters = trail->GetComponentsInChildren<vq::ParticleSystem>();
    ASSERT_EQ(emitters.size(), 2u);
    for (auto* e : emitters) EXPECT_GT(e->particleCount(), 10);
    EXPECT_EQ(ship->GetComponentInChildren<vq::Animator>()->GetCurrentStateName(0), "Sprint");
    // 0.5 + 7.6 = 8.1 s since the activation, just past the boost's 8 s.
    StepSeconds(7.6);
    EXPECT_FALSE(trail);
    EXPECT_EQ(ship->GetComponentInChildren<vq::Animator>()->GetCurrentStateName(0), "Fly");
}

TEST_F(PowerupSceneTest, SpawnPowerupPlacesThePickupThirtyAheadInTheShipsLane) {
    Play();
    PlayerController::Instance->SwipeRight();
    // Lets the lane change finish; the x of 4 expected below is the right-hand lane.
    StepSeconds(0.6);
    auto* spawner = vq::FindObjectOfType<ObstacleSpawner>();
    // The run may already hold pickups of its own, so the test counts the difference instead of
    // expecting a single one.
    std::size_t before = Pickups().size();
    // Read with no frame between here and the spawn, so the ship has not moved and the distance of
    // 30 can be checked to 0.01.
    float shipZ = PlayerController::Instance->transform().position().z;
    // Without a pickup name the command is refused; the count of before + 1 below also shows that
    // this call placed nothing.
    ASSERT_TRUE(scene::RunMaintenanceCommand("SpawnPowerup") == false);
    ASSERT_TRUE(scene::SpawnPowerup("magnet"));
    auto pickups = Pickups();
    ASSERT_EQ(pickups.size(), before + 1);
    SimplePowerupPickup* spawned = nullptr;
    for (auto* p : pickups)
        if (p->powerupType == "Magnet" && std::fabs(p->transform().position().z - shipZ - 30.0f) < 0.01f) spawned = p;
    ASSERT_NE(spawned, nullptr);
    EXPECT_FLOAT_EQ(spawned->transform().position().x, 4.0f);
    EXPECT_EQ(spawned->transform().parent(), &spawner->transform());
    // The ship flies into it.
    StepSeconds(3.5);
    // The ship has 3.5 s for the 30 units, which takes about 30 / 3.5 = 8.6 units per second,
    // slightly less for the colliders' reach.
    EXPECT_TRUE(SimplePowerupSystem::Instance->HasMagnet());

    vq::LogCapture cap;
    EXPECT_FALSE(scene::SpawnPowerup("Lasers"));
    EXPECT_TRUE(
        cap.Contains("Maintenance command SpawnPowerup: unknown pickup 'Lasers' (known: Shield, SpeedBoost, Magnet)"));
    // The same command through the script entry: a missing or unknown pickup name becomes a
    // ScriptError, and letter case does not matter.
    auto* command = vq::ScriptCommands::Find("command");
    ASSERT_NE(command, nullptr);
    EXPECT_THROW((*command)({"SpawnPowerup"}), vq::ScriptError);
    EXPECT_THROW((*command)({"SpawnPowerup", "Lasers"}), vq::ScriptError);
    EXPECT_NO_THROW((*command)({"SpawnPowerup", "SPEEDBOOST"}));
}

TEST_F(PowerupSceneTest, TheStateDumpFollowsThePowerups) {
    Play();
    // Each call parses a new snapshot, so j has to be assigned again after every change; malformed
    // JSON would throw and fail the test.
    auto dump = [] { return nlohmann::json::parse(scene::RunStateJson()); };
    auto j = dump();
    for (const char* key : {"hasShield", "hasSpeedBoost", "hasMagnet"}) EXPECT_EQ(j[key], false) << key;
    SimplePowerupSystem::Instance->ActivatePowerup("shield");
    SimplePowerupSystem::Instance->ActivatePowerup("magnet");
    j = dump();
    EXPECT_EQ(j["hasShield"], true);
    // The powerup that was not activated stays false, so the three keys are shown to be
    // independent.
    EXPECT_EQ(j["hasSpeedBoost"], false);
    EXPECT_EQ(j["hasMagnet"], true);
    // Restart clears them (and reloads the scene).
    GameManager::Instance->RestartGame();
    // The instances are looked up again through their statics, since the reload replaces the
    // scene's objects.
    Step(2);
    j = dump();
    EXPECT_EQ(j["hasShield"], false);
    EXPECT_EQ(j["hasMagnet"], false);
}

TEST_F(PowerupSceneTest, TheHudShowsEachPowerupsTimeLeftAndTheCriticalCondition) {
    // The lines themselves.
    EXPECT_EQ(RunStatusHud::PowerupLine(0, 0, 0), "");
    // The arguments are shield, boost and magnet in seconds. Time is rounded up, 9.2 to 10 and
    // 0.01 to 1, so a running powerup does not read 0s; one at zero is left out.
    EXPECT_EQ(RunStatusHud::PowerupLine(9.2f, 0, 0.01f), "SHIELD 10s  MAGNET 1s");
    EXPECT_EQ(RunStatusHud::PowerupLine(0, 8, 0), "BOOST 8s");
    EXPECT_EQ(RunStatusHud::CriticalLine(0), "");
    EXPECT_EQ(RunStatusHud::CriticalLine(29.5f), "CRITICAL! 30s");

    Load();
    Press("PlayButton");
    StepSeconds(0.5);
    auto* powerups = vq::SceneObject::Find("PowerupStatusText");
    EXPECT_EQ(powerups, nullptr);  // hidden while nothing runs
    auto ps = SimplePowerupSystem::Instance;
    ASSERT_TRUE(ps);
    ps->ActivatePowerup("shield");
    ps->ActivatePowerup("magnet");
    StepSeconds(3.0);
    // Searched for again because the first search found nothing: Find passes over the label while
    // it is hidden.
    powerups = vq::SceneObject::Find("PowerupStatusText");
    ASSERT_NE(powerups, nullptr);
    // After 3 s the shield has 10 - 3 = 7 left and the magnet 15 - 3 = 12.
    EXPECT_EQ(powerups->GetComponent<vq::Text>()->text, "SHIELD 7s  MAGNET 12s");
    StepSeconds(1.0);  // the line is made again when a whole second goes
    EXPECT_EQ(powerups->GetComponent<vq::Text>()->text, "SHIELD 6s  MAGNET 11s");
    // The critical condition: the first unprotected hit.
    ps->CleanupPowerups();
    auto* handler = Handler();
    ASSERT_NE(handler, nullptr);
    vq::SceneObject* block = vq::SceneObject::Create("Block");
    block->tag = "Obstacle";
    block->AddComponent<vq::BoxCollider>();
    // The hit is delivered by calling the handler directly, so the block needs the tag and a
    // collider but no position on the ship's path.
    handler->OnTriggerEnter(*block->GetComponent<vq::Collider>());
    // Stops in mid-second: 30 - 2.5 = 27.5 is shown as 28, and a frame more or less does not
    // change the text.
    StepSeconds(2.5);
    ASSERT_TRUE(handler->GetIsCriticalCondition());
    auto* critical = vq::SceneObject::Find("CriticalStatusText");
    ASSERT_NE(critical, nullptr);
    EXPECT_EQ(critical->GetComponent<vq::Text>()->text, "CRITICAL! 28s");
    EXPECT_EQ(vq::SceneObject::Find("PowerupStatusText"), nullptr);
}
