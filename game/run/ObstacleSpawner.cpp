/*
 * Fills the track ahead of the player with objects as it moves along z. Start places the set's
 * first pattern, then FixedUpdate measures the distance since the last spawn, draws a difficulty
 * and picks a pattern. SpawnObstaclePattern turns its entries into world positions and SpawnObject
 * creates a random template of the wanted type at each. The lookups hold copies made once by
 * InitDict, so later changes to the set or to objectParameters do not reach them.
 */
#include "game/run/ObstacleSpawner.h"

#include <algorithm>

#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Random.h"

// One row per difficulty step, in the order Easy, Medium, Hard. The weights of a row add up to 1,
// which DifficultyForDraw relies on.
std::vector<DifficultyWeight> DefaultDifficultyWeights() {
    return {
        {1.0f, 0.0f, 0.0f},   {0.95f, 0.05f, 0.0f}, {0.9f, 0.1f, 0.0f},   {0.8f, 0.2f, 0.0f},
        {0.7f, 0.3f, 0.0f},   {0.6f, 0.35f, 0.05f}, {0.5f, 0.4f, 0.1f},   {0.4f, 0.45f, 0.15f},
        {0.3f, 0.5f, 0.2f},   {0.25f, 0.55f, 0.2f}, {0.2f, 0.6f, 0.2f},   {0.15f, 0.6f, 0.25f},
        {0.1f, 0.6f, 0.3f},   {0.1f, 0.55f, 0.35f}, {0.1f, 0.5f, 0.4f},   {0.05f, 0.45f, 0.5f},
        {0.05f, 0.4f, 0.55f}, {0.0f, 0.4f, 0.6f},   {0.0f, 0.3f, 0.7f},   {0.0f, 0.2f, 0.8f},
    };
}

bool ObstacleSpawner::HasPatterns() const { return obstaclePatternSet && !obstaclePatternSet->obstaclePatterns.empty(); }

void ObstacleSpawner::Start() {
    if (!dictsBuilt) InitDict();
    // Without patterns there is nothing to place; indexing the first pattern of an empty set would
    // read past the list.
    if (!HasPatterns()) {
        vq::Log::Warning("ObstacleSpawner: the pattern set is missing or empty; nothing will be spawned");
        return;
    }
    // Nearer than the 80 units of the later spawns. lastSpawnZ is left alone, so the distance to
    // the next pattern is not counted from here.
    SpawnObstaclePattern(obstaclePatternSet->obstaclePatterns[0], 40.0f);
}

// Appends to both lookups, so a second call would double their lists; callers test dictsBuilt
// first.
void ObstacleSpawner::InitDict() {
    dictsBuilt = true;
    for (const auto& p : objectParameters) objectParametersDict[p.type].push_back(p);
    if (obstaclePatternSet)
        for (const auto& p : obstaclePatternSet->obstaclePatterns) obstaclePatternsDict[p.difficulty].push_back(p);
}

void ObstacleSpawner::FixedUpdate() {
    if (!playerTransform || !HasPatterns()) return;
    float z = playerTransform->transform().position().z;
    // The gap is 80 + 20 = 100 units and must be exceeded. From lastSpawnZ 0, z = 100 does nothing
    // and z = 100.5 spawns; the next pattern then comes past 200.5, because the actual position is
    // stored.
    if (!(z - lastSpawnZ > nextSpawnDistance + spawnGap)) return;
    lastSpawnZ = z;
    PatternDifficulty d = GetRandomDifficulty();
    vq::Log::Info(std::string("[PatternDifficulty] Spawning pattern with difficulty: ") + PatternDifficultyName(d));
    const ObstaclePattern* pattern = nullptr;
    auto it = obstaclePatternsDict.find(d);
    if (it != obstaclePatternsDict.end() && !it->second.empty()) {
        // The index stays inside the list only because the upper bound of Range is taken as
        // exclusive.
        pattern = &it->second[static_cast<std::size_t>(vq::Random::Range(0, static_cast<int>(it->second.size())))];
    } else {
        vq::Log::Warning(std::string("No obstacle patterns available for difficulty: ") + PatternDifficultyName(d));
        // Any class may be empty in a set. HasPatterns was tested above, so the first pattern
        // exists, whatever its class.
        pattern = &obstaclePatternSet->obstaclePatterns[0];
    }
    SpawnObstaclePattern(*pattern, 80.0f);
}

PatternDifficulty ObstacleSpawner::DifficultyForDraw(float r) const {
    if (difficultyWeights.empty()) return PatternDifficulty::Easy;
    int last = static_cast<int>(difficultyWeights.size()) - 1;
    // IncreaseDifficulty has no upper limit, so the index is clamped: step 25 with the 20 built-in
    // rows uses row 19.
    const DifficultyWeight& row = difficultyWeights[static_cast<std::size_t>(vq::Mathf::Clamp(CurrentDifficultyIndex, 0, last))];
    // The weights are stacked along the draw. With row 5 (0.6, 0.35, 0.05), r = 0.5 gives Easy,
    // 0.7 Medium and 0.97 Hard. Hard takes the remainder; HardWeight itself is not read.
    if (r < row.EasyWeight) return PatternDifficulty::Easy;
    if (r < row.EasyWeight + row.MediumWeight) return PatternDifficulty::Medium;
    return PatternDifficulty::Hard;
}

PatternDifficulty ObstacleSpawner::GetRandomDifficulty() const { return DifficultyForDraw(vq::Random::value()); }

void ObstacleSpawner::SpawnObstaclePattern(const ObstaclePattern& obstaclePattern, float offsetZ) {
    // One draw for the whole pattern: mirroring entries separately would break the layout.
    bool mirror = vq::Random::value() < 0.5f;
    SpawnObstaclePattern(obstaclePattern, offsetZ, mirror);
}

void ObstacleSpawner::SpawnObstaclePattern(const ObstaclePattern& obstaclePattern, float offsetZ, bool mirror) {
    if (!playerTransform) return;
    // Copy the entries first: a template's construction may not touch the pattern, but the pattern
    // may live in a list that a maintenance command reorders.
    const auto entries = obstaclePattern.obstacleRelationalData;
    for (const auto& e : entries) {
        // Lane 1 is x = 0. With a spacing of 4, lane 0 gives -4, a laneOffset of 0.5 moves it to
        // -2, and mirroring turns that into 2.
        float x = laneDistance * (static_cast<float>(e.lane - 1) + e.laneOffset);
        if (mirror) x = -x;
        // With a spacing of 4, zPosition 2 and an offset of 80 put the object 88 units ahead of
        // the player.
        float z = playerTransform->transform().position().z + laneDistance * static_cast<float>(e.zPosition) + offsetZ;
        SpawnObject(e.objectType, {x, e.height, z});
    }
}

void ObstacleSpawner::SpawnObject(ObjectType type, const vq::Vector3& position) {
    // `find` is used because operator[] would add an empty list for the type. A type without
    // templates is skipped silently.
    auto it = objectParametersDict.find(type);
    if (it == objectParametersDict.end() || it->second.empty()) return;
    const ObjectParameters& p =
        it->second[static_cast<std::size_t>(vq::Random::Range(0, static_cast<int>(it->second.size())))];
    if (!p.objectTemplate) return;
    // The template's own offset is added after mirroring, so it points the same way in both forms.
    vq::SceneObject* copy = vq::Instantiate(p.objectTemplate, position + p.offsetPos, vq::Mathf::Euler(p.offsetRot));
    if (copy) copy->transform().SetParent(&transform(), true);
}

void ObstacleSpawner::TestSpawnObstaclePattern() {
    if (!HasPatterns()) return;
    // SpawnObject needs the lookups, and this command may come before Start. Start then sees
    // dictsBuilt and does not fill them twice.
    if (!dictsBuilt) InitDict();
    SpawnObstaclePattern(obstaclePatternSet->obstaclePatterns[0], 0.0f);
}

void ObstacleSpawner::ArrangeObstaclePatternList() {
    if (!obstaclePatternSet) return;
    // The stable sort keeps the order within a class. It can change which pattern is first, and
    // that one serves as the opening, the fallback and the test pattern.
    std::stable_sort(obstaclePatternSet->obstaclePatterns.begin(), obstaclePatternSet->obstaclePatterns.end(),
                     [](const ObstaclePattern& a, const ObstaclePattern& b) { return a.difficulty < b.difficulty; });
    // The set is the one every scene build shares (see scene::GamePatternSet), so the order stays.
    vq::Log::Info(
        vq::Format("Obstacle patterns arranged by difficulty (Easy, Medium, Hard): {0} patterns; the order "
                   "is kept until the game quits",
                   obstaclePatternSet->obstaclePatterns.size()));
}
