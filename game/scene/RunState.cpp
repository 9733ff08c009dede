/*
 * Gathers the state of the running game into one indented JSON text. Each part is read from its
 * manager or a found object, and one that is absent gives a fixed fallback, so the top-level keys
 * are the same with or without a scene. ReplayStateJson takes this text, removes the online fields
 * and has the rest hashed, which makes key names, their order and the number format part of what a
 * replay must reproduce.
 */
#include "game/scene/RunState.h"

#include <nlohmann/json.hpp>

#include "game/audio/AudioManager.h"
#include "game/combos/ComboSystem.h"
#include "game/progression/DailyRewardsManager.h"
#include "game/run/GameManager.h"
#include "game/run/ObstacleSpawner.h"
#include "game/online/VelquorLeaderboard.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "game/online/ShareWithRewards.h"
#include "game/progression/ShipManager.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/progression/TasksManager.h"
#include "game/progression/TutorialManager.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Engine.h"

namespace scene {

std::string RunStateJson() {
    // An ordered object keeps the keys as inserted, where the library's plain one would sort them.
    // Moving a line here therefore changes the text and its hash.
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    auto gm = GameManager::Instance;
    j["isInMenu"] = gm ? gm->isInMenu : false;
    j["isPaused"] = gm ? gm->isPaused : false;
    j["isGameOver"] = gm ? gm->isGameOver : false;
    j["score"] = gm ? gm->score : 0;
    j["highScore"] = gm ? gm->highScore : 0;
    // The float is widened to double and printed so that it reads back exactly, which lets a
    // difference of one bit reach the hash.
    j["gameTime"] = gm ? gm->GetGameTime() : 0.0f;
    j["collectibles"] = gm ? gm->collectibles : 0;
    j["totalCollectibles"] = gm ? gm->totalCollectibles : 0;
    auto pc = PlayerController::Instance;
    j["lane"] = pc ? pc->GetCurrentLane() : 1;
    vq::Vector3 p = pc ? pc->transform().position() : vq::Vector3(0);
    j["position"] = {{"x", p.x}, {"y", p.y}, {"z", p.z}};
    j["forwardSpeed"] = pc ? pc->forwardSpeed : 0.0f;
    j["isJumping"] = pc ? pc->IsJumping() : false;
    // Looked up on the player, so without a player both collision flags fall back to false.
    PlayerCollisionHandler* handler = pc ? pc->GetComponent<PlayerCollisionHandler>() : nullptr;
    j["isCriticalCondition"] = handler ? handler->GetIsCriticalCondition() : false;
    j["hasIFrame"] = handler ? handler->HasIFrame() : false;
    // Both arms of the conditional must have one type, hence the empty reference, which tests as
    // false below.
    auto spawner = gm ? gm->GetObstacleSpawner() : vq::Ref<ObstacleSpawner>();
    j["difficultyIndex"] = spawner ? spawner->GetCurrentDifficultyIndex() : 0;
    // Counts for the whole engine, so one object more or less in a playback changes the hash even
    // when score and position agree.
    j["liveObjects"] = vq::Engine::Get().liveObjectCount();
    auto audio = AudioManager::Instance;
    auto musicSource = audio ? audio->GetMusicSource() : vq::Ref<vq::AudioSource>();
    // An audio manager with no current music gives an empty name, the same as no manager at all.
    j["music"] = audio && audio->currentMusic() ? audio->currentMusic()->name() : std::string();
    // ReplayStateJson does not remove the sound settings, so a different volume alone makes two
    // states differ.
    j["musicVolume"] = audio ? audio->musicVolume : 0.0f;
    j["sfxVolume"] = audio ? audio->sfxVolume : 0.0f;
    j["muteMusic"] = audio ? audio->muteMusic : false;
    j["muteSFX"] = audio ? audio->muteSFX : false;
    j["musicPitch"] = musicSource ? musicSource->pitch : 1.0f;
    // Progression: ships, the daily reward streak and today's tasks.
    auto ships = ShipManager::Instance();
    j["selectedShip"] = ships ? ships->currentShipIndex : 0;
    // Holds the indices of the unlocked ships: with ships 0 and 2 unlocked it is [0,2]. Created as
    // an array so that no ships gives [] and not null.
    nlohmann::ordered_json owned = nlohmann::ordered_json::array();
    if (ships)
        for (std::size_t i = 0; i < ships->availableShips.size(); ++i)
            if (ships->availableShips[i].isUnlocked) owned.push_back(i);
    j["ownedShips"] = std::move(owned);
    auto* rewards = vq::FindObjectOfType<DailyRewardsManager>(true);
    j["rewardStreak"] = rewards ? rewards->GetCurrentStreak() : 0;
    j["canClaimReward"] = rewards ? rewards->CanClaimToday() : false;
    nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
    if (auto tm = TasksManager::Instance)
        for (const ChallengeData& t : tm->currentData.dailyChallenges)
            tasks.push_back({{"goalType", static_cast<int>(t.goalType)},
                             {"goal", t.goal},
                             {"progress", t.progress},
                             {"completed", t.isCompleted},
                             {"claimed", t.rewardClaimed}});
    j["tasks"] = std::move(tasks);
    auto powerups = SimplePowerupSystem::Instance;
    j["hasShield"] = powerups ? powerups->HasShield() : false;
    j["hasSpeedBoost"] = powerups ? powerups->HasSpeedBoost() : false;
    j["hasMagnet"] = powerups ? powerups->HasMagnet() : false;
    auto combos = ComboSystem::Instance;
    j["comboActive"] = combos ? combos->IsComboActive() : false;
    // The name is asked for even without a combo system, with None standing in for the type.
    j["comboType"] = ComboSystem::ComboTypeName(combos ? combos->GetActiveComboType() : ComboSystem::ComboType::None);
    j["comboCount"] = combos ? combos->GetCurrentCombo() : 0;
    // Falls back to 1, the factor that leaves a score unchanged.
    j["comboMultiplier"] = combos ? combos->GetScoreMultiplier() : 1.0f;
    j["nearMisses"] = combos ? combos->GetNearMissCount() : 0;
    auto* tutorial = vq::FindObjectOfType<TutorialManager>(true);
    // The manager can exist without a panel, so both are tested before the panel is asked. A panel
    // under a hidden parent does not count as showing.
    j["tutorialShowing"] = tutorial && tutorial->tutorialPanel && tutorial->tutorialPanel->activeInHierarchy();
    j["tutorialStep"] = tutorial ? tutorial->currentStep() : 0;
    auto sky = SkyboxTextureBlender::Instance;
    j["skyboxIndex"] = sky ? sky->currentSkyboxIndex : 0;
    auto board = VelquorLeaderboard::Instance;
    // From here to canShare the keys must match the list in ReplayStateJson. A key renamed only
    // here would stay in the hashed text.
    j["username"] = board ? board->username : std::string();
    j["leaderboardRank"] = board ? board->lastRank() : 0;
    j["leaderboardRows"] = board ? board->rowCount() : 0;
    auto* share = vq::FindObjectOfType<ShareWithRewards>(true);
    j["sharesToday"] = share ? share->SharesToday() : 0;
    j["canShare"] = share ? share->CanShare() : false;
    return j.dump(2);
}

}  // namespace scene
