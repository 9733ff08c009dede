#pragma once
// The real game scene, headless: every module the scene needs, the scene registered and loaded.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/game/GameTestSupport.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "platform/tween/Tween.h"
#include "platform/ui/Button.h"
#include "platform/ui/Ui.h"
#include "platform/script/Script.h"
#include "game/scene/GameScene.h"
#include "game/scene/GameTemplates.h"

namespace gametest {

class SceneWorld : public World {
protected:
    void SetUp() override {
        World::SetUp();
        vq::InstallUi();
        vq::Engine::Get().AddModule<vq::TweenModule>();
        vq::ScriptCommands::RegisterBuiltins(120);
        RegisterGameScene();
        scene::ForgetGamePatternSet();
        // The maintenance tools are what the scene tests drive; the game turns them on with --dev.
        scene::SetDevTools(true);
        // The first play of a fresh data folder shows the tutorial over a frozen run; the tests of
        // the run play as a returning player, the tutorial's own tests clear this.
        vq::Prefs::SetInt("HasSeenTutorial", 1);
    }
    void TearDown() override {
        scene::ForgetGamePatternSet();
        scene::SetDevTools(false);
        World::TearDown();
    }
    void Load() {
        ASSERT_TRUE(vq::SceneManager::LoadSceneNow(0));
        Step();
    }
    static void Press(const char* name) {
        vq::SceneObject* o = vq::SceneObject::Find(name);
        ASSERT_NE(o, nullptr) << name;
        auto* b = o->GetComponent<vq::Button>();
        ASSERT_NE(b, nullptr) << name;
        b->Press();
    }
    // A script of qa/ as the README runs it: at the desktop's 120 frames a second.
    static vq::HeadlessOptions QaScript(const char* name) {
        vq::HeadlessOptions o;
        o.fps = 120;
        o.scriptPath = std::string(VQ_GAME_QA_DIR) + "/" + name;
        return o;
    }
    // The scene loaded fresh and the script played from the test's folder, where its dumps land.
    vq::HeadlessResult PlayScript(const vq::HeadlessOptions& o) {
        EXPECT_TRUE(vq::SceneManager::LoadSceneNow(0));
        auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        vq::HeadlessResult r = vq::RunHeadless(o);
        std::filesystem::current_path(previous);
        return r;
    }
    // A dump the script wrote (discarded JSON when it is missing or unreadable).
    static nlohmann::json ReadJson(const std::filesystem::path& p) {
        std::ifstream in(p);
        return nlohmann::json::parse(in, nullptr, false);
    }
    static PlayerCollisionHandler* Handler() {
        return PlayerController::Instance ? PlayerController::Instance->GetComponent<PlayerCollisionHandler>() : nullptr;
    }
};

}  // namespace gametest
