// Rigid bodies: forces in their modes, gravity, drag, torque, contact response, write-back and
// the colliders that make up a body.
#include "PhysicsFixture.h"

#include <cmath>
#include <functional>

#include "platform/core/Log.h"

using namespace vq;

namespace {

// Runs `push` in every FixedUpdate (continuous forces are added each step).
struct Pusher : Behaviour {
    // May stay empty, in which case a step adds nothing. When it is set, the object must also
    // carry a Rigidbody, because the result of GetComponent is dereferenced unchecked.
    std::function<void(Rigidbody&)> push;
    void FixedUpdate() override {
        if (push) push(*GetComponent<Rigidbody>());
    }
};

class RigidbodyTest : public vqtest::PhysicsTest {
protected:
    // A dynamic ball of radius 0.5 (inertia 0.4 m r²) with gravity off unless asked.
    Rigidbody* Ball(Vector3 at, float mass = 1.0f, bool gravity = false) {
        auto* o = Make("Ball", at);
        o->AddComponent<SphereCollider>(0.5f);
        auto* rb = o->AddComponent<Rigidbody>();
        rb->SetMass(mass);
        rb->SetUseGravity(gravity);
        return rb;
    }
    // 50 steps of 0.02 s. This count and the dt in Travel are written out by hand, while Step
    // takes its length from Time::fixedDeltaTime, so the three have to agree.
    static constexpr int kStepsPerSecond = 50;
    // Semi-implicit Euler from rest under constant acceleration a, after n steps of dt:
    // x = a dt² n (n + 1) / 2.
    static float Travel(float a, int n = kStepsPerSecond) {
        // With a = 5 and n = 50 this gives 5 × 0.0004 × 2550 / 2 = 2.55, slightly more than the
        // 2.5 of a t² / 2, because each step moves the body with the speed it has just gained.
        const float dt = 0.02f;
        return a * dt * dt * static_cast<float>(n * (n + 1)) / 2.0f;
    }
};

TEST_F(RigidbodyTest, ForcePushesABodyByTheExpectedAmountInOneSecond) {
    auto* rb = Ball(Vector3(0), 2.0f);
    rb->gameObject()->AddComponent<Pusher>()->push = [](Rigidbody& r) { r.AddForce(Vector3(10, 0, 0)); };
    Step(kStepsPerSecond);
    const Vector3 p = rb->transform().position();
    EXPECT_NEAR(p.x, Travel(5.0f), 1e-3f);  // a = F / m = 5: 2.55 units
    EXPECT_NEAR(p.y, 0.0f, 1e-5f);
    EXPECT_NEAR(rb->velocity().x, 5.0f, 1e-3f);
}

TEST_F(RigidbodyTest, ForceModesTable) {
    struct Case {
        const char* name;
        ForceMode mode;
        Vector3 amount;
        float mass;
        float speedAfterOneStep;
    };
    // One step gives 100 / 2 × 0.02 = 1 for a force, 100 × 0.02 = 2 for an acceleration, 4 / 2 = 2
    // for an impulse and 4 for a velocity change. The first two scale with the step length, the
    // last two do not.
    const Case cases[] = {
        {"force", ForceMode::Force, Vector3(0, 0, 100), 2.0f, 100.0f / 2.0f * 0.02f},
        {"acceleration ignores mass", ForceMode::Acceleration, Vector3(0, 0, 100), 2.0f, 100.0f * 0.02f},
        {"impulse", ForceMode::Impulse, Vector3(0, 0, 4), 2.0f, 2.0f},
        {"velocity change ignores mass", ForceMode::VelocityChange, Vector3(0, 0, 4), 2.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* rb = Ball(Vector3(0), c.mass);
        rb->AddForce(c.amount, c.mode);  // added between steps: applied in the next one
        EXPECT_EQ(rb->velocity(), Vector3(0));
        Step();
        EXPECT_NEAR(rb->velocity().z, c.speedAfterOneStep, 1e-4f);
        Step(kStepsPerSecond - 1);  // no more pushes: a one-off only
        EXPECT_NEAR(rb->velocity().z, c.speedAfterOneStep, 1e-4f);
        // The speed is in place before the first move, so all 50 steps run at full speed and the
        // distance is speed × 1 s.
        EXPECT_NEAR(rb->transform().position().z, c.speedAfterOneStep * 1.0f, 1e-3f);
        // The next case puts its ball at the same spot, so this one has to be gone by then.
        DestroyImmediate(rb->gameObject());
    }
}

TEST_F(RigidbodyTest, GravityDragAndKinematic) {
    // The four balls stand 10 units apart so that they cannot touch and disturb each other.
    auto* falling = Ball(Vector3(0, 0, 0), 1.0f, true);
    auto* floating = Ball(Vector3(10, 0, 0), 1.0f, false);
    auto* dragged = Ball(Vector3(20, 0, 0));
    dragged->SetDrag(1.0f);
    dragged->AddForce(Vector3(10, 0, 0), ForceMode::VelocityChange);
    auto* kin = Ball(Vector3(30, 0, 0), 1.0f, true);
    kin->SetIsKinematic(true);
    kin->AddForce(Vector3(0, 100, 0), ForceMode::Impulse);
    Step(kStepsPerSecond);
    EXPECT_NEAR(falling->transform().position().y, -Travel(9.81f), 1e-3f);
    // Compared exactly: without gravity or a push the body must not drift at all.
    EXPECT_EQ(floating->transform().position(), Vector3(10, 0, 0));
    // Each step divides the speed by 1 + drag × dt.
    EXPECT_NEAR(dragged->velocity().x, 10.0f / std::pow(1.02f, 50.0f), 1e-3f);
    // Neither gravity nor the impulse moves a kinematic body.
    EXPECT_EQ(kin->transform().position(), Vector3(30, 0, 0));
    // A kinematic body goes where its transform is put.
    kin->transform().SetPosition(Vector3(30, 5, 0));
    Step();
    EXPECT_EQ(kin->transform().position(), Vector3(30, 5, 0));
    // The query checks that the collider has followed, not just the transform.
    EXPECT_EQ(Physics::OverlapSphere(Vector3(30, 5, 0), 0.1f).size(), 1u);
}

TEST_F(RigidbodyTest, TorqueSpinsABody) {
    auto* rb = Ball(Vector3(0));
    // Angular drag would eat into the 10 rad/s expected below.
    rb->SetAngularDrag(0.0f);
    rb->gameObject()->AddComponent<Pusher>()->push = [](Rigidbody& r) { r.AddTorque(Vector3(0, 1, 0)); };
    Step(kStepsPerSecond);
    // I = 0.4 × 1 × 0.5² = 0.1: one second of unit torque gives 10 rad/s.
    EXPECT_NEAR(rb->angularVelocity().y, 10.0f, 1e-3f);
    EXPECT_NEAR(rb->angularVelocity().x, 0.0f, 1e-5f);
    // The body turns about 10 × 0.0004 × 2550 / 2 = 5.1 rad, or 292 degrees. Only a clear turn is
    // asked for, and fabs accepts the angle with either sign.
    EXPECT_GT(std::fabs(rb->transform().eulerAngles().y), 1.0f);  // turned, written back
}

TEST_F(RigidbodyTest, ExplosionForceFallsOffWithDistance) {
    auto* near = Ball(Vector3(5, 0, 0));
    auto* outside = Ball(Vector3(0, 0, 12));
    for (auto* rb : {near, outside}) rb->AddExplosionForce(500.0f, Vector3(0), 10.0f);
    Step();
    // 5 units from the centre of a radius-10 blast: half of 500, away from the centre.
    EXPECT_NEAR(near->velocity().x, 250.0f * 0.02f, 1e-3f);
    EXPECT_EQ(outside->velocity(), Vector3(0));
}

TEST_F(RigidbodyTest, BodyComesToRestOnAStaticFloorAndEntersTriggers) {
    auto* floor = Make("Floor", Vector3(0, 0, 0));
    floor->AddComponent<BoxCollider>(Vector3(0), Vector3(10, 1, 10));  // top at y = 0.5
    std::vector<std::string> j;
    auto* gate = Make("Gate", Vector3(0, 2, 0));
    gate->AddComponent<BoxCollider>(Vector3(0), Vector3(2, 0.2f, 2))->SetIsTrigger(true);
    gate->AddComponent<vqtest::Contacts>(&j);
    auto* rb = Ball(Vector3(0, 4, 0), 1.0f, true);
    rb->gameObject()->AddComponent<vqtest::Contacts>(&j);
    // Two seconds are plenty: falling 3 units takes about 0.8 s, and the rest lets the ball
    // settle.
    Step(2 * kStepsPerSecond);
    // Floor top 0.5 plus radius 0.5; the tolerance leaves room for a small overlap or gap at the
    // contact.
    EXPECT_NEAR(rb->transform().position().y, 1.0f, 0.05f);
    EXPECT_NEAR(rb->transform().position().x, 0.0f, 1e-3f);
    // The ball falls right through the gate, a trigger between y = 1.9 and 2.1, and comes to rest
    // below it. Each side is told once, the gate first.
    EXPECT_EQ(j, (std::vector<std::string>{"Gate <- Ball", "Ball <- Gate"}));
}

TEST_F(RigidbodyTest, CollidersOfTheObjectMakeUpTheBody) {
    auto* o = Make("Dumbbell", Vector3(0));
    auto* left = o->AddComponent<BoxCollider>(Vector3(-1, 0, 0), Vector3(1));
    auto* right = o->AddComponent<SphereCollider>(0.5f, Vector3(1, 0, 0));
    auto* sensor = o->AddComponent<SphereCollider>(0.2f, Vector3(0, 3, 0));
    sensor->SetIsTrigger(true);
    EXPECT_EQ(left->attachedRigidbody(), nullptr);

    auto* rb = o->AddComponent<Rigidbody>();  // added after its colliders
    rb->SetUseGravity(false);
    EXPECT_EQ(left->attachedRigidbody(), rb);
    EXPECT_EQ(right->attachedRigidbody(), rb);
    EXPECT_EQ(sensor->attachedRigidbody(), nullptr);  // triggers stay on their own
    // The probes sit just inside the outer ends of the shapes, which reach to 1.5 on either side,
    // so each finds one collider and no other.
    EXPECT_EQ(Physics::OverlapSphere(Vector3(1.4f, 0, 0), 0.05f), (std::vector<Collider*>{right}));
    EXPECT_EQ(Physics::OverlapSphere(Vector3(-1.4f, 0, 0), 0.05f), (std::vector<Collider*>{left}));
    auto* below = o->AddComponent<BoxCollider>(Vector3(0, -2, 0), Vector3(1));  // added after the body
    EXPECT_EQ(below->attachedRigidbody(), rb);

    rb->AddForce(Vector3(0, 0, 1), ForceMode::VelocityChange);
    Step(kStepsPerSecond);
    EXPECT_NEAR(o->transform().position().z, 1.0f, 1e-3f);
    // One second at speed 1 moves the body to z = 1. The probes keep their x and y, so the
    // colliders must have moved along without turning.
    EXPECT_EQ(Physics::OverlapSphere(Vector3(1.4f, 0, 1), 0.05f), (std::vector<Collider*>{right}));
    EXPECT_EQ(Physics::OverlapSphere(Vector3(0, -2.4f, 1), 0.05f), (std::vector<Collider*>{below}));

    rb->SetEnabled(false);  // the colliders become plain static ones where the body left them
    EXPECT_EQ(left->attachedRigidbody(), nullptr);
    EXPECT_EQ(Physics::OverlapSphere(Vector3(-1.4f, 0, 1), 0.05f), (std::vector<Collider*>{left}));
    // A body still moving at speed 1 would get 5 × 0.02 = 0.1 further, far outside the tolerance.
    Step(5);
    EXPECT_NEAR(o->transform().position().z, 1.0f, 1e-3f);
    EXPECT_EQ(module->bodyCount(), 0u);
}

TEST_F(RigidbodyTest, InvalidSettingsAreRefusedWithAnError) {
    auto* rb = Ball(Vector3(0), 3.0f);
    LogCapture cap;
    rb->SetMass(0.0f);
    rb->SetMass(-1.0f);
    rb->SetDrag(-0.5f);
    rb->AddForce(Vector3(NAN, 0, 0));
    // A refused value leaves the old one in place: the mass stays at the 3 given to Ball.
    EXPECT_EQ(rb->mass(), 3.0f);
    EXPECT_EQ(rb->drag(), 0.0f);
    EXPECT_TRUE(cap.Contains("Rigidbody.mass: refused 0 (must be positive and finite)"));
    EXPECT_TRUE(cap.Contains("Rigidbody.AddForce: refused a non-finite force"));
    // One entry for each of the four refused calls, although only two texts are compared.
    EXPECT_EQ(cap.entries().size(), 4u);
    Step();
    // Had the NaN force been taken in, it would have spread to the position in this step.
    EXPECT_EQ(rb->transform().position(), Vector3(0));
}

}  // namespace

TEST_F(RigidbodyTest, AddingOrRemovingABodyWhileTouchingATriggerDoesNotEnterAgain) {
    std::vector<std::string> j;
    auto* gate = Make("Gate", Vector3(0, 0, 0));
    gate->AddComponent<BoxCollider>(Vector3(0), Vector3(2, 2, 2))->SetIsTrigger(true);
    gate->AddComponent<vqtest::Contacts>(&j);
    auto* rock = Make("Rock", Vector3(0.5f, 0, 0));
    rock->AddComponent<SphereCollider>(0.5f);
    Step();
    ASSERT_EQ(j, (std::vector<std::string>{"Gate <- Rock"}));
    auto* rb = rock->AddComponent<Rigidbody>();
    // Kinematic, so that gravity does not pull the rock out of the gate during the steps that
    // follow.
    rb->SetIsKinematic(true);
    Step(3);
    // Removes just the component; the rock and its collider stay inside the gate, so the contact
    // goes on and no second enter may be reported.
    DestroyImmediate(rb);
    Step(3);
    EXPECT_EQ(j, (std::vector<std::string>{"Gate <- Rock"}));
    rock->transform().SetPosition(Vector3(10, 0, 0));
    // This step lets the physics see the two apart: the rock at x = 10 is well clear of the gate,
    // which ends at x = 1. Coming back then counts as a new touch.
    Step();
    rock->transform().SetPosition(Vector3(0.5f, 0, 0));
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"Gate <- Rock", "Gate <- Rock"})) << "a new touch after separating";
}
