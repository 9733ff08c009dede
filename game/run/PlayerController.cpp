/*
 * Turns swipes, key presses and the frame clock into the ship's pose. Input only changes state
 * (the lane, the jump timer, the roll target); the three update steps that follow in the same
 * frame advance that state and write it to the transform. Their order matters: the lane step
 * writes the height worked out by the jump step of the frame before, and the roll step comes last
 * because its rotation includes the pitch the jump step has just set.
 */
#include "game/run/PlayerController.h"

#include <cmath>

#include "game/run/DestroyWhenPassed.h"
#include "game/run/EngineBridge.h"
#include "game/run/RunPhase.h"
#include "game/run/RunEvents.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"

void PlayerController::Awake() {
    Instance = this;
    // The track objects it passes are swept after its own update (DestroyWhenPassed.h).
    PassedObjectSweeper::Attach(*this);
}

// The ship starts at height 0 whatever the scene gave it, while its x becomes the first lane
// target, so it does not drift sideways before the first lane change.
void PlayerController::Start() {
    auto& t = transform();
    targetPosition = t.position();
    startYPosition = 0.0f;
    currentYPosition = 0.0f;
    vq::Vector3 p = t.position();
    t.SetPosition({p.x, 0.0f, p.z});
    animator = bridge::FindAnimatorInChildren(gameObject());
}

void PlayerController::Update() {
    auto& t = transform();
    const float dt = vq::Time::deltaTime;
    // Done before the menu check, so the ship flies on behind the menu too.
    t.SetPosition(t.position() + vq::Vector3(0.0f, 0.0f, 1.0f) * forwardSpeed * dt);

    if (auto phase = RunPhase::Current; phase && phase->isInMenu) {
        vq::Vector3 p = t.position();
        t.SetPosition({p.x, 0.0f, p.z});
        // Turns 10 degrees a second for show. UpdateRoll sets an absolute rotation with no yaw, so
        // this turn is gone on the first frame after the menu.
        t.Rotate(vq::Vector3(0.0f, 1.0f, 0.0f), 10.0f * dt, vq::Space::World);
        return;
    }

    HandleTouchInput();
    HandleDirectionPresses();
    UpdateLanePosition();
    UpdateJump();
    UpdateRoll();
}

// Follows the first finger only and judges the swipe when it lifts, from the straight line between
// start and end. From (100, 100) to (140, 130) the length is 50, just enough by default, and the
// angle about 37 degrees: a move right.
void PlayerController::HandleTouchInput() {
    if (vq::Input::touchCount() == 0) return;
    vq::Touch touch = vq::Input::GetTouch(0);
    switch (touch.phase) {
        case vq::TouchPhase::Began:
            startTouchPosition = touch.position;
            isSwiping = true;
            break;
        case vq::TouchPhase::Moved:
        case vq::TouchPhase::Stationary:
            break;
        case vq::TouchPhase::Canceled:
            // Forgets the gesture, so a later Ended without a new Began does nothing.
            isSwiping = false;
            break;
        case vq::TouchPhase::Ended: {
            if (!isSwiping) break;
            vq::Vector2 d = touch.position - startTouchPosition;
            if (std::sqrt(d.x * d.x + d.y * d.y) >= minSwipeDistance) {
                float a = std::atan2(d.y, d.x) * vq::Mathf::Rad2Deg;
                // atan2 answers from -180 to 180; a straight downward swipe's -90 becomes 270 and
                // falls through to the slide.
                if (a < 0.0f) a += 360.0f;
                // The order of the tests settles the shared edges: exactly 45 or 135 is a jump,
                // not a lane change.
                if (a >= 45.0f && a <= 135.0f) {
                    Jump();
                    vq::Log::Info("Swipe Up detected!");
                } else if (a >= 315.0f || a <= 45.0f) {
                    MoveLane(true);
                    vq::Log::Info("Swipe Right detected!");
                } else if (a >= 135.0f && a <= 225.0f) {
                    MoveLane(false);
                    vq::Log::Info("Swipe Left detected!");
                } else {
                    Slide();
                    vq::Log::Info("Swipe Down detected!");
                }
            }
            isSwiping = false;
            break;
        }
    }
}

void PlayerController::HandleDirectionPresses() {
    // A paused run takes no steering: the press would move the ship the moment it resumes.
    if (auto phase = RunPhase::Current; phase && (phase->isPaused || phase->isGameOver)) return;
    if (vq::Input::GetKeyDown(vq::KeyCode::GamepadA)) {
        Jump();
        vq::Log::Info("Swipe Up detected!");
    }
    // Several presses in one frame are all taken, in order: two to the right from lane 0 end in
    // lane 2.
    for (vq::SwipeDirection d : vq::Input::directionPresses()) {
        switch (d) {
            case vq::SwipeDirection::Up:
                Jump();
                vq::Log::Info("Swipe Up detected!");
                break;
            case vq::SwipeDirection::Right:
                MoveLane(true);
                vq::Log::Info("Swipe Right detected!");
                break;
            case vq::SwipeDirection::Left:
                MoveLane(false);
                vq::Log::Info("Swipe Left detected!");
                break;
            case vq::SwipeDirection::Down:
                Slide();
                vq::Log::Info("Swipe Down detected!");
                break;
        }
    }
}

// Lanes are 0 to 2 with 1 in the middle. A change made during a roll still moves the target but
// leaves the running roll as it is.
void PlayerController::MoveLane(bool goingRight) {
    if (goingRight) {
        if (currentLane <= 1) {
            currentLane += 1;
            if (enableBarrelRoll && !isRolling) {
                isRolling = true;
                rollDirection = -1;
                // One full turn from the present angle; at 850 degrees a second it takes about
                // 0.42 seconds.
                targetRollAngle = currentRollAngle - 360.0f;
            }
        }
    } else {
        if (currentLane > 0) {
            currentLane -= 1;
            if (enableBarrelRoll && !isRolling) {
                isRolling = true;
                rollDirection = 1;
                targetRollAngle = currentRollAngle + 360.0f;
            }
        }
    }
    vq::Vector3 p = transform().position();
    // With the default distance, lanes 0, 1 and 2 lie at x = -4, 0 and 4. UpdateLanePosition uses
    // only the x of this target.
    targetPosition = {laneDistance * static_cast<float>(currentLane - 1), p.y, p.z};
    RunEvents::Get().laneChanged.Publish({vq::Time::time});
}

void PlayerController::Slide() { bridge::SetTrigger(animator, "Slide"); }

void PlayerController::UpdateLanePosition() {
    auto& t = transform();
    vq::Vector3 p = t.position();
    // The share of the remaining way covered this frame: at 60 frames a second about 0.17, so the
    // move slows as it nears the lane. The clamp keeps a long frame from overshooting: 0.2 seconds
    // would give 2.
    float k = vq::Mathf::Clamp(vq::Time::deltaTime * laneChangeSpeed, 0.0f, 1.0f);
    t.SetPosition({p.x + (targetPosition.x - p.x) * k, currentYPosition, p.z});
}

void PlayerController::Jump() {
    if (isJumping) return;
    isJumping = true;
    jumpTimer = 0.0f;
    startYPosition = transform().position().y;
}

// The height follows half a sine wave, by default 5 units up at half time. The pitch follows the
// arc's slope with its sign turned: held at -30 while climbing steeply, 0 at the top, +30 coming
// down.
void PlayerController::UpdateJump() {
    const float dt = vq::Time::deltaTime;
    if (isJumping) {
        jumpTimer += dt;
        float t = jumpTimer / jumpDuration;
        if (t >= 1.0f) {
            isJumping = false;
            jumpTimer = 0.0f;
            // Sets the exact height, as the last sine step rarely falls on the end. The pitch is
            // left to ease out below over the next frames.
            currentYPosition = startYPosition;
        } else {
            currentYPosition = startYPosition + std::sin(vq::Mathf::PI * t) * jumpHeight;
            float raw = -5.0f * std::cos(vq::Mathf::PI * t) * jumpHeight * vq::Mathf::PI / jumpDuration;
            currentPitchAngle = vq::Mathf::Clamp(raw, -jumpPitchAngle, jumpPitchAngle);
        }
        return;
    }
    float k = vq::Mathf::Clamp(5.0f * dt, 0.0f, 1.0f);
    if (std::fabs(currentYPosition - startYPosition) > 0.01f)
        currentYPosition += (startYPosition - currentYPosition) * k;
    if (std::fabs(currentPitchAngle) > 0.01f) currentPitchAngle += (0.0f - currentPitchAngle) * k;
}

void PlayerController::UpdateRoll() {
    if (isRolling) {
        currentRollAngle += vq::Time::deltaTime * rollSpeed * static_cast<float>(rollDirection);
        // The test depends on the direction, since a negative roll reaches its target from above.
        bool reached = rollDirection > 0 ? currentRollAngle >= targetRollAngle : currentRollAngle <= targetRollAngle;
        if (reached) {
            currentRollAngle = targetRollAngle;
            isRolling = false;
        }
    } else if (std::fabs(currentRollAngle) >= 360.0f) {
        // Drops whole turns once no roll is running: -360 becomes 0, which looks the same and
        // keeps the angle from growing.
        currentRollAngle = std::fmod(currentRollAngle, 360.0f);
        targetRollAngle = currentRollAngle;
    }
    transform().SetRotation(vq::Mathf::Euler(currentPitchAngle, 0.0f, currentRollAngle));
}

void PlayerController::SetSprintingAnimation(bool isSprinting) { bridge::SetBool(animator, "IsSprinting", isSprinting); }

void PlayerController::StartCaughtAnimation() { bridge::SetTrigger(animator, "Caught"); }
