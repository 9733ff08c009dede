// Renders the game's screens offscreen: the menu, a run (the automatic pilot flying), a shield
// meeting an asteroid among others, and the game-over panel, at a phone's and a desktop's size.
//
//   velquor_game_shots OUTPUT_FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "game/pilot/AutoPilot.h"
#include "game/presentation/CollectibleUIAnimator.h"
#include "game/run/GameManager.h"
#include "game/presentation/LaneHighlighter.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/run/ObstacleSpawner.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/backend/sdl/Desktop.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Physics.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Ui.h"
#include "game/scene/GameScene.h"
#include "game/scene/GameTemplates.h"

namespace {
pilot::AutoPilot autopilot;
void Run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 120); ++i) {
        autopilot.Tick();
        vq::Engine::Get().Frame(1.0 / 120.0);
    }
}
// Flies on until a hazard is between 18 and 40 units ahead (at most `limit` seconds).
void RunUntilHazardAhead(double limit) {
    for (int i = 0; i < static_cast<int>(limit * 120); ++i) {
        autopilot.Tick();
        vq::Engine::Get().Frame(1.0 / 120.0);
        auto gm = GameManager::Instance;
        auto* ship = vq::SceneObject::FindWithTag("Player");
        if (!gm || !ship || !gm->GetObstacleSpawner()) continue;
        float z = ship->transform().position().z;
        for (auto* c : gm->GetObstacleSpawner()->transform().children()) {
            vq::SceneObject* o = c->gameObject();
            if (o->CompareTag("Collectible")) continue;
            float dz = c->position().z - z;
            if (dz > 18.0f && dz < 40.0f) return;
        }
    }
}
bool Shot(const std::filesystem::path& out, const std::string& name) {
    std::string error;
    auto path = (out / name).string();
    if (!vq::RenderScreenshot(path, vq::Screen::width, vq::Screen::height, &error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("wrote %s\n", path.c_str());
    return true;
}
// The presentation effects at a phone's size: the tutorial over a frozen run, the sky between two
// moods, a lane flashing and a coin on its way to the counter.
bool PresentationShots(const std::filesystem::path& out) {
    vq::Engine::Get().Reset();
    vq::Random::InitState(3);
    vq::Screen::width = 540;
    vq::Screen::height = 960;
    vq::InstallInput();
    vq::InstallPhysics();
    vq::InstallUi();
    vq::Engine::Get().AddModule<vq::TweenModule>();
    GameManager::skipMenuOnLoad = false;
    vq::Prefs::DeleteKey("HasSeenTutorial");
    RegisterGameScene();
    vq::SceneManager::LoadSceneNow(0);
    Run(0.45);
    bool ok = Shot(out, "menu-pop-in-540x960.png");  // the buttons popping in one after another
    Run(1.05);
    vq::SceneObject::Find("PlayButton")->GetComponent<vq::Button>()->Press();
    Run(0.2);
    vq::Input::SynthesiseSwipe(vq::SwipeDirection::Left);
    Run(1.0);  // the tick's half second runs in real time while the game stands still
    ok &= Shot(out, "tutorial-step2-540x960.png");
    vq::SceneObject::Find("SkipButton")->GetComponent<vq::Button>()->Press();
    Run(0.5);
    vq::Input::SynthesiseSwipe(vq::SwipeDirection::Right);  // back to the middle lane
    Run(2.5);
    if (auto* lanes = vq::FindObjectOfType<LaneHighlighter>()) lanes->HighlightLane(1, 1.0f);
    Run(0.25);
    ok &= Shot(out, "lanes-flash-540x960.png");
    if (auto anim = CollectibleUIAnimator::Instance) {
        auto* ship = vq::SceneObject::FindWithTag("Player");
        const vq::Vector3 at = ship ? ship->transform().position() + vq::Vector3(-2.0f, 0.5f, 8.0f) : vq::Vector3(0);
        anim->AnimateCollectible(at, 1);
        anim->AnimateCollectible(at + vq::Vector3(4.0f, 0.0f, 4.0f), 1);
    }
    Run(0.4);
    ok &= Shot(out, "coin-flight-540x960.png");
    if (auto sky = SkyboxTextureBlender::Instance) sky->TransitionToNextSkybox();
    Run(1.45);
    ok &= Shot(out, "sky-blend-out-540x960.png");
    Run(1.0);
    ok &= Shot(out, "sky-blend-in-540x960.png");
    Run(1.0);
    ok &= Shot(out, "sky-next-540x960.png");
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velquor_game_shots OUTPUT_FOLDER\n");
        return 2;
    }
    std::filesystem::path out = argv[1];
    std::filesystem::create_directories(out);
    auto data = std::filesystem::temp_directory_path() / "velquor_game_shots";
    std::filesystem::remove_all(data);
    vq::DataFolder::SetOverride(data);
    vq::Prefs::Load(data / "prefs.json");
    vq::Prefs::SetInt("HighScore", 128);
    vq::Prefs::SetInt("TotalCollectibles", 342);
    // The run shots fly as a returning player; the tutorial has its own shot below.
    vq::Prefs::SetInt("HasSeenTutorial", 1);
    vq::Log::SetConsole(false);
    bool ok = true;
    for (auto [w, h, tag] : {std::tuple{540, 960, "540x960"}, std::tuple{1280, 720, "1280x720"}}) {
        vq::Engine::Get().Reset();
        vq::Random::InitState(3);
        vq::Screen::width = w;
        vq::Screen::height = h;
        vq::InstallInput();
        vq::InstallPhysics();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::TweenModule>();
        GameManager::skipMenuOnLoad = false;
        RegisterGameScene();
        vq::SceneManager::LoadSceneNow(0);
        Run(1.5);
        ok &= Shot(out, std::string("menu-") + tag + ".png");
        vq::SceneObject::Find("PlayButton")->GetComponent<vq::Button>()->Press();
        Run(4.0);
        ok &= Shot(out, std::string("run-early-") + tag + ".png");
        RunUntilHazardAhead(20.0);
        ok &= Shot(out, std::string("run-") + tag + ".png");
        Run(3.0);
        RunUntilHazardAhead(20.0);
        ok &= Shot(out, std::string("run-late-") + tag + ".png");
        // A shield meets an asteroid with more beside it: the shockwave throws them aside.
        auto* ship = vq::SceneObject::FindWithTag("Player");
        auto powerups = SimplePowerupSystem::Instance;
        vq::ObjectTemplate asteroid;
        for (auto& p : scene::SpawnerTemplates())
            if (p.objectTemplate.name == "Asteroid") asteroid = p.objectTemplate;
        if (ship && powerups && asteroid && GameManager::Instance->GetObstacleSpawner()) {
            powerups->ActivatePowerup("shield");
            vq::Vector3 at = ship->transform().position();
            at.y = 0.0f;
            vq::Transform* spawner = &GameManager::Instance->GetObstacleSpawner()->transform();
            for (vq::Vector3 d : {vq::Vector3(0, 0, 9), vq::Vector3(-4, 0, 11), vq::Vector3(4, 0, 11),
                                  vq::Vector3(-4, 0, 15), vq::Vector3(4, 0, 15)})
                if (std::fabs(at.x + d.x) <= 4.01f)
                    if (auto* a = vq::Instantiate(asteroid, at + d, vq::Mathf::Identity()))
                        a->transform().SetParent(spawner, true);
            // No pilot here: it would dodge.
            for (int i = 0; i < 240 && powerups->HasShield(); ++i) vq::Engine::Get().Frame(1.0 / 120.0);
            for (int i = 0; i < 3; ++i) vq::Engine::Get().Frame(1.0 / 120.0);
            ok &= Shot(out, std::string("shield-hit-") + tag + ".png");
            // Half a second later the shockwave has grown and pushed.
            for (int i = 0; i < 72; ++i) vq::Engine::Get().Frame(1.0 / 120.0);
            ok &= Shot(out, std::string("shield-push-") + tag + ".png");
            for (int i = 0; i < 60; ++i) vq::Engine::Get().Frame(1.0 / 120.0);
        }
        // A hazard right ahead: the first hit is absorbed and the chaser closes in behind the ship.
        if ((ship = vq::SceneObject::FindWithTag("Player"))) {
            auto* wall = vq::SceneObject::Create("ShotHazard");
            wall->tag = "Obstacle";
            wall->transform().SetPosition(ship->transform().position() + vq::Vector3(0, 0.5f, 4.0f));
            wall->AddComponent<vq::BoxCollider>();
        }
        for (int i = 0; i < 150; ++i) vq::Engine::Get().Frame(1.0 / 120.0);
        ok &= Shot(out, std::string("chaser-") + tag + ".png");
        GameManager::Instance->GameOver();
        Run(0.7);
        ok &= Shot(out, std::string("gameover-") + tag + ".png");
    }
    ok &= PresentationShots(out);
    vq::Engine::Get().Reset();
    vq::ShutdownOffscreenRenderer();
    std::filesystem::remove_all(data);
    return ok ? 0 : 1;
}
