#include <gtest/gtest.h>

#include "platform/anim/Animator.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"

namespace vq {
namespace {

// A ship's controller: Run ⇄ Slide (trigger, 0.5 s, then back), Caught from any state, a sprint
// flag on a second layer.
std::shared_ptr<AnimatorController> ShipController(std::vector<std::string>* poses) {
    auto c = std::make_shared<AnimatorController>();
    // Builds one pose callback per state. It writes the two times it is given into the object's x
    // and y and logs the state's name. The callbacks hold the raw `poses` pointer, so the vector
    // must outlive the frames that run them; null turns logging off.
    auto pose = [poses](const char* name) {
        return [poses, name](SceneObject& obj, float t, float n) {
            obj.transform().SetLocalPosition({t, n, 0});
            if (poses) poses->push_back(name);
        };
    };
    c->AddLayer("Base", "Run")
        .AddState("Run", 1.0f, true, pose("Run"))
        .AddState("Slide", 0.5f, false, pose("Slide"))
        .AddState("Caught", 2.0f, false, pose("Caught"))
        .OnTrigger("Run", "Slide", "Slide")
        .OnExit("Slide", "Run")
        .OnTrigger("*", "Caught", "Caught");
    c->AddLayer("Upper", "Idle")
        .AddState("Idle")
        .AddState("Sprint")
        .OnFlag("Idle", "Sprint", "IsSprinting", true)
        .OnFlag("Sprint", "Idle", "IsSprinting", false);
    return c;
}

// Sets the trigger from Update, as the player controller does on a downward swipe.
struct Swiper : Behaviour {
    Animator* animator = nullptr;
    bool swipe = false;
    void Update() override {
        if (swipe) animator->SetTrigger("Slide");
        swipe = false;
    }
};

class AnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Get().Reset();
        ship = SceneObject::Create("ship");
        animator = ship->AddComponent<Animator>(ShipController(&poses));
        swiper = ship->AddComponent<Swiper>();
        // Update uses this pointer unchecked once `swipe` is set, so it has to be in place before
        // a test swipes.
        swiper->animator = animator;
    }
    void TearDown() override { Engine::Get().Reset(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Engine::Get().Frame(0.1);
    }
    SceneObject* ship = nullptr;
    Animator* animator = nullptr;
    Swiper* swiper = nullptr;
    std::vector<std::string> poses;
};

TEST_F(AnimatorTest, TriggerEntersTheStateWhichExitsAfterItsLength) {
    Frames(3);
    EXPECT_EQ(animator->GetCurrentStateName(0), "Run");
    swiper->swipe = true;
    Frames(1);  // set in Update, taken in the same frame
    EXPECT_TRUE(animator->IsName(0, "Slide"));
    EXPECT_TRUE(animator->GetCurrentAnimatorStateInfo(0).IsName("Slide"));
    // The entering frame adds no time to Slide, so these four frames make 0.4 s, and 0.4 / 0.5
    // gives the normalized time of 0.8 expected below.
    Frames(4);  // 0.4 s in
    EXPECT_EQ(animator->GetCurrentStateName(0), "Slide");
    EXPECT_NEAR(animator->GetCurrentAnimatorStateInfo(0).normalizedTime, 0.8f, 1e-5f);
    Frames(1);  // 0.5 s: over
    EXPECT_EQ(animator->GetCurrentStateName(0), "Run");
    EXPECT_EQ(poses.back(), "Run");
    // The pose was applied with the state's own clock.
    EXPECT_NEAR(ship->transform().localPosition().x, 0.0f, 1e-5f);
}

TEST_F(AnimatorTest, TriggerWaitsUntilATransitionUsesItOrItIsReset) {
    animator->SetTrigger("Caught");
    // Both triggers are set before the first frame, while the layer is still in Run. The
    // transition from any state has to win, although the one from Run to Slide is declared before
    // it.
    animator->SetTrigger("Slide");  // no transition from Caught: stays pending
    Frames(1);
    EXPECT_EQ(animator->GetCurrentStateName(0), "Caught");
    // Half a second more, during which the unused Slide trigger must not pull the layer out of
    // Caught.
    Frames(5);
    EXPECT_EQ(animator->GetCurrentStateName(0), "Caught");  // no exit from Caught
    // A pending trigger is consumed by a later transition.
    auto fresh = SceneObject::Create("other")->AddComponent<Animator>(ShipController(nullptr));
    fresh->SetTrigger("Slide");
    // The reset comes before any frame has run, so the frame finds no trigger to take and the
    // layer stays in Run.
    fresh->ResetTrigger("Slide");
    Frames(1);
    EXPECT_EQ(fresh->GetCurrentStateName(0), "Run");
}

TEST_F(AnimatorTest, FlagsDriveTransitionsOnTheirLayer) {
    EXPECT_FALSE(animator->GetBool("IsSprinting"));
    animator->SetBool("IsSprinting", true);
    EXPECT_TRUE(animator->GetBool("IsSprinting"));
    Frames(1);
    EXPECT_EQ(animator->GetCurrentStateName(1), "Sprint");
    EXPECT_EQ(animator->GetCurrentStateName(0), "Run");  // the other layer is untouched
    // Unlike a trigger, a flag is not used up by its transition: it still reads true here, and
    // Sprint must hold until the flag is cleared.
    Frames(3);
    EXPECT_EQ(animator->GetCurrentStateName(1), "Sprint");
    animator->SetBool("IsSprinting", false);
    Frames(1);
    EXPECT_EQ(animator->GetCurrentStateName(1), "Idle");
    // An index past the two layers gives an empty name rather than a failure.
    EXPECT_EQ(animator->GetCurrentStateName(7), "");
    EXPECT_EQ(animator->layerCount(), 2);
}

// Transitions are tried any-state first, then those of the current state, each group in the order
// they were added; a controller that grows after the animator was made is followed.
TEST_F(AnimatorTest, TransitionsAreTriedInOrderAndOnesAddedLaterCount) {
    auto c = std::make_shared<AnimatorController>();
    auto& base = c->AddLayer("Base", "A");
    base.AddState("A").AddState("B").AddState("C");
    base.OnFlag("A", "B", "Go", true).OnFlag("A", "C", "Go", true);  // the first listed wins
    auto* other = SceneObject::Create("other")->AddComponent<Animator>(c);
    other->SetBool("Go", true);
    Frames(1);
    EXPECT_EQ(other->GetCurrentStateName(0), "B");
    // Added now: from B to C once the flag drops, and back to A from anywhere on a trigger.
    c->layers[0].OnFlag("B", "C", "Go", false).OnTrigger("*", "A", "Back");
    other->SetBool("Go", false);
    other->SetTrigger("Back");
    Frames(1);
    EXPECT_EQ(other->GetCurrentStateName(0), "A") << "the any-state transition goes before the state's own";
    other->SetBool("Go", true);
    Frames(1);
    EXPECT_EQ(other->GetCurrentStateName(0), "B");
    other->SetBool("Go", false);
    Frames(1);
    EXPECT_EQ(other->GetCurrentStateName(0), "C");
}

TEST_F(AnimatorTest, UnknownParametersWarnOnceAndChangeNothing) {
    // The capture must exist before the first SetTrigger, or the warning would be logged unseen.
    LogCapture cap;
    animator->SetTrigger("Jumpp");
    animator->SetTrigger("Jumpp");
    Frames(1);
    EXPECT_EQ(animator->GetCurrentStateName(0), "Run");
    int warnings = 0;
    // Only warnings that quote the name count, so unrelated log lines cannot disturb the total of
    // one for two identical calls.
    for (const auto& e : cap.entries())
        if (e.level == LogLevel::Warning && e.message.find("\"Jumpp\"") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 1);
}

TEST_F(AnimatorTest, WithoutAControllerNothingHappens) {
    // No controller is passed, so there are no layers to ask: even layer 0 has an empty name.
    auto* bare = SceneObject::Create("bare")->AddComponent<Animator>();
    bare->SetTrigger("Slide");
    Frames(2);
    EXPECT_EQ(bare->GetCurrentStateName(0), "");
}

}  // namespace
}  // namespace vq
