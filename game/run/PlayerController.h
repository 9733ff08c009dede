#pragma once
// Moves the ship: forward along +z at forwardSpeed, three lanes by swipe, a jump arc with a nose
// pitch, a barrel roll on each lane change and the slide trigger. No physics: the pose is written
// every frame and contacts are left to PlayerCollisionHandler.
#include "platform/core/Engine.h"

namespace vq {
class Animator;
}

class PlayerController : public vq::Behaviour {
public:
    // The last controller created.
    static inline vq::Ref<PlayerController> Instance;

    // "Movement Settings"
    float forwardSpeed = 10.0f;
    float defaultSpeed = 10.0f;
    float laneDistance = 4.0f;
    float laneChangeSpeed = 10.0f;
    // "Jump Settings"
    float jumpHeight = 5.0f;
    float jumpDuration = 1.0f;
    float jumpPitchAngle = 30.0f;
    // "Roll Settings"
    float rollSpeed = 850.0f;
    bool enableBarrelRoll = true;
    // "Swipe Settings"
    float minSwipeDistance = 50.0f;

    void Jump();
    void SetSprintingAnimation(bool isSprinting);
    void StartCaughtAnimation();
    int GetCurrentLane() const { return currentLane; }
    bool IsJumping() const { return isJumping; }
    bool IsRolling() const { return isRolling; }

    // Read-only views for diagnostics and the automatic pilot.
    float GetCurrentYPosition() const { return currentYPosition; }
    float GetCurrentPitchAngle() const { return currentPitchAngle; }
    float GetCurrentRollAngle() const { return currentRollAngle; }
    float GetTargetX() const { return targetPosition.x; }
    float GetJumpTimer() const { return jumpTimer; }
    float GetStartYPosition() const { return startYPosition; }
    float GetTargetRollAngle() const { return targetRollAngle; }
    vq::Ref<vq::Animator> GetAnimator() const { return animator; }

    // The swipe actions, as a recognised swipe triggers them (the pilot and the desktop debug keys
    // drive the ship through these exactly as a finger would).
    void SwipeRight() { MoveLane(true); }
    void SwipeLeft() { MoveLane(false); }
    void SwipeDown() { Slide(); }

protected:
    void Awake() override;
    void Start() override;
    void Update() override;

private:
    void HandleTouchInput();
    // Arrow keys and gamepads: each press acts at once, as the swipe it stands for.
    void HandleDirectionPresses();
    void MoveLane(bool goingRight);
    void Slide();
    void UpdateLanePosition();
    void UpdateJump();
    void UpdateRoll();

    int currentLane = 1;
    vq::Vector3 targetPosition{0, 0, 0};
    vq::Vector2 startTouchPosition{0, 0};
    bool isSwiping = false;
    bool isJumping = false;
    float jumpTimer = 0.0f;
    float startYPosition = 0.0f;
    float currentYPosition = 0.0f;
    float currentPitchAngle = 0.0f;
    bool isRolling = false;
    float targetRollAngle = 0.0f;
    float currentRollAngle = 0.0f;
    int rollDirection = 0;
    vq::Ref<vq::Animator> animator;
};
