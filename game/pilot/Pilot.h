#pragma once
// The automatic pilot: a search over lane, jump and slide decisions against the hazards ahead.
//
// The search runs on a frame-exact model of the ship (the same lane approach, jump arc, roll, pitch
// and slide timing as PlayerController and the ship's animation controller, at the same fixed frame
// step) and tests the ship's oriented trigger box against the hazards' collider boxes at every frame,
// a little more often than the physics step does, so a plan the model accepts is safe in the engine.
// The plans are then flown by the real controller and contact handler, fed by touch swipes.
#include <optional>
#include <string>
#include <vector>

#include "platform/core/MathTypes.h"

namespace vq {
class Collider;
class SceneObject;
}  // namespace vq

class PlayerController;
class PlayerCollisionHandler;

namespace pilot {

enum class Act { None, Left, Right, Jump, Slide };
const char* ActName(Act a);

struct Hazard {
    vq::Vector3 min, max;
    bool hurdle = false;  // passed while sliding
    // A rock: the sphere inside the box above, tested as a sphere (a close pass is a pass).
    bool sphere = false;
    vq::Vector3 center{0};
    float radius = 0.0f;
};
// The hazard a scene object's collider stands for (its box, or its sphere).
Hazard HazardOf(vq::SceneObject& obj, vq::Collider& collider);

struct ShipModel {
    float speed = 25.0f;
    float laneDistance = 4.0f, laneChangeSpeed = 10.0f;
    float jumpHeight = 5.0f, jumpDuration = 1.0f, jumpPitchAngle = 30.0f;
    float rollSpeed = 850.0f;
    float slideLength = 0.8f;
    vq::Vector3 boxCenter{0, 0.6f, 0}, boxSize{1.6f, 0.9f, 2.6f};
    float dt = 1.0f / 120.0f;
    // Extra clearance demanded by the search, in world units.
    float margin = 0.03f;
};

struct ShipState {
    float x = 0, z = 0, targetX = 0;
    int lane = 1;
    bool jumping = false;
    float jumpTimer = 0, startY = 0, currentY = 0, appliedY = 0, pitch = 0;
    bool rolling = false;
    float roll = 0, rollTarget = 0;
    int rollDir = 0;
    bool sliding = false;  // the animation state the contact handler reads
    float slideTime = 0;
    bool slidePending = false;
    // Progress toward a goal (a pickup): consecutive frames touching it, and whether it counts as taken.
    int goalFrames = 0;
    bool taken = false;
};

// A pickup's trigger sphere; its centre bobs anywhere between `low` and `high`.
struct Goal {
    vq::Vector3 low, high;
    float radius = 0.8f;
};
// Frames of contact in a row that make a goal taken: more than one physics step (2.4 frames at
// 120 frames per second), so the engine's contact test cannot fall between them.
inline constexpr int kGoalFrames = 3;

// One frame of the model; returns false when the ship touches a hazard at the start of the frame.
bool StepModel(const ShipModel& m, ShipState& s, Act act, const std::vector<Hazard>& hazards);
bool Touches(const ShipModel& m, const ShipState& s, const Hazard& h, float margin);
// True when the ship's box reaches at least `margin` into the goal's sphere wherever it bobs.
bool TouchesGoal(const ShipModel& m, const ShipState& s, const Goal& g, float margin);

struct Plan {
    // (frame index from the start of the plan, action); frames without an entry do nothing.
    std::vector<std::pair<int, Act>> actions;
    int frames = 0;
    long nodes = 0;
};

// Searches decisions every `decisionFrames` frames until the ship's z passes `endZ`. The first
// decision may be forced (a lead-in lane change). Empty when no way through was found.
std::optional<Plan> Search(const ShipModel& m, const ShipState& start, const std::vector<Hazard>& hazards, float endZ,
                           int decisionFrames = 12, std::optional<Act> firstAct = std::nullopt,
                           long nodeBudget = 400000);
// The same, but the way through must also take `goal` (touch it for kGoalFrames frames in a row).
std::optional<Plan> SearchTaking(const ShipModel& m, const ShipState& start, const std::vector<Hazard>& hazards,
                                 const Goal& goal, float endZ, int decisionFrames = 12,
                                 std::optional<Act> firstAct = std::nullopt, long nodeBudget = 400000);

// The model's state of a live ship (its controller must be enabled, between frames).
ShipState ReadShip(PlayerController& pc, bool sliding);
// The model of a live ship: its controller's speeds and distances.
ShipModel ModelOf(const PlayerController& pc);
// ReadShip with the slide read off the ship's animator (its state and how far into it).
ShipState ReadLiveShip(PlayerController& pc);
// Feeds the touch that makes the controller perform `act` in the frame after the next one (Began
// now, Ended before the following frame): call FeedBegin, run a frame, call FeedEnd, run a frame.
void FeedBegin(Act act);
void FeedEnd(Act act);

}  // namespace pilot
