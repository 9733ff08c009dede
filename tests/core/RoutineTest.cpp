/*
 * Checks when each kind of coroutine wait ends and what brings a routine to an end. Runner
 * supplies coroutines that append to its steps vector; a test hands one to StartRoutine, moves
 * time on with Step and then looks at what was recorded, counted or logged. One frame lasts 1/120
 * s, so a 0.5 s wait takes 60 frames and a 0.1 s wait takes 12, and the frame counts in the tests
 * follow from that.
 */
#include "Fixture.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;

namespace {
class Runner : public Behaviour {
public:
    std::vector<std::string> steps;
    bool flag = false;

    Routine Waits() {
        steps.push_back("start");
        co_await NextFrame{};
        steps.push_back("frame " + std::to_string(Time::frameCount));
        co_await WaitSeconds(0.5f);
        steps.push_back("scaled");
        co_await WaitRealtime(0.5f);
        steps.push_back("real");
        // The lambda reads flag through this, so the Runner has to outlive the wait.
        co_await WaitUntil([this] { return flag; });
        steps.push_back("until");
    }
    Routine Child(int n) {
        for (int i = 0; i < n; ++i) co_await NextFrame{};
        steps.push_back("child done");
    }
    Routine Parent() {
        steps.push_back("parent");
        co_await Child(3);
        steps.push_back("parent resumed");
    }
    Routine Forever() {
        for (;;) {
            co_await WaitSeconds(0.1f);
            steps.push_back("tick");
        }
    }
    Routine RealForever() {
        for (;;) {
            co_await WaitRealtime(0.1f);
            steps.push_back("rtick");
        }
    }
    Routine Throws() {
        co_await NextFrame{};
        throw std::runtime_error("bad step");
    }
    Routine StopsItself() {
        steps.push_back("before");
        // This call arrives while the coroutine is still executing, and a running coroutine's
        // frame may not be destroyed. The body therefore carries on to the co_await below and is
        // not resumed after it.
        StopAllRoutines();
        co_await NextFrame{};
        steps.push_back("after");
    }
    // Taking the token by value puts a reference to it in the coroutine frame, so its use count
    // tells whether the frame still exists. The 100 s wait is far longer than the tests step.
    Routine Guard(std::shared_ptr<int> token) {
        co_await WaitSeconds(100.0f);
        (void)token;
    }
};
}  // namespace

TEST_F(EngineTest, RoutineRunsToFirstWaitAtOnceAndHonoursEachWait) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->Waits());
    EXPECT_EQ(r->steps, (std::vector<std::string>{"start"}));
    Step();
    ASSERT_EQ(r->steps.size(), 2u);
    EXPECT_EQ(r->steps[1], "frame 1");
    // 59 frames come to about 0.492 s, just short of the 0.5 s wait; the sixtieth completes it.
    Step(59);
    EXPECT_EQ(r->steps.size(), 2u);
    Step(1);
    EXPECT_EQ(r->steps.back(), "scaled");
    Step(60);
    EXPECT_EQ(r->steps.back(), "real");
    Step(10);
    EXPECT_EQ(r->steps.back(), "real");
    r->flag = true;
    Step();
    EXPECT_EQ(r->steps.back(), "until");
    EXPECT_EQ(Engine::Get().routineCount(), 0u);
}

TEST_F(EngineTest, NestedRoutineResumesCaller) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->Parent());
    // Child finishes on the third frame and Parent has to resume within that same frame. Resuming
    // one frame later would leave out the last entry.
    Step(3);
    EXPECT_EQ(r->steps, (std::vector<std::string>{"parent", "child done", "parent resumed"}));
}

TEST_F(EngineTest, TimeScaleZeroStopsScaledWaitsButNotRealtime) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->Forever());
    r->StartRoutine(r->RealForever());
    Time::timeScale = 0;
    Step(120);
    EXPECT_EQ(std::count(r->steps.begin(), r->steps.end(), "tick"), 0);
    // 120 frames are 1 s of real time, so ten waits fit only if they take 12 frames each; waits of
    // 13 frames would give 9.
    EXPECT_EQ(std::count(r->steps.begin(), r->steps.end(), "rtick"), 10);
}

TEST_F(EngineTest, StopRoutineAndHarmlessHandles) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    auto h = r->StartRoutine(r->Forever());
    // The first tick falls on frame 12 and the second would fall on frame 24, so exactly one is
    // recorded here.
    Step(13);
    EXPECT_EQ(r->steps.size(), 1u);
    r->StopRoutine(h);
    EXPECT_EQ(h.id, 0u);
    Step(60);
    EXPECT_EQ(r->steps.size(), 1u);
    RoutineHandle ended{12345};
    r->StopRoutine(ended);  // unknown or ended: nothing happens
    EXPECT_EQ(Engine::Get().routineCount(), 0u);
}

TEST_F(EngineTest, DeactivationAndDestructionEndRoutinesAndFreeTheirFrames) {
    auto* o = SceneObject::Create("R");
    auto* r = o->AddComponent<Runner>();
    auto token = std::make_shared<int>(1);
    r->StartRoutine(r->Guard(token));
    r->StartRoutine(r->Forever());
    EXPECT_EQ(token.use_count(), 2);
    o->SetActive(false);
    EXPECT_EQ(token.use_count(), 1) << "the routine's frame (and its parameters) must be gone";
    o->SetActive(true);
    // Had Forever survived the deactivation, 60 frames would have added five ticks.
    Step(60);
    EXPECT_TRUE(r->steps.empty()) << "routines do not come back on reactivation";
    r->StartRoutine(r->Guard(token));
    Destroy(o);
    Step();
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(Engine::Get().routineCount(), 0u);
}

TEST_F(EngineTest, DisabledBehaviourKeepsItsRoutines) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->Forever());
    r->SetEnabled(false);
    Step(24);
    EXPECT_EQ(r->steps.size(), 2u);
}

TEST_F(EngineTest, RoutineFailureIsLoggedAndStopsOnlyThatRoutine) {
    LogCapture cap;
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->Throws());
    r->StartRoutine(r->Forever());
    // The exception is thrown on frame 1, while Forever ticks on frames 12 and 24, so two ticks
    // show that it ran on past the failure.
    Step(24);
    EXPECT_TRUE(cap.ContainsSubstring("bad step"));
    EXPECT_EQ(r->steps.size(), 2u);
}

TEST_F(EngineTest, RoutineStoppingItselfEndsAfterItsStep) {
    auto* r = SceneObject::Create("R")->AddComponent<Runner>();
    r->StartRoutine(r->StopsItself());
    Step(3);
    EXPECT_EQ(r->steps, (std::vector<std::string>{"before"}));
    EXPECT_EQ(Engine::Get().routineCount(), 0u);
}

TEST_F(EngineTest, RoutineOnInactiveObjectIsRefused) {
    LogCapture cap;
    auto* o = SceneObject::Create("R");
    auto* r = o->AddComponent<Runner>();
    o->SetActive(false);
    auto h = r->StartRoutine(r->Forever());
    EXPECT_FALSE(h);
    EXPECT_TRUE(cap.ContainsSubstring("not started"));
}
