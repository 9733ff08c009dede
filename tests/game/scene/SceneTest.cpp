/*
 * Drives the real game scene inside the test process and checks what a player would meet: menu,
 * run, pause, game over, chaser, panels, gamepad and the developer commands. Most tests load the
 * scene, press buttons or feed keys and swipes, step frames, and then read the managers, scene
 * objects, log or state dump; a few build templates or the ship alone. Input takes effect as
 * frames are stepped, so the steps between an action and its check matter. The clock scale, screen
 * size, asset folder and developer switch are global, so tests that change them have to mind what
 * runs next. A restart loads the scene again, after which objects must be looked up anew.
 */
#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/scene/MaintenanceCommands.h"
#include "game/run/CollectibleBehavior.h"
#include "game/run/EnvironmentBuilder.h"
#include "game/run/SimpleEnvironmentSpawner.h"
#include "platform/anim/Animator.h"
#include "platform/core/Format.h"
#include "platform/core/Mathf.h"
#include "platform/core/Screen.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/render/ParticleSystem.h"
#include "platform/storage/AssetFolder.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "game/scene/GameTemplates.h"
#include "game/run/CollectibleBehavior.h"
#include "platform/core/Mathf.h"
#include "platform/ui/Canvas.h"
#include "game/run/ChaseController.h"
#include "game/run/EngineBridge.h"
#include "game/run/PlayerController.h"
#include "platform/render/Camera.h"
#include "platform/render/MeshRenderer.h"
#include "platform/ui/Button.h"
#include "platform/ui/Selectable.h"
#include "game/scene/UIKit.h"

using namespace gametest;

class SceneTest : public SceneWorld {};

TEST_F(SceneTest, TheSceneOpensOnTheMenuWithTrackDecorAndEveryButton) {
    Load();
    StepSeconds(2.0);
    auto gm = GameManager::Instance;
    ASSERT_TRUE(gm);
    EXPECT_TRUE(gm->isInMenu);
    EXPECT_TRUE(gm->mainMenuPanel->activeInHierarchy());
    EXPECT_FALSE(gm->gameUIPanel->activeInHierarchy());
    for (const char* name : {"PlayButton", "ShopButton", "LeaderboardButton", "TasksButton", "SettingsButton",
                             "ShareButton", "DailyRewardButton", "ProfileButton", "QuitButton"}) {
        SCOPED_TRACE(name);
        auto* o = vq::SceneObject::Find(name);
        ASSERT_NE(o, nullptr);
        EXPECT_NE(o->GetComponent<vq::Button>(), nullptr);
    }
    // The menu ship flies on and the track and decor build around it.
    auto* ship = vq::SceneObject::FindWithTag("Player");
    ASSERT_NE(ship, nullptr);
    EXPECT_GT(ship->transform().position().z, 15.0f);
    auto* track = vq::FindObjectOfType<EnvironmentBuilder>();
    ASSERT_NE(track, nullptr);
    // `nextSpawnZ` is where the built road ends, so this asks for more than 200 units of track
    // ahead of the ship.
    EXPECT_GT(track->nextSpawnZ, ship->transform().position().z + 200.0f);
    auto* decor = vq::FindObjectOfType<SimpleEnvironmentSpawner>();
    ASSERT_NE(decor, nullptr);
    EXPECT_GE(decor->GetSpawnedObjects().size(), 5u);
    // No obstacles in the menu.
    auto spawner = gm->GetObstacleSpawner();
    ASSERT_TRUE(spawner);
    // Spawned patterns become children of the spawner, so its child count tells whether there are
    // obstacles.
    EXPECT_EQ(spawner->transform().childCount(), 0);
}

TEST_F(SceneTest, PlayStartsARunThatSpawnsPatternsAndCountsCollectibles) {
    Load();
    StepSeconds(0.5);
    Press("PlayButton");
    Step();
    auto gm = GameManager::Instance;
    EXPECT_FALSE(gm->isInMenu);
    EXPECT_TRUE(gm->gameUIPanel->activeInHierarchy());
    EXPECT_FALSE(gm->mainMenuPanel->activeInHierarchy());
    // The opening pattern is a line of collectibles in the middle lane: flying straight takes them.
    StepSeconds(8.0);
    EXPECT_GE(gm->collectibles, 5);
    // The total is already in the preferences while the run goes on, not only after game over.
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), gm->totalCollectibles);
    // The score is the run's whole seconds: one frame plus 8 seconds gives 8.
    EXPECT_EQ(gm->score, 8);
    // Capturing only starts here, so the line below must come from a pattern spawned in the next
    // three seconds, not from the start of the run.
    vq::LogCapture cap;
    StepSeconds(3.0);
    EXPECT_TRUE(cap.Contains("[PatternDifficulty] Spawning pattern with difficulty: Easy"));
    EXPECT_EQ(PlayerController::Instance->gameObject()->GetComponentInChildren<vq::Animator>()->GetCurrentStateName(0), "Fly");
}

// Follows one chain of panels: pause, resume, game over, restart, and game over again with the way
// back to the menu.
TEST_F(SceneTest, PauseRestartAndMenuThroughThePanels) {
    Load();
    Press("PlayButton");
    StepSeconds(1.0);
    PressKey(vq::KeyCode::Escape);
    auto gm = GameManager::Instance;
    EXPECT_TRUE(gm->isPaused);
    EXPECT_TRUE(gm->pauseUIPanel->activeInHierarchy());
    Press("ResumeButton");
    EXPECT_FALSE(gm->isPaused);
    // Ends the run directly, so the test does not depend on flying into something.
    gm->GameOver();
    Step();
    EXPECT_TRUE(gm->loseUIPanel->activeInHierarchy());
    Press("RestartButton");
    Step(2);
    // The restart loaded a new scene. `gm` was taken from the old one, so the instance is read
    // again from here on.
    ASSERT_TRUE(GameManager::Instance);
    // Restarting goes straight into a run, while the menu button below ends in the menu; both load
    // the scene.
    EXPECT_FALSE(GameManager::Instance->isInMenu);
    EXPECT_TRUE(PlayerController::Instance->enabled());
    GameManager::Instance->GameOver();
    Step();
    Press("GameOverMenuButton");
    Step(2);
    EXPECT_TRUE(GameManager::Instance->isInMenu);
}

// A kind may come in several looks, but the game must play the same whichever is picked. So each
// template is built and its collider compared exactly with the one footprint of its kind.
TEST_F(SceneTest, EveryLookOfAKindSharesItsFootprintAndTag) {
    struct Expect {
        ObjectType type;
        scene::Footprint footprint;
        std::vector<std::string> tags;
        // The least number of templates the kind must have; the low obstacle asks for one only.
        int looks = 2;
    };
    const Expect expects[] = {
        {ObjectType::Obstacle, scene::kLowFootprint, {"Obstacle"}, 1},
        {ObjectType::LargeObstacle, scene::kTallFootprint, {"Obstacle"}},
        {ObjectType::Tunnel, scene::kHurdleFootprint, {"SmallHurdle"}},
    };
    auto templates = scene::SpawnerTemplates();
    for (const Expect& e : expects) {
        int n = 0;
        for (auto& p : templates) {
            // Templates of all kinds share one list, so each pass picks out its own kind and
            // counts it. The count checked after the loop catches a kind with no templates, which
            // would otherwise pass unseen.
            if (p.type != e.type) continue;
            ++n;
            SCOPED_TRACE(p.objectTemplate.name);
            vq::SceneObject* o = vq::Instantiate(p.objectTemplate, {0, 0, 0}, vq::Mathf::Identity());
            auto boxes = o->GetComponents<vq::BoxCollider>();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0]->center(), e.footprint.center);
            EXPECT_EQ(boxes[0]->size(), e.footprint.size);
            EXPECT_FALSE(boxes[0]->isTrigger());
            EXPECT_NE(std::find(e.tags.begin(), e.tags.end(), o->tag), e.tags.end()) << o->tag;
            // Only the root collides: the looks are pure decoration.
            EXPECT_EQ(o->GetComponentsInChildren<vq::Collider>().size(), 1u);
        }
        EXPECT_GE(n, e.looks);
    }
    // Rocks collide as the sphere they are drawn as: tagged for the near-miss check, solid, and
    // the collider's radius is the drawn rock's mean radius (the mesh is a bumpy unit-diameter ball).
    int rocks = 0;
    for (auto& p : templates) {
        if (p.type != ObjectType::Asteroid) continue;
        ++rocks;
        vq::SceneObject* o = vq::Instantiate(p.objectTemplate, {0, 0, 0}, vq::Mathf::Identity());
        EXPECT_EQ(o->tag, "Asteroid");
        auto* sphere = o->GetComponent<vq::SphereCollider>();
        ASSERT_NE(sphere, nullptr);
        EXPECT_FALSE(sphere->isTrigger());
        EXPECT_EQ(o->GetComponentsInChildren<vq::Collider>().size(), 1u);
        vq::Transform* rock = o->transform().Find("Rock");
        ASSERT_NE(rock, nullptr);
        // The collider sits on the root and the drawn rock is a child, so the collider's centre
        // has to repeat the child's offset.
        EXPECT_EQ(sphere->center(), rock->localPosition());
        const vq::Vector3 s = rock->localScale();
        // A ball of diameter 1 has radius 0.5 times its scale. With scales 1.8, 2.0 and 2.2 the
        // mean is 2.0, so the collider's radius must lie within 0.05 of 1.0.
        EXPECT_NEAR(sphere->radius(), 0.5f * (s.x + s.y + s.z) / 3.0f, 0.05f);
    }
    EXPECT_GE(rocks, 1);
    int coins = 0;
    for (auto& p : templates)
        if (p.type == ObjectType::Collectible) {
            ++coins;
            vq::SceneObject* o = vq::Instantiate(p.objectTemplate, {0, 0, 0}, vq::Mathf::Identity());
            EXPECT_EQ(o->tag, "Collectible");
            auto* c = o->GetComponent<vq::SphereCollider>();
            ASSERT_NE(c, nullptr);
            // Collectibles are triggers, unlike the solid obstacles and rocks above: they are
            // taken, not hit.
            EXPECT_TRUE(c->isTrigger());
            auto* b = o->GetComponent<CollectibleBehavior>();
            ASSERT_NE(b, nullptr);
            EXPECT_TRUE(b->glowEffect);
        }
    EXPECT_EQ(coins, 1);
}

TEST_F(SceneTest, ThePatternsUseKnownKindsAndTheOpenerIsHarmless) {
    std::string error;
    auto set = scene::LoadPatternSet(&error);
    ASSERT_TRUE(set) << error;
    ASSERT_FALSE(set->obstaclePatterns.empty());
    // The first pattern in the file is the opener, so its place in the list matters. It may hold
    // nothing but collectibles.
    for (auto& e : set->obstaclePatterns[0].obstacleRelationalData) EXPECT_EQ(e.objectType, ObjectType::Collectible);
    for (auto& p : set->obstaclePatterns)
        for (auto& e : p.obstacleRelationalData) {
            SCOPED_TRACE(p.name);
            EXPECT_GE(e.lane, 0);
            EXPECT_LE(e.lane, 2);
            // `zPosition` counts steps of 4 units, not units: the limit of 10 below is the 40
            // units its comment speaks of. An opener placed 40 ahead then ends at 80 at the
            // latest, where the next pattern begins.
            EXPECT_GE(e.zPosition, 0);
            // Patterns stay within 40 units, so that the opener (40 ahead) and the first periodic
            // pattern (80 ahead) never overlap.
            EXPECT_LE(e.zPosition, 10);
        }
}

// Builds the ship without the scene and hands it colliders directly, so neither a flight nor a
// physics contact is needed to test how it reacts to each tag.
TEST_F(SceneTest, TheShipSlidesUnderHurdlesButNotThroughBlocks) {
    vq::SceneObject* ship = scene::BuildShip();
    auto* pc = ship->GetComponent<PlayerController>();
    auto* handler = ship->GetComponent<PlayerCollisionHandler>();
    EXPECT_EQ(ship->tag, "Player");
    auto* trigger = ship->GetComponent<vq::BoxCollider>();
    ASSERT_NE(trigger, nullptr);
    // The ship's own box is the trigger and the obstacles are solid, so contacts arrive at the
    // ship's handler as trigger events.
    EXPECT_TRUE(trigger->isTrigger());
    ASSERT_NE(ship->GetComponent<vq::Rigidbody>(), nullptr);
    EXPECT_TRUE(ship->GetComponent<vq::Rigidbody>()->isKinematic());
    Step();
    auto* anim = ship->GetComponentInChildren<vq::Animator>();
    ASSERT_NE(anim, nullptr);

    vq::LogCapture cap;
    // A negative y is a swipe down, which starts the slide.
    SwipeBy(0, -200);
    EXPECT_EQ(anim->GetCurrentStateName(0), "Slide");
    auto* hurdle = vq::SceneObject::Create("Hurdle");
    hurdle->tag = "SmallHurdle";
    auto* hc = hurdle->AddComponent<vq::BoxCollider>();
    // The tag decides the outcome: during a slide a `SmallHurdle` is passed without harm.
    handler->OnTriggerEnter(*hc);
    EXPECT_TRUE(cap.Contains("[COLLISION] Is Sliding: True"));
    EXPECT_FALSE(handler->GetIsCriticalCondition());
    auto* block = vq::SceneObject::Create("Block");
    block->tag = "Obstacle";
    // No frame has run since the hurdle, so the ship is still in the same slide; an `Obstacle`
    // hurts it all the same.
    handler->OnTriggerEnter(*block->AddComponent<vq::BoxCollider>());
    EXPECT_TRUE(handler->GetIsCriticalCondition());
    // The dive lasts about 0.8 s.
    StepSeconds(0.85);
    EXPECT_EQ(anim->GetCurrentStateName(0), "Fly");

    pc->SetSprintingAnimation(true);
    Step();
    EXPECT_EQ(anim->GetCurrentStateName(0), "Sprint");
    pc->StartCaughtAnimation();
    Step();
    EXPECT_EQ(anim->GetCurrentStateName(0), "Caught");
}

TEST_F(SceneTest, TheExplosionRunsOnRealTimeAtGameOver) {
    Load();
    Press("PlayButton");
    StepSeconds(0.5);
    GameManager::Instance->GameOver();
    // Found without a step in between: the explosion is made within the call to `GameOver` itself.
    auto* boom = vq::SceneObject::Find("Explosion");
    ASSERT_NE(boom, nullptr);
    auto systems = boom->GetComponentsInChildren<vq::ParticleSystem>();
    ASSERT_EQ(systems.size(), 2u);
    // Particles on scaled time would stand still whenever the time scale is 0.
    for (auto* ps : systems) EXPECT_TRUE(ps->main.useUnscaledTime);
    // The explosion destroys itself, after which `boom` would point at nothing. The reference
    // turns false instead, which makes the end testable.
    vq::Ref<vq::SceneObject> ref(boom);
    StepSeconds(3.1);
    EXPECT_FALSE(ref);
}

TEST_F(SceneTest, TheStateDumpCarriesTheRun) {
    Load();
    Press("PlayButton");
    StepSeconds(2.1);
    auto j = nlohmann::json::parse(scene::RunStateJson());
    for (const char* key : {"isInMenu", "isPaused", "isGameOver", "score", "highScore", "gameTime", "collectibles",
                            "totalCollectibles", "lane", "position", "forwardSpeed", "isJumping",
                            "isCriticalCondition", "hasIFrame", "difficultyIndex", "liveObjects"})
        EXPECT_TRUE(j.contains(key)) << key;
    EXPECT_EQ(j["isInMenu"], false);
    // 2.1 seconds of flight give 2 whole seconds of score.
    EXPECT_EQ(j["score"], 2);
    EXPECT_EQ(j["lane"], 1);
    EXPECT_GT(j["position"]["z"].get<float>(), 15.0f);
    // No frame runs between the dump and this line, so the two counts must be equal.
    EXPECT_EQ(j["liveObjects"].get<std::size_t>(), vq::Engine::Get().liveObjectCount());
}

TEST_F(SceneTest, MaintenanceCommandsWorkFromScriptsAndKeys) {
    Load();
    auto gm = GameManager::Instance;
    auto spawner = gm->GetObstacleSpawner();
    int before = spawner->transform().childCount();
    EXPECT_TRUE(scene::RunMaintenanceCommand("SpawnObstaclePattern"));
    EXPECT_GT(spawner->transform().childCount(), before);
    // A reference to the spawner's own list, not a copy, so it shows the new order after the
    // command.
    auto& list = spawner->GetObstaclePatternSet()->obstaclePatterns;
    EXPECT_TRUE(scene::RunMaintenanceCommand("ArrangeObstaclePatternList"));
    // Neighbours may have equal difficulty; only a step down from one to the next breaks the
    // order.
    for (std::size_t i = 1; i < list.size(); ++i) EXPECT_LE(list[i - 1].difficulty, list[i].difficulty);
    auto* track = vq::FindObjectOfType<EnvironmentBuilder>();
    float next = track->nextSpawnZ;
    PressKey(vq::KeyCode::F7);
    EXPECT_GT(track->nextSpawnZ, next);
    vq::LogCapture cap;
    EXPECT_FALSE(scene::RunMaintenanceCommand("Nope"));
    EXPECT_TRUE(cap.Contains("Unknown maintenance command: Nope"));
    ASSERT_NE(vq::ScriptCommands::Find("command"), nullptr);
    // The plain call above returns false and logs the unknown name. The script verb throws
    // instead, so that a script with a wrong command fails rather than going on.
    EXPECT_THROW((*vq::ScriptCommands::Find("command"))({"Nope"}), vq::ScriptError);
}

// Starts from a file in the wrong order, arranges it by command, and checks that a restart, which
// loads the patterns again, still shows the arranged order.
TEST_F(SceneTest, ArrangedPatternOrderOutlivesAReload) {
    // An asset folder whose pattern file lists the shipped patterns hardest first.
    std::ifstream in(vq::AssetFolder::File("patterns.json"));
    auto file = nlohmann::json::parse(in);
    auto& patterns = file["obstaclePatterns"];
    std::reverse(patterns.begin(), patterns.end());
    std::filesystem::create_directories(dir / "assets");
    // The temporary stream closes at once, so the file is complete before the scene reads it.
    std::ofstream(dir / "assets" / "patterns.json") << file.dump();
    vq::AssetFolder::SetOverride(dir / "assets");
    // Takes the override back however the test ends, also when an `ASSERT` returns early;
    // otherwise later tests would read the reversed patterns.
    struct RestoreAssets {
        ~RestoreAssets() { vq::AssetFolder::SetOverride({}); }
    } restore;

    Load();
    auto set = GameManager::Instance->GetObstacleSpawner()->GetObstaclePatternSet();
    ASSERT_TRUE(set);
    auto sorted = [](const std::vector<ObstaclePattern>& list) {
        for (std::size_t i = 1; i < list.size(); ++i)
            if (list[i - 1].difficulty > list[i].difficulty) return false;
        return true;
    };
    // Without this the test would prove nothing: a list that was sorted from the start would pass
    // everything below.
    ASSERT_FALSE(sorted(set->obstaclePatterns));
    vq::LogCapture cap;
    ASSERT_TRUE(scene::RunMaintenanceCommand("ArrangeObstaclePatternList"));
    EXPECT_TRUE(
        cap.Contains(vq::Format("Obstacle patterns arranged by difficulty (Easy, Medium, Hard): {0} patterns; "
                                "the order is kept until the game quits",
                                set->obstaclePatterns.size())));
    // Names are copied because the restart loads the scene again and the old set need not outlive
    // it.
    std::vector<std::string> arranged;
    for (const auto& p : set->obstaclePatterns) arranged.push_back(p.name);

    GameManager::Instance->RestartGame();
    Step(2);
    auto reloaded = GameManager::Instance->GetObstacleSpawner()->GetObstaclePatternSet();
    ASSERT_TRUE(reloaded);
    std::vector<std::string> after;
    for (const auto& p : reloaded->obstaclePatterns) after.push_back(p.name);
    // Compares the full order, not only the difficulty, so patterns of equal difficulty must keep
    // their places too.
    EXPECT_EQ(after, arranged);
    EXPECT_TRUE(sorted(reloaded->obstaclePatterns));
}

TEST_F(SceneTest, MaintenanceToolsAreOffWithoutDevMode) {
    // F5 in a player's game once handed out free currency: without --dev the keys do nothing and
    // scripts cannot use `command`.
    scene::SetDevTools(false);
    Load();
    auto spawner = GameManager::Instance->GetObstacleSpawner();
    int before = spawner->transform().childCount();
    PressKey(vq::KeyCode::F5);
    PressKey(vq::KeyCode::F7);
    EXPECT_EQ(spawner->transform().childCount(), before);
    EXPECT_EQ(vq::SceneObject::Find("Maintenance"), nullptr);
    // Caught by hand because the message is checked as well: the refusal has to name the `--dev`
    // switch. Reaching the line after the call means nothing was thrown.
    try {
        (*vq::ScriptCommands::Find("command"))({"SpawnObstaclePattern"});
        ADD_FAILURE() << "command accepted without --dev";
    } catch (const vq::ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("--dev"), std::string::npos) << e.what();
    }
}

// Both ways of leaving the window have to act alike: nothing in the menu, a pause during a run,
// and no resuming by itself on return.
TEST_F(SceneTest, LeavingTheWindowPausesARunningRunOnly) {
    struct Case {
        const char* what;
        bool focusEvent;  // else the app goes to the background
    };
    for (Case c : {Case{"focus lost", true}, Case{"sent to the background", false}}) {
        SCOPED_TRACE(c.what);
        Load();
        // The two engine calls have opposite senses: leaving is focus `false` but pause `true`.
        auto notify = [&](bool away) {
            if (c.focusEvent)
                vq::Engine::Get().SendApplicationFocus(!away);
            else
                vq::Engine::Get().SendApplicationPause(away);
            Step();
        };
        notify(true);  // in the menu: nothing to pause
        EXPECT_FALSE(GameManager::Instance->isPaused);
        notify(false);
        Press("PlayButton");
        StepSeconds(0.5);
        notify(true);
        EXPECT_TRUE(GameManager::Instance->isPaused);
        EXPECT_TRUE(vq::SceneObject::Find("PausePanel")->activeSelf());
        EXPECT_EQ(vq::Time::timeScale, 0.0f);
        notify(false);  // coming back waits for the player to resume
        EXPECT_TRUE(GameManager::Instance->isPaused);
        Press("ResumeButton");
        EXPECT_FALSE(GameManager::Instance->isPaused);
        // The time scale is global, so it is set to normal again before the next case loads the
        // scene.
        vq::Time::timeScale = 1.0f;
    }
}

TEST_F(SceneTest, TheChaserComesFromBehindAndNeverCoversTheLanesAhead) {
    Load();
    // The `Drone` object holds the drawn model as its first child. Only that child is switched on
    // and off, so the check has to look at it and not at its parent.
    vq::SceneObject* model = vq::SceneObject::Find("Drone")->transform().GetChild(0)->gameObject();
    EXPECT_FALSE(model->activeSelf()) << "the chaser stands in the menu";
    Press("PlayButton");
    StepSeconds(1.0);
    EXPECT_FALSE(model->activeSelf());
    ChaseController::Instance->StartChase();
    StepSeconds(1.5);  // close now, local z -2
    ASSERT_TRUE(model->activeSelf());
    // Screen points have y growing upwards and z as the distance in front of the camera. A smaller
    // y is therefore lower on the screen, and a z above 0 means not behind the camera.
    vq::Camera* cam = vq::Camera::main();
    vq::Vector3 ship = cam->WorldToScreenPoint(PlayerController::Instance->transform().position());
    vq::Vector3 chaser = cam->WorldToScreenPoint(model->transform().position());
    // A point one lane to the right and 10 units ahead, standing for the road the player has to
    // read.
    vq::Vector3 ahead =
        cam->WorldToScreenPoint(PlayerController::Instance->transform().position() + vq::Vector3(4.0f, 0.0f, 10.0f));
    // On screen, below the ship (nearer the player), and well below the road 10 units ahead.
    EXPECT_GT(chaser.z, 0.0f);
    EXPECT_GE(chaser.y, 0.0f);
    EXPECT_LT(chaser.y, ship.y);
    EXPECT_LT(chaser.y, ahead.y);
}

namespace {
// The screen rectangles (x0, y0, x1, y1) of the meshes under `root`, boxes placed as they are.
std::vector<vq::Vector4> ScreenBoxes(vq::Camera& cam, vq::SceneObject& root) {
    std::vector<vq::Vector4> boxes;
    for (auto* r : root.GetComponentsInChildren<vq::MeshRenderer>(false)) {
        // x and y keep the smallest corner, z and w the largest. Starting them the wrong way round
        // lets the first corner set all four.
        vq::Vector4 box(1e9f, 1e9f, -1e9f, -1e9f);
        const vq::Bounds& b = r->mesh->bounds();
        // The three bits of `c` choose the sides: 5 is binary 101, so +x, -y, +z. Turning each
        // corner with the object before projecting it keeps the rectangle tighter than one made
        // from a world-aligned box.
        for (int c = 0; c < 8; ++c) {
            const vq::Vector3 corner = b.center + vq::Vector3(c & 1 ? 1 : -1, c & 2 ? 1 : -1, c & 4 ? 1 : -1) * b.extents;
            const vq::Vector3 p =
                cam.WorldToScreenPoint(vq::Vector3(r->transform().localToWorldMatrix() * vq::Vector4(corner, 1.0f)));
            box = {std::min(box.x, p.x), std::min(box.y, p.y), std::max(box.z, p.x), std::max(box.w, p.y)};
        }
        boxes.push_back(box);
    }
    return boxes;
}
// Joins the rectangles into one. An empty list gives back the inverted start values, which overlap
// nothing.
vq::Vector4 Around(const std::vector<vq::Vector4>& boxes) {
    vq::Vector4 all(1e9f, 1e9f, -1e9f, -1e9f);
    for (const auto& b : boxes) all = {std::min(all.x, b.x), std::min(all.y, b.y), std::max(all.z, b.z), std::max(all.w, b.w)};
    return all;
}
}  // namespace

// Measures the gap on the screen, in pixels, because that is what the player sees; it changes with
// the window's shape as well as with the distance.
TEST_F(SceneTest, TheCloseChaserStaysInViewBelowTheShipsTail) {
    struct Size {
        int w, h;
    };
    // Tall, very wide and ordinary wide windows. The size is set before the scene loads, so
    // everything is laid out for it from the first frame.
    for (const Size& size : {Size{540, 960}, Size{960, 432}, Size{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        vq::Screen::width = size.w;
        vq::Screen::height = size.h;
        Load();
        Press("PlayButton");
        StepSeconds(1.0);
        ChaseController::Instance->StartChase();
        vq::SceneObject* model = vq::SceneObject::Find("Drone")->transform().GetChild(0)->gameObject();
        vq::SceneObject* ship = vq::SceneObject::Find("ShipModel");
        ASSERT_NE(ship, nullptr);
        vq::Camera* cam = vq::Camera::main();
        // Close, through a whole hover (about 3 s) in the middle lane, then in the left lane once
        // the camera has followed: a clear gap (1.5 % of the screen's height) under every part of
        // the ship above the drone on the screen, the engines and flames included, so that the
        // two read as two things. The barrel roll of the lane change may pass over the drone for
        // its moment.
        float narrowest = 1e9f;
        for (int f = 0; f < 1000; ++f) {
            if (f == 500) vq::Input::FeedDirection(vq::SwipeDirection::Left);
            Step();
            // Skips the first 150 frames, while the drone closes in, and the 150 after the swipe
            // at frame 500, while the ship rolls and the camera follows.
            const bool steady = (f >= 150 && f < 500) || f >= 650;
            if (!steady) continue;
            ASSERT_TRUE(model->activeInHierarchy());
            const vq::Vector4 drone = Around(ScreenBoxes(*cam, *model));
            // Only parts that share some width with the drone count. Their bottom edge less the
            // drone's top edge is the gap: 300 less 280 gives 20 pixels, enough on a screen 960
            // high, where 1.5 % is 14.4. A negative gap means overlap.
            for (const vq::Vector4& part : ScreenBoxes(*cam, *ship))
                if (part.z >= drone.x && part.x <= drone.z) narrowest = std::min(narrowest, part.y - drone.w);
            EXPECT_GT(drone.w, 0.0f) << "the close chaser is off the screen, frame " << f;
            // 3 % of the height, so at least 28.8 pixels on a screen 960 high.
            EXPECT_GT(drone.w - drone.y, 0.03f * static_cast<float>(size.h)) << "too small to be seen, frame " << f;
        }
        EXPECT_GT(narrowest, 0.015f * static_cast<float>(size.h)) << "the chaser comes that near the ship";
        // The left lane lies at x = -4; this shows that the swipe worked and the second half
        // really measured that lane.
        EXPECT_LT(PlayerController::Instance->transform().position().x, -3.9f);  // the left lane
        EXPECT_FALSE(GameManager::Instance->isGameOver);
        vq::SceneManager::LoadSceneNow(0);
    }
}

TEST_F(SceneTest, TheFirstMenuFrameShowsTheWholeTrack) {
    // No frame is stepped after this, so the road found below was built during the load itself.
    ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
    auto* track = vq::FindObjectOfType<EnvironmentBuilder>();
    ASSERT_NE(track, nullptr);
    // Before any frame has run the road already reaches as far as the builder keeps it.
    EXPECT_GE(track->nextSpawnZ, EnvironmentBuilder::buildAheadDistance);
    EXPECT_GT(track->transform().childCount(), 5);
}

TEST_F(SceneTest, PausingHidesAMilestonePopUp) {
    Load();
    Press("PlayButton");
    Step();
    auto gm = GameManager::Instance;
    // Starts the pop-up by hand, which saves flying until a milestone is reached.
    bridge::AnimateScorePopUp(gm->scorePopUpText);
    StepSeconds(0.4);
    // The text must be visible before the pause, or the zero afterwards would say nothing about
    // hiding it.
    ASSERT_GT(gm->scorePopUpText->color.a, 0.0f);
    PressKey(vq::KeyCode::Escape);
    ASSERT_TRUE(gm->isPaused);
    EXPECT_EQ(gm->scorePopUpText->color.a, 0.0f);
    vq::Time::timeScale = 1.0f;
}

TEST_F(SceneTest, AGamepadPlaysTheWholeRoundWithoutTouchingTheScreen) {
    Load();
    auto gm = GameManager::Instance;
    // Press and release each get their own frame, so the game sees the button held for one frame
    // and then let go.
    auto pad = [&](vq::KeyCode k) {
        vq::Input::FeedKey(k, true);
        Step();
        vq::Input::FeedKey(k, false);
        Step();
    };
    vq::Input::FeedDirection(vq::SwipeDirection::Down);  // shows the focus: PLAY
    Step();
    // The first direction only shows the focus and does not move it on, so it rests on PLAY.
    EXPECT_EQ(vq::Selectable::focused(), vq::SceneObject::Find("PlayButton")->GetComponent<vq::Button>());
    EXPECT_EQ(vq::SceneObject::Find("ControlsText")->GetComponent<vq::Text>()->text,
              "Gamepad: stick or d-pad steers, A jumps, Start pauses");
    // A does three jobs in this test: it presses the focused button in the menu, makes the ship
    // jump during the run, and presses RESUME in the pause.
    pad(vq::KeyCode::GamepadA);
    ASSERT_FALSE(gm->isInMenu);
    StepSeconds(0.5);
    vq::Input::FeedDirection(vq::SwipeDirection::Left);
    Step();
    EXPECT_EQ(PlayerController::Instance->GetCurrentLane(), 0);
    pad(vq::KeyCode::GamepadA);
    EXPECT_TRUE(PlayerController::Instance->IsJumping());
    pad(vq::KeyCode::GamepadStart);
    ASSERT_TRUE(gm->isPaused);
    vq::Input::FeedDirection(vq::SwipeDirection::Up);  // the pause card's first button: RESUME
    Step();
    pad(vq::KeyCode::GamepadA);
    EXPECT_FALSE(gm->isPaused);
    vq::Time::timeScale = 1.0f;
}

TEST_F(SceneTest, EscapeClosesAnOpenPanelAndAnOpenedPanelHasItsFirstButtonFocused) {
    struct Case {
        const char* open;
        const char* close;
    };
    const Case cases[] = {{"ShopButton", "ShopCloseButton"},
                          {"SettingsButton", "SettingsCloseButton"},
                          {"DailyRewardButton", "DailyRewardCloseButton"},
                          {"TasksButton", "TasksCloseButton"},
                          {"LeaderboardButton", "LeaderboardCloseButton"}};
    Load();
    // A fresh profile's gift opens its panel by itself after a second; the back key closes it.
    StepSeconds(1.5);
    vq::SceneObject* gift = scene::ui::FindAnyByName("DailyRewardCloseButton");
    ASSERT_TRUE(gift && gift->activeInHierarchy());
    PressKey(vq::KeyCode::Escape);
    StepSeconds(1.0);
    ASSERT_FALSE(gift->activeInHierarchy());
    for (const Case& c : cases) {
        // Each panel is opened twice, once for each back key, so the second pass also shows that a
        // closed panel can be opened again.
        for (vq::KeyCode back : {vq::KeyCode::Escape, vq::KeyCode::GamepadB}) {
            SCOPED_TRACE(std::string(c.open) + (back == vq::KeyCode::Escape ? " Escape" : " B"));
            Press(c.open);
            StepSeconds(1.0);
            vq::SceneObject* close = vq::SceneObject::Find(c.close);
            ASSERT_NE(close, nullptr);
            ASSERT_TRUE(close->activeInHierarchy());
            // The focus is on a button of the panel that opened, not left on the menu behind it.
            vq::Selectable* f = vq::Selectable::focused();
            ASSERT_NE(f, nullptr);
            // The close button's parent is the panel's card. Walking up from the focused button to
            // the root must meet that card; a button of the menu behind never would.
            vq::Transform* card = close->transform().parent();
            bool inside = false;
            for (vq::Transform* t = &f->transform(); t; t = t->parent()) inside = inside || t == card;
            EXPECT_TRUE(inside) << f->gameObject()->name << " under " << f->transform().parent()->gameObject()->name;
            PressKey(back);
            StepSeconds(1.0);
            EXPECT_FALSE(close->activeInHierarchy());
            // The back key closes the panel and nothing more: the game stays in the menu.
            EXPECT_TRUE(GameManager::Instance->isInMenu);
        }
    }
}

TEST_F(SceneTest, OneReturnResumesThePausedRun) {
    Load();
    Press("PlayButton");
    StepSeconds(1.0);
    auto gm = GameManager::Instance;
    PressKey(vq::KeyCode::Escape);
    ASSERT_TRUE(gm->isPaused);
    ASSERT_NE(vq::Selectable::focused(), nullptr);
    // The pause puts the focus on RESUME by itself, which is why a single Return is enough, with
    // no direction key before it.
    EXPECT_EQ(vq::Selectable::focused()->gameObject()->name, "ResumeButton");
    PressKey(vq::KeyCode::Return);
    EXPECT_FALSE(gm->isPaused);
    // The flag alone would not show that the game moves again; the clock has to run at full speed
    // too.
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
}
