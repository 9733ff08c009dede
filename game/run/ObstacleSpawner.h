#pragma once
// Places hand-made patterns ahead of the ship: every 100 units travelled it draws a difficulty class
// from the weight table row of the current difficulty step, picks a pattern of that class, mirrors it
// half of the time and creates its objects 80 units ahead.
#include <map>
#include <memory>
#include <vector>

#include "game/run/ObstaclePattern.h"
#include "game/run/ObstaclePatternSet.h"
#include "platform/core/Engine.h"

struct ObjectParameters {
    vq::ObjectTemplate objectTemplate;
    vq::Vector3 offsetPos{0, 0, 0};
    vq::Vector3 offsetRot{0, 0, 0};  // Euler angles, degrees
    ObjectType type = ObjectType::Obstacle;
};

struct DifficultyWeight {
    float EasyWeight = 1.0f;
    float MediumWeight = 0.0f;
    float HardWeight = 0.0f;
};

// The built-in table: all Easy at step 0, mostly Hard from step 19 on.
std::vector<DifficultyWeight> DefaultDifficultyWeights();

class ObstacleSpawner : public vq::Behaviour {
public:
    // "Spawn Settings"
    vq::Ref<vq::SceneObject> playerTransform;
    // "Lane Settings"
    float laneDistance = 4.0f;
    // "Obstacle Settings"
    std::vector<ObjectParameters> objectParameters;

    // "Pattern Settings": the pattern asset (serialised).
    void SetObstaclePatternSet(std::shared_ptr<ObstaclePatternSet> set) { obstaclePatternSet = std::move(set); }
    const std::shared_ptr<ObstaclePatternSet>& GetObstaclePatternSet() const { return obstaclePatternSet; }

    void IncreaseDifficulty() { CurrentDifficultyIndex += 1; }
    int GetCurrentDifficultyIndex() const { return CurrentDifficultyIndex; }
    float GetLastSpawnZ() const { return lastSpawnZ; }

    // Maintenance command "Spawn Obstacle Pattern": the set's first pattern with offset 0.
    void TestSpawnObstaclePattern();
    // Maintenance command "Arrange Obstacle Pattern List": Easy first, then Medium, then Hard.
    void ArrangeObstaclePatternList();

    // The class a random draw r in [0, 1] gives with the current row (exposed for tests).
    PatternDifficulty DifficultyForDraw(float r) const;
    // Places one pattern `offsetZ` ahead of the ship; `mirror` swaps the outer lanes. The periodic
    // spawn and the maintenance command use the random form.
    void SpawnObstaclePattern(const ObstaclePattern& obstaclePattern, float offsetZ);
    void SpawnObstaclePattern(const ObstaclePattern& obstaclePattern, float offsetZ, bool mirror);

    std::map<PatternDifficulty, std::vector<ObstaclePattern>> obstaclePatternsDict;
    std::map<ObjectType, std::vector<ObjectParameters>> objectParametersDict;
    std::vector<DifficultyWeight> difficultyWeights = DefaultDifficultyWeights();

protected:
    void Start() override;
    void FixedUpdate() override;

private:
    void InitDict();
    void SpawnObject(ObjectType type, const vq::Vector3& position);
    PatternDifficulty GetRandomDifficulty() const;
    bool HasPatterns() const;

    std::shared_ptr<ObstaclePatternSet> obstaclePatternSet;
    float lastSpawnZ = 0.0f;
    float nextSpawnDistance = 80.0f;
    float spawnGap = 20.0f;
    int CurrentDifficultyIndex = 0;
    // The maintenance commands may run before the spawner's first frame (it is off in the menu).
    bool dictsBuilt = false;
};
