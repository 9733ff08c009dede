/*
 * Predicts the ship's flight frame by frame and searches that prediction for actions that get it
 * past the hazards. ReadShip and ModelOf copy the controller into plain values, and StepModel
 * moves a state by one frame, with Touches finding the collisions. The search goes depth first,
 * picks an action once every few frames and backs up when the ship is hit, until it passes the end
 * distance or spends its node budget. FeedBegin and FeedEnd turn an action into a touch swipe.
 */
#include "game/pilot/Pilot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include "game/run/PlayerController.h"
#include "platform/anim/Animator.h"
#include "platform/core/Mathf.h"
#include "platform/input/Input.h"
#include "platform/physics/Collider.h"

namespace pilot {

const char* ActName(Act a) {
    switch (a) {
        case Act::None: return "none";
        case Act::Left: return "left";
        case Act::Right: return "right";
        case Act::Jump: return "jump";
        case Act::Slide: return "slide";
    }
    return "?";
}

namespace {

// Separating-axis test between the ship's oriented box and an axis-aligned hazard box, grown by
// `margin`. Touching counts as a contact.
bool ObbOverlapsAabb(const vq::Vector3& c, const std::array<vq::Vector3, 3>& axes, const vq::Vector3& half,
                     const vq::Vector3& bmin, const vq::Vector3& bmax, float margin) {
    vq::Vector3 bc = (bmin + bmax) * 0.5f;
    // Growing the half extents on all three axes makes a near miss within the margin count as a
    // contact.
    vq::Vector3 bh = (bmax - bmin) * 0.5f + vq::Vector3(margin);
    vq::Vector3 d = bc - c;
    const std::array<vq::Vector3, 3> world = {vq::Vector3(1, 0, 0), vq::Vector3(0, 1, 0), vq::Vector3(0, 0, 1)};
    auto separated = [&](const vq::Vector3& axis) {
        float len = glm::length(axis);
        // Parallel edges have a cross product near zero, which gives no direction to test; the
        // face axes cover that case.
        if (len < 1e-6f) return false;
        vq::Vector3 n = axis / len;
        // ra and rb are the half widths of the two boxes along n. With 1.0 and 0.5, centres 1.6
        // apart along n leave a gap, and one such axis proves the boxes apart.
        float ra = half.x * std::fabs(glm::dot(axes[0], n)) + half.y * std::fabs(glm::dot(axes[1], n)) +
                   half.z * std::fabs(glm::dot(axes[2], n));
        float rb = bh.x * std::fabs(n.x) + bh.y * std::fabs(n.y) + bh.z * std::fabs(n.z);
        return std::fabs(glm::dot(d, n)) > ra + rb;
    };
    for (auto& a : axes)
        if (separated(a)) return false;
    for (auto& w : world)
        if (separated(w)) return false;
    // The nine edge pairs catch boxes that overlap along all six face axes and still miss each
    // other edge to edge.
    for (auto& a : axes)
        for (auto& w : world)
            if (separated(glm::cross(a, w))) return false;
    return true;
}

}  // namespace

// The pose takes appliedY, the height the ship was last given, not currentY, which is a frame
// ahead. A sliding ship clears a hurdle whatever the boxes say.
bool Touches(const ShipModel& m, const ShipState& s, const Hazard& h, float margin) {
    if (h.hurdle && s.sliding) return false;
    vq::Quaternion q = vq::Mathf::Euler(s.pitch, 0.0f, s.roll);
    vq::Vector3 pos(s.x, s.appliedY, s.z);
    vq::Vector3 c = pos + q * m.boxCenter;
    if (h.sphere) {
        // The closest point of the ship's box to the rock's centre, in the box's own frame.
        vq::Vector3 local = glm::inverse(q) * (h.center - c);
        vq::Vector3 half = m.boxSize * 0.5f;
        vq::Vector3 nearest = glm::clamp(local, -half, half);
        float reach = h.radius + margin;
        vq::Vector3 gap = local - nearest;
        return glm::dot(gap, gap) <= reach * reach;
    }
    std::array<vq::Vector3, 3> axes = {q * vq::Vector3(1, 0, 0), q * vq::Vector3(0, 1, 0), q * vq::Vector3(0, 0, 1)};
    return ObbOverlapsAabb(c, axes, m.boxSize * 0.5f, h.min, h.max, margin);
}

// The margin shrinks the goal here but grows the hazard in Touches, so both err against the ship.
// With radius 1 and margin 0.1, the box must come within 0.9 of both ends.
bool TouchesGoal(const ShipModel& m, const ShipState& s, const Goal& g, float margin) {
    vq::Quaternion q = vq::Mathf::Euler(s.pitch, 0.0f, s.roll);
    vq::Vector3 c = vq::Vector3(s.x, s.appliedY, s.z) + q * m.boxCenter;
    vq::Quaternion inv = glm::inverse(q);
    vq::Vector3 half = m.boxSize * 0.5f;
    // The distance from a box to a point is convex along a segment, so both ends of the bob decide.
    for (const vq::Vector3& centre : {g.low, g.high}) {
        vq::Vector3 local = inv * (centre - c);
        vq::Vector3 nearest = glm::clamp(local, -half, half);
        if (glm::length(local - nearest) > g.radius - margin) return false;
    }
    return true;
}

Hazard HazardOf(vq::SceneObject& obj, vq::Collider& collider) {
    auto b = collider.bounds();
    Hazard h{b.min(), b.max(), obj.CompareTag("SmallHurdle")};
    if (auto* sphere = dynamic_cast<vq::SphereCollider*>(&collider)) {
        vq::Vector3 scale = obj.transform().lossyScale();
        h.sphere = true;
        h.center = obj.transform().TransformPoint(sphere->center());
        // The largest axis scale, sign dropped, sets the radius: 0.5 under a scale of (1, -2, 1)
        // becomes 1.0.
        h.radius = sphere->radius() * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
    }
    return h;
}

// Advances `s` by one frame, or returns false with `s` unchanged if its present pose touches a
// hazard. The pose a step produces is therefore tested by the next call, not by this one.
bool StepModel(const ShipModel& m, ShipState& s, Act act, const std::vector<Hazard>& hazards) {
    // Contacts are judged on the pose left by the previous frame (the physics step runs first).
    for (const Hazard& h : hazards)
        if (h.max.z > s.z - 4.0f && h.min.z < s.z + 4.0f && Touches(m, s, h, m.margin)) return false;

    const float dt = m.dt;
    s.z += m.speed * dt;
    switch (act) {
        case Act::Left:
        case Act::Right: {
            bool right = act == Act::Right;
            // Lanes run from 0 to 2, so a turn past the outer lane leaves the lane as it is.
            if (right && s.lane <= 1) {
                s.lane += 1;
                // A lane change during a roll still moves the lane but starts no second roll, so
                // the target stays one full turn from where the roll began.
                if (!s.rolling) s.rolling = true, s.rollDir = -1, s.rollTarget = s.roll - 360.0f;
            } else if (!right && s.lane > 0) {
                s.lane -= 1;
                if (!s.rolling) s.rolling = true, s.rollDir = 1, s.rollTarget = s.roll + 360.0f;
            }
            // Lane 1 is the centre: with a lane distance of 3, the lanes lie at -3, 0 and 3.
            s.targetX = m.laneDistance * static_cast<float>(s.lane - 1);
            break;
        }
        case Act::Jump:
            // A jump asked for in mid-air is ignored; otherwise startY would become a height above
            // the track.
            if (!s.jumping) s.jumping = true, s.jumpTimer = 0.0f, s.startY = s.appliedY;
            break;
        case Act::Slide: s.slidePending = true; break;
        case Act::None: break;
    }
    // Lane approach, with the height computed in the previous frame.
    float k = vq::Mathf::Clamp(dt * m.laneChangeSpeed, 0.0f, 1.0f);
    // Closes the fraction k of the remaining gap: with k at 0.1, a gap of 3 shrinks to 2.7, then
    // 2.43.
    s.x = s.x + (s.targetX - s.x) * k;
    // Has to come before the jump code changes currentY, or the applied height would lose its
    // one-frame lag.
    s.appliedY = s.currentY;
    // Jump.
    if (s.jumping) {
        s.jumpTimer += dt;
        float t = s.jumpTimer / m.jumpDuration;
        if (t >= 1.0f) {
            // Lands exactly on the starting height. The pitch is left alone here and eases back to
            // zero in the branch below, from the next step on.
            s.jumping = false, s.jumpTimer = 0.0f, s.currentY = s.startY;
        } else {
            s.currentY = s.startY + std::sin(vq::Mathf::PI * t) * m.jumpHeight;
            // The pitch follows the slope of the sine arc: negative on the way up, zero at the top
            // (t = 0.5), positive on the way down, and held within jumpPitchAngle.
            float raw = -5.0f * std::cos(vq::Mathf::PI * t) * m.jumpHeight * vq::Mathf::PI / m.jumpDuration;
            s.pitch = vq::Mathf::Clamp(raw, -m.jumpPitchAngle, m.jumpPitchAngle);
        }
    } else {
        float e = vq::Mathf::Clamp(5.0f * dt, 0.0f, 1.0f);
        if (std::fabs(s.currentY - s.startY) > 0.01f) s.currentY += (s.startY - s.currentY) * e;
        if (std::fabs(s.pitch) > 0.01f) s.pitch += (0.0f - s.pitch) * e;
    }
    // Roll.
    if (s.rolling) {
        s.roll += dt * m.rollSpeed * static_cast<float>(s.rollDir);
        bool reached = s.rollDir > 0 ? s.roll >= s.rollTarget : s.roll <= s.rollTarget;
        // Snapping to the target drops the overshoot of the last step.
        if (reached) s.roll = s.rollTarget, s.rolling = false;
    } else if (std::fabs(s.roll) >= 360.0f) {
        // Runs on the step after a full turn and brings -360 back to 0, so angles don't build up
        // from roll to roll.
        s.roll = std::fmod(s.roll, 360.0f);
        s.rollTarget = s.roll;
    }
    // The animation controller, after the updates: the slide starts at once and lasts its length.
    if (s.sliding) {
        s.slideTime += dt;
        if (s.slideTime >= m.slideLength) s.sliding = false, s.slideTime = 0.0f;
    } else if (s.slidePending) {
        // A slide asked for during another one stays pending and starts on the step after the
        // first has ended.
        s.sliding = true, s.slideTime = 0.0f, s.slidePending = false;
    }
    return true;
}

namespace {

// State of a single search: nodes, chosen and dead build up through the recursion and are not
// reset, so another search needs a new object.
struct Searcher {
    const ShipModel& m;
    const std::vector<Hazard>& hazards;
    const Goal* goal;
    float endZ;
    int decisionFrames;
    long budget;
    long nodes = 0;
    std::vector<std::pair<int, Act>> chosen;
    std::unordered_set<std::string> dead;
    int frame = 0;

    // Rounding lets nearly equal states share a key, which keeps the search small. The distance
    // flown is left out because the frame number fixes it at constant speed.
    std::string Key(const ShipState& s, int f) const {
        char buf[200];
        std::snprintf(buf, sizeof buf, "%d|%d|%.2f|%d|%.3f|%d|%.0f|%.1f|%d|%.3f|%d|%d", f, s.lane, s.x,
                      s.jumping ? 1 : 0, s.jumpTimer, s.rolling ? 1 : 0, s.roll, s.pitch, s.sliding ? 1 : 0,
                      s.slideTime, s.goalFrames, s.taken ? 1 : 0);
        return buf;
    }

    // Actions worth trying from this state, most plausible first.
    std::vector<Act> Options(const ShipState& s) const {
        std::vector<Act> out{Act::None};
        if (s.lane > 0) out.push_back(Act::Left);
        if (s.lane < 2) out.push_back(Act::Right);
        // Toward a goal's lane first: the search would otherwise spend its budget flying straight on.
        if (goal && !s.taken) {
            // The half-unit band stops needless turns: from a target of 0, a goal at x = 2 means
            // Right, one at 0.3 means None.
            Act toward = goal->low.x > s.targetX + 0.5f   ? Act::Right
                         : goal->low.x < s.targetX - 0.5f ? Act::Left
                                                          : Act::None;
            auto it = std::find(out.begin(), out.end(), toward);
            // Moves that action to the front and keeps the order of the rest: None, Left, Right
            // becomes Right, None, Left.
            if (it != out.end()) std::rotate(out.begin(), it, it + 1);
        }
        if (!s.jumping) out.push_back(Act::Jump);
        if (!s.sliding && !s.slidePending) out.push_back(Act::Slide);
        return out;
    }

    // Returns true once a line of actions from `s0` passes endZ, with the goal taken if there is
    // one. `forced` binds this decision only; the deeper calls choose freely.
    bool Run(const ShipState& s0, int f0, std::optional<Act> forced) {
        if (s0.z > endZ) return !goal || s0.taken;
        if (++nodes > budget) return false;
        std::string key = Key(s0, f0);
        if (dead.count(key)) return false;
        std::vector<Act> options = forced ? std::vector<Act>{*forced} : Options(s0);
        for (Act a : options) {
            ShipState s = s0;
            bool alive = true;
            int f = f0;
            // The action acts on the first frame and the rest coast: with 12 decision frames, a
            // choice at frame 0 is followed by the next at frame 12.
            for (int i = 0; i < decisionFrames && alive; ++i, ++f) {
                alive = StepModel(m, s, i == 0 ? a : Act::None, hazards);
                if (alive && goal && !s.taken) {
                    // The frames in reach must be consecutive; a single miss sets the count back
                    // to zero.
                    s.goalFrames = TouchesGoal(m, s, *goal, m.margin) ? s.goalFrames + 1 : 0;
                    s.taken = s.goalFrames >= kGoalFrames;
                }
            }
            if (!alive) continue;
            // None is not recorded, so gaps in the list mean flying on. The entry is removed when
            // its branch fails and stays on success, which leaves the finished plan in `chosen`.
            if (a != Act::None) chosen.emplace_back(f0, a);
            if (Run(s, f, std::nullopt)) return true;
            if (a != Act::None) chosen.pop_back();
            // Leaves before the state is marked dead, since running out of budget doesn't prove
            // that its other options fail.
            if (nodes > budget) return false;
        }
        dead.insert(key);
        return false;
    }
};

std::optional<Plan> RunSearch(const ShipModel& m, const ShipState& start, const std::vector<Hazard>& hazards,
                              const Goal* goal, float endZ, int decisionFrames, std::optional<Act> firstAct,
                              long nodeBudget) {
    Searcher s{m, hazards, goal, endZ, decisionFrames, nodeBudget, 0, {}, {}, 0};
    bool ok = s.Run(start, 0, firstAct);
    // No result means either that no way through was found or that the budget ran out. A plan with
    // no actions is a success: flying straight on is enough.
    if (!ok) return std::nullopt;
    Plan p;
    p.actions = s.chosen;
    p.nodes = s.nodes;
    float distance = endZ - start.z;
    // Frames to cover the distance, rounded up, plus one decision: 12.1 units at 0.2 a frame is
    // 61, and with 12 decision frames 73.
    p.frames = static_cast<int>(std::ceil(distance / (m.speed * m.dt))) + decisionFrames;
    return p;
}

}  // namespace

std::optional<Plan> Search(const ShipModel& m, const ShipState& start, const std::vector<Hazard>& hazards, float endZ,
                           int decisionFrames, std::optional<Act> firstAct, long nodeBudget) {
    return RunSearch(m, start, hazards, nullptr, endZ, decisionFrames, firstAct, nodeBudget);
}

std::optional<Plan> SearchTaking(const ShipModel& m, const ShipState& start, const std::vector<Hazard>& hazards,
                                 const Goal& goal, float endZ, int decisionFrames, std::optional<Act> firstAct,
                                 long nodeBudget) {
    return RunSearch(m, start, hazards, &goal, endZ, decisionFrames, firstAct, nodeBudget);
}

// The caller supplies `sliding`, and slideTime keeps its initial value; ReadLiveShip fills in both
// from the animator.
ShipState ReadShip(PlayerController& pc, bool sliding) {
    ShipState s;
    vq::Vector3 p = pc.transform().position();
    s.x = p.x;
    s.z = p.z;
    s.targetX = pc.GetTargetX();
    s.lane = pc.GetCurrentLane();
    s.jumping = pc.IsJumping();
    s.jumpTimer = pc.GetJumpTimer();
    s.currentY = pc.GetCurrentYPosition();
    s.appliedY = p.y;
    s.startY = pc.GetStartYPosition();
    s.pitch = pc.GetCurrentPitchAngle();
    s.roll = pc.GetCurrentRollAngle();
    s.rolling = pc.IsRolling();
    s.rollTarget = pc.GetTargetRollAngle();
    // The direction is worked out from the target: a roll at -90 heading for -360 gives -1.
    s.rollDir = s.rollTarget < s.roll ? -1 : 1;
    s.sliding = sliding;
    return s;
}

// Fields not set here, such as the frame time, the margin and the ship's box, keep the values
// ShipModel starts with.
ShipModel ModelOf(const PlayerController& pc) {
    ShipModel model;
    model.speed = pc.forwardSpeed;
    model.laneDistance = pc.laneDistance;
    model.laneChangeSpeed = pc.laneChangeSpeed;
    model.jumpHeight = pc.jumpHeight;
    model.jumpDuration = pc.jumpDuration;
    model.jumpPitchAngle = pc.jumpPitchAngle;
    model.rollSpeed = pc.rollSpeed;
    return model;
}

ShipState ReadLiveShip(PlayerController& pc) {
    auto anim = pc.GetAnimator();
    const bool sliding = anim && anim->GetCurrentStateName(0) == "Slide";
    ShipState s = ReadShip(pc, sliding);
    // Lets the model end a slide already under way on time instead of playing it again from the
    // start.
    if (sliding) s.slideTime = anim->GetCurrentAnimatorStateInfo(0).time;
    return s;
}

namespace {
vq::Vector2 SwipeVector(Act act) {
    switch (act) {
        case Act::Left: return {-200, 0};
        case Act::Right: return {200, 0};
        case Act::Jump: return {0, 200};
        case Act::Slide: return {0, -200};
        case Act::None: break;
    }
    return {0, 0};
}
// Both halves of a swipe use this point: Right ends at (470, 480), Jump at (270, 680).
const vq::Vector2 kSwipeStart{270, 480};
}  // namespace

void FeedBegin(Act act) {
    if (act != Act::None) vq::Input::FeedTouch(0, vq::TouchPhase::Began, kSwipeStart);
}

// Needs the same action as the FeedBegin before it: None feeds nothing, so the touch would stay
// down.
void FeedEnd(Act act) {
    if (act != Act::None) vq::Input::FeedTouch(0, vq::TouchPhase::Ended, kSwipeStart + SwipeVector(act));
}

}  // namespace pilot
