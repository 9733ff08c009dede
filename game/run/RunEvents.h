#pragma once
// The run's facts, announced by whoever knows them first and heard by every feature that reacts:
// the sky, the sound, the tasks, the analytics, the combos. The run manager announces without
// knowing its listeners, and a listener hears without reaching into the run manager.
//
// The channels are the engine's EventChannel (weak listeners, join order); the facts are the game's.
// One set per process: listeners that outlive a scene load (the sky, the tasks, the analytics) join
// once, those rebuilt with the scene join again, and the ones of a destroyed scene are dropped.
#include <string>

#include "platform/core/EventChannel.h"
#include "platform/core/MathTypes.h"

struct RunStarted {};

// The menu is on screen (at start and on every return): a launch may pass midnight, and what is
// dealt by the day (the daily tasks) looks at the date again.
struct MenuShown {};

struct CollectibleTaken {
    vq::Vector3 position;
};

// A hazard met the ship. `shielded`: the shield (or the moments of invulnerability after a hit) took
// it; `fatal`: the run ends with it.
struct PlayerHit {
    bool shielded = false;
    bool fatal = false;
};

// The ship began a move to another lane, at `time` (the game clock, Time::time).
struct LaneChanged {
    float time = 0.0f;
};

// Every difficulty step of the run (the speed and spawn rates rise after it is announced).
struct DifficultyUp {};

struct GameEnded {
    int score = 0;
    int collectibles = 0;
    float survivalTime = 0.0f;
    int highScore = 0;
    int previousHighScore = 0;
};

// A ship bought in the shop; `balance`: the collectibles left after paying.
struct Purchase {
    std::string itemId;
    int price = 0;
    int balance = 0;
};

// A daily reward claimed (`day` counts from 1); `total`: the collectibles held with it.
struct RewardClaimed {
    int day = 0;
    int amount = 0;
    int total = 0;
};

struct RunEvents {
    vq::EventChannel<RunStarted> runStarted;
    vq::EventChannel<MenuShown> menuShown;
    vq::EventChannel<CollectibleTaken> collectibleTaken;
    vq::EventChannel<PlayerHit> playerHit;
    vq::EventChannel<LaneChanged> laneChanged;
    vq::EventChannel<DifficultyUp> difficultyUp;
    vq::EventChannel<GameEnded> gameEnded;
    vq::EventChannel<Purchase> purchase;
    vq::EventChannel<RewardClaimed> rewardClaimed;

    static RunEvents& Get() {
        static RunEvents events;
        return events;
    }
};
