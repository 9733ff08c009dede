/*
 * Slides the chaser along its local z between a hidden and a close distance, one second per move.
 */
#include "game/run/ChaseController.h"

#include "game/run/EngineBridge.h"
#include "platform/core/Mathf.h"
#include "platform/core/Time.h"

void ChaseController::Awake() { Instance = this; }

void ChaseController::Start() {
    vq::Vector3 p = transform().localPosition();
    transform().SetLocalPosition({p.x, p.y, offScreenDistance});
    animator = bridge::GetAnimator(gameObject());
}

void ChaseController::StartChase() {
    // The earlier move is stopped first, or two routines would write the position in the same
    // frames.
    StopRoutine(approach);
    approach = StartRoutine(ChaseTo(zChaseLocation));
}

void ChaseController::StopChase() {
    StopRoutine(approach);
    approach = StartRoutine(ChaseTo(offScreenDistance));
}

void ChaseController::StartSpanking() { bridge::SetTrigger(animator, "Spanking"); }

vq::Routine ChaseController::ChaseTo(float targetZ) {
    const float duration = 1.0f;
    // Starting from the present place lets a move reverse halfway without a jump.
    vq::Vector3 start = transform().localPosition();
    vq::Vector3 end{start.x, start.y, targetZ};
    float elapsed = 0.0f;
    while (elapsed < duration) {
        transform().SetLocalPosition(start + (end - start) * vq::Mathf::Clamp(elapsed / duration, 0.0f, 1.0f));
        elapsed += vq::Time::deltaTime;
        co_await vq::NextFrame{};
    }
    // The loop ends before placing the chaser at its full distance, so the exact end is set here.
    transform().SetLocalPosition(end);
}
