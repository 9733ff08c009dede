/*
 * Assembles the game scene from code and opens it to scripts and maintenance commands.
 * RegisterGameScene hands BuildGameScene to the scene manager as scene 0, then adds a "state" dump
 * and a "command" script command. A build creates the run manager first, then the camera, the ship
 * with its chaser, the spawners and the UI, and passes the same ship pointer to those that track
 * it. The dump reads the live objects through RunStateJson. The script command goes through
 * RunMaintenanceCommand, so its name must be known both there and in MaintenanceCommandNames.
 */
#include "scene/GameScene.h"

#include <nlohmann/json.hpp>

#include "Scripts/CameraFollow.h"
#include "Scripts/EnviormentBuilder.h"
#include "Scripts/Environment/SimpleEnvironmentSpawner.h"
#include "Scripts/GameManager.h"
#include "Scripts/InteractiveObjects/ObstacleSpawner.h"
#include "Scripts/LeaderBoard/LeaderBoard.h"
#include "Scripts/Share/ShareWithRewards.h"
#include "Scripts/PlayerCollisionHandler.h"
#include "Scripts/PlayerController.h"
#include "platform/audio/GameSounds.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Scene.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/RenderSettings.h"
#include "platform/script/Script.h"
#include "scene/GameTemplates.h"
#include "scene/GameUi.h"
#include "scene/OnlineUi.h"
#include "scene/SceneBehaviours.h"

namespace scene {

namespace {

void BuildSkyAndLight() {
    vq::RenderSettings::skybox = vq::CreateProceduralSky({0.01f, 0.01f, 0.05f}, {0.16f, 0.06f, 0.26f},
                                                         {0.02f, 0.0f, 0.04f}, {0.55f, 0.1f, 0.5f},
                                                         {0.05f, 0.35f, 0.6f}, 0.6f, 7.0f);
    vq::RenderSettings::ambientLight = {0.22f, 0.2f, 0.32f, 1.0f};
    vq::RenderSettings::fog = true;
    vq::RenderSettings::fogMode = vq::FogMode::Linear;
    vq::RenderSettings::fogColor = {0.06f, 0.03f, 0.1f, 1.0f};
    // Linear fog thickens evenly between these two distances, so something 225 units away is half
    // fogged. The end lies inside the camera's far plane of 420, so geometry has faded into the
    // fog colour before it is clipped.
    vq::RenderSettings::fogStartDistance = 120.0f;
    vq::RenderSettings::fogEndDistance = 330.0f;

    auto* sun = vq::SceneObject::Create("Directional Light");
    sun->transform().SetEulerAngles({48.0f, -30.0f, 0.0f});
    auto* l = sun->AddComponent<vq::Light>(vq::LightType::Directional);
    l->color = {0.95f, 0.9f, 1.0f, 1.0f};
    l->intensity = 1.1f;
    // The y angles of the two lights, -30 and 150, are 180 degrees apart, so this weaker blue
    // light comes from the opposite heading and reaches sides the main light leaves dark.
    auto* rim = vq::SceneObject::Create("Rim Light");
    rim->transform().SetEulerAngles({20.0f, 150.0f, 0.0f});
    auto* r = rim->AddComponent<vq::Light>(vq::LightType::Directional);
    r->color = {0.4f, 0.6f, 1.0f, 1.0f};
    r->intensity = 0.45f;
}

}  // namespace

// Matches the name exactly, including case. False means that the name is unknown or that the
// object it needs was not found, and a warning is logged in either case. True says that the call
// was made, not what it achieved.
bool RunMaintenanceCommand(const std::string& name) {
    if (name == "SpawnObstaclePattern" || name == "ArrangeObstaclePatternList") {
        auto* spawner = vq::FindObjectOfType<ObstacleSpawner>(true);
        if (!spawner) {
            vq::Log::Warning("Maintenance command " + name + ": no ObstacleSpawner in the scene");
            return false;
        }
        // The outer test lets through two names, so the else can only mean
        // ArrangeObstaclePatternList. A third name added above needs its own branch here.
        if (name == "SpawnObstaclePattern")
            spawner->TestSpawnObstaclePattern();
        else
            spawner->ArrangeObstaclePatternList();
        return true;
    }
    if (name == "SpawnPlatforms") {
        auto* builder = vq::FindObjectOfType<EnviormentBuilder>(true);
        if (!builder) {
            vq::Log::Warning("Maintenance command SpawnPlatforms: no EnviormentBuilder in the scene");
            return false;
        }
        builder->SpawnPlatforms();
        return true;
    }
    vq::Log::Warning("Unknown maintenance command: " + name);
    return false;
}

// The script command checks its argument against this list before it makes an action, so a name
// handled in RunMaintenanceCommand but absent here cannot be reached from a script.
std::vector<std::string> MaintenanceCommandNames() {
    return {"SpawnObstaclePattern", "ArrangeObstaclePatternList", "SpawnPlatforms"};
}

// The ordered JSON type keeps the keys in the order they are assigned. Each value has a fallback,
// so the same keys appear even when the scene's objects are absent: without a player the lane
// reads 1 and the position is the origin.
std::string RunStateJson() {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    auto gm = GameManager::Instance;
    j["isInMenu"] = gm ? gm->isInMenu : false;
    j["isPaused"] = gm ? gm->isPaused : false;
    j["isGameOver"] = gm ? gm->isGameOver : false;
    j["score"] = gm ? gm->score : 0;
    j["highScore"] = gm ? gm->highScore : 0;
    j["gameTime"] = gm ? gm->GetGameTime() : 0.0f;
    j["collectibles"] = gm ? gm->collectibles : 0;
    j["totalCollectibles"] = gm ? gm->totalCollectibles : 0;
    auto pc = PlayerController::Instance;
    j["lane"] = pc ? pc->GetCurrentLane() : 1;
    vq::Vector3 p = pc ? pc->transform().position() : vq::Vector3(0);
    j["position"] = {{"x", p.x}, {"y", p.y}, {"z", p.z}};
    j["forwardSpeed"] = pc ? pc->forwardSpeed : 0.0f;
    j["isJumping"] = pc ? pc->IsJumping() : false;
    // Looked up on the player's own object; without a player the pointer stays null and both flags
    // below read false.
    PlayerCollisionHandler* handler = pc ? pc->GetComponent<PlayerCollisionHandler>() : nullptr;
    j["isCriticalCondition"] = handler ? handler->GetIsCriticalCondition() : false;
    j["hasIFrame"] = handler ? handler->HasIFrame() : false;
    auto spawner = gm ? gm->GetObstacleSpawner() : vq::Ref<ObstacleSpawner>();
    j["difficultyIndex"] = spawner ? spawner->GetCurrentDifficultyIndex() : 0;
    j["liveObjects"] = vq::Engine::Get().liveObjectCount();
    auto board = VelquorLeaderboard::Instance;
    j["username"] = board ? board->username : std::string();
    j["leaderboardRank"] = board ? board->lastRank() : 0;
    j["leaderboardRows"] = board ? board->rowCount() : 0;
    auto* share = vq::FindObjectOfType<ShareWithRewards>(true);
    j["sharesToday"] = share ? share->SharesToday() : 0;
    j["canShare"] = share ? share->CanShare() : false;
    return j.dump(2);
}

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
    gm->explosionSound = vq::SharedGameSounds().Find("explosion");
    gm->collectSound = vq::SharedGameSounds().Find("collect");

    auto* camObj = vq::SceneObject::Create("Main Camera");
    camObj->tag = "MainCamera";
    auto* cam = camObj->AddComponent<vq::Camera>();
    cam->fieldOfView = 62.0f;
    cam->farClipPlane = 420.0f;
    cam->clearFlags = vq::CameraClearFlags::Skybox;
    auto* follow = camObj->AddComponent<CameraFollow>();
    follow->lookAtOffset = {0.0f, 0.8f, 12.0f};
    follow->smoothSpeed = 6.0f;

    // The manager and the camera already exist but had no ship to point at, so their player fields
    // are filled in here. The chaser, the obstacle spawner and the track take the pointer as they
    // are made, so the ship must come before them.
    vq::SceneObject* ship = BuildShip();
    gm->player = ship;
    follow->player = ship;
    BuildChaser(ship);

    auto* spawnerObj = vq::SceneObject::Create("ObstacleSpawner");
    auto* spawner = spawnerObj->AddComponent<ObstacleSpawner>();
    spawner->playerTransform = ship;
    spawner->objectParameters = SpawnerTemplates();
    std::string error;
    auto patterns = LoadPatternSet(&error);
    // A failed load is logged with its reason but does not stop the build: the empty result is
    // still passed on, and the track, decor and UI follow as usual.
    if (!patterns) vq::Log::Error("The pattern set could not be loaded: " + error);
    spawner->SetObstaclePatternSet(std::move(patterns));

    auto* trackObj = vq::SceneObject::Create("EnvironmentBuilder");
    auto* track = trackObj->AddComponent<EnviormentBuilder>();
    track->playerTransform = ship;
    track->platformEnvironments = TrackSegments();
    // Start the track a little behind the ship so the first frame already stands on it.
    track->nextSpawnZ = -60.0f;

    auto* decorObj = vq::SceneObject::Create("DecorSpawner");
    auto* decor = decorObj->AddComponent<SimpleEnvironmentSpawner>();
    decor->environmentPrefabs = DecorTemplates();
    decor->spawnAheadDistance = 160.0f;
    decor->minSpawnInterval = 8.0f;
    decor->maxSpawnInterval = 22.0f;

    BuildGameUi(gm);
    BuildOnlineUi(gm);

    vq::SceneObject::Create("Maintenance")->AddComponent<MaintenanceKeys>();
}

void RegisterGameScene() {
    vq::SceneManager::Register(0, "Game", BuildGameScene);
    vq::ScriptCommands::RegisterDump("state", [] { return scene::RunStateJson(); });
    scene::RegisterOnlineScriptCommands();
    if (!vq::ScriptCommands::Find("command")) {
        // Errors surface at two moments: a wrong argument count or an unknown name throws while
        // the action is being made, and a command that cannot run throws when the action is
        // called. The action holds its own copy of the name because it outlives this function's
        // locals.
        vq::ScriptCommands::Register("command", [](const std::vector<std::string>& args) -> vq::ScriptAction {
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
