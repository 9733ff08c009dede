#pragma once
// A small headless world for the game's behaviour tests: a fresh engine with input and physics, a
// preference store in a temporary folder, a fixed seed, and helpers to step frames and feed swipes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "game/run/GameManager.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/input/InputModule.h"
#include "platform/physics/Physics.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/Prefs.h"

namespace gametest {

inline constexpr double kFrame = 1.0 / 120.0;

class World : public ::testing::Test {
protected:
    void SetUp() override {
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::Random::InitState(12345);
        GameManager::skipMenuOnLoad = false;
        dir = std::filesystem::temp_directory_path() /
              ("vq_game_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        vq::DataFolder::SetOverride(dir);
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
    }
    void TearDown() override {
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::Prefs::ResetForTests();
        vq::DataFolder::SetOverride({});
        GameManager::skipMenuOnLoad = false;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    static void Step(int frames = 1) {
        for (int i = 0; i < frames; ++i) vq::Engine::Get().Frame(kFrame);
    }
    static void StepSeconds(double seconds) { Step(static_cast<int>(seconds * 120.0 + 0.5)); }

    // A touch from `from` to `to`: began in one frame, ended in the next.
    static void Swipe(vq::Vector2 from, vq::Vector2 to) {
        vq::Input::FeedTouch(0, vq::TouchPhase::Began, from);
        Step();
        vq::Input::FeedTouch(0, vq::TouchPhase::Ended, to);
        Step();
    }
    static void SwipeBy(float dx, float dy) { Swipe({270, 480}, {270 + dx, 480 + dy}); }

    static void PressKey(vq::KeyCode k) {
        vq::Input::FeedKey(k, true);
        Step();
        vq::Input::FeedKey(k, false);
        Step();
    }

    // The stored value as a fresh launch would read it from the file.
    int StoredIntOnDisk(const std::string& key, int fallback = -1) {
        vq::Prefs::ResetForTests();
        vq::Prefs::Load(dir / "prefs.json");
        return vq::Prefs::GetInt(key, fallback);
    }

    std::filesystem::path dir;
};

}  // namespace gametest
