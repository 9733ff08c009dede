#include "game/scene/GameScene.h"
#include "game/scene/RunReplays.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>
#include <nlohmann/json.hpp>

#include "game/audio/AudioManager.h"
#include "game/run/CameraFollow.h"
#include "game/combos/ComboSystem.h"
#include "game/run/EnvironmentBuilder.h"
#include "game/run/SimpleEnvironmentSpawner.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/online/ShareWithRewards.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/progression/TutorialManager.h"
#include "platform/audio/AudioSource.h"
#include "game/progression/DailyRewardsManager.h"
#include "game/progression/ShipManager.h"
#include "game/progression/TasksManager.h"
#include "platform/core/Layers.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSettings.h"
#include "platform/script/Script.h"
#include "game/scene/GameAudio.h"
#include "game/scene/ComboUI.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/GameUI.h"
#include "game/scene/MaintenanceCommands.h"
#include "game/scene/ProgressionUI.h"
#include "game/scene/PowerupTemplates.h"
#include "game/scene/Presentation.h"
#include "game/scene/OnlineUI.h"
#include "game/scene/SceneBehaviours.h"
#include "game/scene/SettingsUI.h"
#include "game/scene/PanelKeys.h"
#include "game/scene/RunStatusHud.h"
#include "game/scene/TutorialUI.h"

namespace scene {

namespace {

void BuildSkyAndLight() {
    // Once the sky blender lives it owns the sky: a reload must not throw away the sky the run had
    // reached.
    if (!SkyboxTextureBlender::Instance) vq::RenderSettings::skybox = GameSkies().front();
    vq::RenderSettings::ambientLight = {0.22f, 0.2f, 0.32f, 1.0f};
    vq::RenderSettings::fog = true;
    vq::RenderSettings::fogMode = vq::FogMode::Linear;
    vq::RenderSettings::fogColor = {0.06f, 0.03f, 0.1f, 1.0f};
    vq::RenderSettings::fogStartDistance = 120.0f;
    vq::RenderSettings::fogEndDistance = 330.0f;

    auto* sun = vq::SceneObject::Create("Directional Light");
    sun->transform().SetEulerAngles({48.0f, -30.0f, 0.0f});
    auto* l = sun->AddComponent<vq::Light>(vq::LightType::Directional);
    l->color = {0.95f, 0.9f, 1.0f, 1.0f};
    l->intensity = 1.1f;
    auto* rim = vq::SceneObject::Create("Rim Light");
    rim->transform().SetEulerAngles({20.0f, 150.0f, 0.0f});
    auto* r = rim->AddComponent<vq::Light>(vq::LightType::Directional);
    r->color = {0.4f, 0.6f, 1.0f, 1.0f};
    r->intensity = 0.45f;
}

}  // namespace



}  // namespace scene

void BuildGameScene() {
    using namespace scene;
    BuildSkyAndLight();

    // The run manager comes first so that it starts first and sets the menu or the run up before
    // the camera, the spawner and the ship take their first look at it.
    auto* gmObj = vq::SceneObject::Create("GameManager");
    auto* gm = gmObj->AddComponent<GameManager>();
    gm->scoreMultiplier = 1.0f;
    gm->difficultyIncreaseInterval = 30.0f;
    gm->explosionPrefab = ExplosionTemplate();
    // The synthesised effects are rendered once per process and shared by every reload.
    gm->explosionSound = GameEffect("explosion");
    gm->collectSound = GameEffect("collect");
    BuildGameAudio(gmObj);

    auto* camObj = vq::SceneObject::Create("Main Camera");
    camObj->tag = "MainCamera";
    auto* cam = camObj->AddComponent<vq::Camera>();
    cam->fieldOfView = 62.0f;
    cam->farClipPlane = 420.0f;
    cam->clearFlags = vq::CameraClearFlags::Skybox;
    // The "UI" layer holds the shop's preview ship, drawn by its own camera only.
    cam->cullingMask = vq::Layers::AllMask & ~vq::Layers::Mask(vq::Layers::UI);
    auto* follow = camObj->AddComponent<CameraFollow>();
    follow->lookAtOffset = {0.0f, 0.8f, 12.0f};
    follow->smoothSpeed = 6.0f;

    vq::SceneObject* ship = BuildShip();
    gm->player = ship;
    follow->player = ship;
    // Where the menu puts the camera, so that even a picture taken before the first frame is the menu's.
    camObj->transform().SetPosition(ship->transform().position() + vq::Vector3(0.0f, 8.0f, -15.0f));
    camObj->transform().LookAt(ship->transform().position() + follow->lookAtOffset);
    BuildChaser(ship);

    auto* spawnerObj = vq::SceneObject::Create("ObstacleSpawner");
    auto* spawner = spawnerObj->AddComponent<ObstacleSpawner>();
    spawner->playerTransform = ship;
    spawner->objectParameters = SpawnerTemplates();
    BuildPowerups(spawner);
    std::string error;
    auto patterns = GamePatternSet(&error);
    if (!patterns) vq::Log::Error("The pattern set could not be loaded: " + error);
    spawner->SetObstaclePatternSet(std::move(patterns));

    auto* trackObj = vq::SceneObject::Create("EnvironmentBuilder");
    auto* track = trackObj->AddComponent<EnvironmentBuilder>();
    track->playerTransform = ship;
    track->platformEnvironments = TrackSegments();
    // Start the track a little behind the ship and lay it out to the builder's reach now, so the
    // first frame (the menu's) already shows the whole road rather than one segment per step.
    track->nextSpawnZ = -60.0f;
    while (track->nextSpawnZ < ship->transform().position().z + EnvironmentBuilder::buildAheadDistance) {
        const float before = track->nextSpawnZ;
        track->SpawnPlatforms();
        if (track->nextSpawnZ <= before) break;  // no segment with a length: nothing to lay
    }

    auto* decorObj = vq::SceneObject::Create("DecorSpawner");
    auto* decor = decorObj->AddComponent<SimpleEnvironmentSpawner>();
    decor->environmentPrefabs = DecorTemplates();
    decor->spawnAheadDistance = 160.0f;
    decor->minSpawnInterval = 8.0f;
    decor->maxSpawnInterval = 22.0f;
    // The lanes (x = -4, 0, 4), the ship's wing span and the camera that follows it sideways: no
    // decor inside, so nothing passes in front of the camera or hides the ship and the lanes ahead;
    // and big pieces keep their distance from the camera's path (the run camera 4 above the ship,
    // up to 5 more in a jump; the menu's 8 above it), so none fills the screen as it goes by.
    decor->clearance = {.halfWidth = 6.0f, .cameraHalfWidth = 4.0f, .cameraMinY = 3.5f, .cameraMaxY = 9.5f,
                        .cameraRadii = 3.5f};

    BuildGameUI(gm);
    BuildSettingsUI();
    BuildProgression(gm);
    BuildComboUI(gm);
    BuildTutorialUI();
    BuildPresentation(gm, ship);
    BuildOnlineUI(gm);
    BuildReplayUI(gm);
    scene::BuildPanelKeys();
    scene::BuildRunStatusHud();

    if (DevTools()) vq::SceneObject::Create("Maintenance")->AddComponent<MaintenanceKeys>();
}

void RegisterGameScene() {
    vq::SceneManager::Register(0, "Game", BuildGameScene);
    scene::InstallRunReplays();
    vq::ScriptCommands::RegisterDump("state", [] { return scene::RunStateJson(); });
    scene::RegisterComboScriptCommands();
    scene::RegisterOnlineScriptCommands();
    if (!vq::ScriptCommands::Find("command")) {
        vq::ScriptCommands::Register("command", [](const std::vector<std::string>& args) -> vq::ScriptAction {
            if (!scene::DevTools())
                throw vq::ScriptError("'command' is a developer tool: start velquor with --dev to use it");
            // The one command with an argument: a pickup ahead of the ship.
            if (args.size() == 2 && args[0] == "SpawnPowerup") {
                std::string pickup = args[1];
                auto pickups = scene::PowerupPickupNames();
                auto same = [&](const std::string& n) {
                    return n.size() == pickup.size() &&
                           std::equal(n.begin(), n.end(), pickup.begin(), [](char a, char b) {
                               return std::tolower(static_cast<unsigned char>(a)) ==
                                      std::tolower(static_cast<unsigned char>(b));
                           });
                };
                if (std::none_of(pickups.begin(), pickups.end(), same)) {
                    std::string known;
                    for (auto& n : pickups) known += (known.empty() ? "" : ", ") + n;
                    throw vq::ScriptError("unknown pickup '" + pickup + "' (known: " + known + ")");
                }
                return [pickup](int) {
                    if (!scene::SpawnPowerup(pickup))
                        throw vq::ScriptError("command SpawnPowerup " + pickup + " failed");
                    return true;
                };
            }
            if (args.size() == 1 && args[0] == "SpawnPowerup")
                throw vq::ScriptError("usage: command SpawnPowerup NAME");
            if (args.size() != 1) throw vq::ScriptError("usage: command NAME");
            std::string name = args[0];
            auto names = scene::MaintenanceCommandNames();
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                std::string known;
                for (auto& n : names) known += (known.empty() ? "" : ", ") + n;
                throw vq::ScriptError("unknown command '" + name + "' (known: " + known + ")");
            }
            return [name](int) {
                if (!scene::RunMaintenanceCommand(name)) throw vq::ScriptError("command " + name + " failed");
                return true;
            };
        });
    }
}
