#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/tween/AnimationCurve.h"
#include "platform/tween/Tween.h"

namespace vq {
namespace {

constexpr float kPi = 3.14159265358979f;

// The textbook forms of the curves the game names, written independently of the library.
float Reference(Ease e, float t) {
    // c3 = c1 + 1 pins the ends of the back curves: InBack at 1 is c3 - c1 = 1, and OutBack at 0
    // is 1 - c3 + c1 = 0.
    const float c1 = 1.70158f, c3 = c1 + 1;
    switch (e) {
        case Ease::Linear: return t;
        case Ease::OutBack: return 1 + c3 * std::pow(t - 1, 3.0f) + c1 * std::pow(t - 1, 2.0f);
        case Ease::InBack: return c3 * t * t * t - c1 * t * t;
        case Ease::OutSine: return std::sin(t * kPi / 2);
        case Ease::InSine: return 1 - std::cos(t * kPi / 2);
        case Ease::InOutSine: return -(std::cos(kPi * t) - 1) / 2;
        case Ease::OutCubic: return 1 - std::pow(1 - t, 3.0f);
        case Ease::InOutCubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.0f) / 2;
        // NaN is near nothing, so an ease added to the test list without a formula here fails
        // instead of passing unnoticed.
        default: return NAN;
    }
}

TEST(EasingTest, CurvesMatchTheirDefinitions) {
    for (Ease e : {Ease::Linear, Ease::OutBack, Ease::InBack, Ease::OutSine, Ease::InSine, Ease::InOutSine,
                   Ease::OutCubic, Ease::InOutCubic}) {
        SCOPED_TRACE(std::string(EaseName(e)));
        // 0.125 is exact in binary, so the loop visits nine points, both 0 and 1 included.
        for (float t = 0; t <= 1.0001f; t += 0.125f) EXPECT_NEAR(EaseValue(e, t), Reference(e, t), 1e-5f) << t;
        EXPECT_EQ(EaseFromName(EaseName(e)), e);
    }
    // By the formula above, OutBack at 0.7 is about 1 - 0.073 + 0.153 = 1.08.
    EXPECT_GT(EaseValue(Ease::OutBack, 0.7f), 1.0f);  // the overshoot is there
    EXPECT_FALSE(EaseFromName("easeOutWobble"));
}

class TweenTest : public ::testing::Test {
protected:
    // Reset comes first, so that the module and the object belong to the fresh engine.
    void SetUp() override {
        Engine::Get().Reset();
        Engine::Get().AddModule<TweenModule>();
        Time::timeScale = 1.0f;
        obj = SceneObject::Create("button");
    }
    void TearDown() override {
        Time::timeScale = 1.0f;
        Engine::Get().Reset();
    }
    void Frames(int n, double dt = 0.1) {
        for (int i = 0; i < n; ++i) Engine::Get().Frame(dt);
    }
    float ScaleX() const { return obj->transform().localScale().x; }
    SceneObject* obj = nullptr;
};

TEST_F(TweenTest, EasedValueFollowsTheCurveFrameByFrameAndEndsOnTarget) {
    obj->transform().SetLocalScale({0, 0, 0});
    int completions = 0;
    Tween::Scale(obj, {2, 2, 2}, 1.0f).SetEase(Ease::OutBack).OnComplete([&] { ++completions; });
    Frames(0);
    for (int k = 1; k <= 10; ++k) {
        Frames(1);
        SCOPED_TRACE(k);
        // The last frame is left to the exact checks after the loop, since by then the tween is
        // over and its callback has run.
        if (k < 10) {
            EXPECT_NEAR(ScaleX(), 2 * Reference(Ease::OutBack, 0.1f * static_cast<float>(k)), 1e-4f);
            EXPECT_TRUE(Tween::IsTweening(obj));
            EXPECT_EQ(completions, 0);
        }
    }
    EXPECT_EQ(obj->transform().localScale(), Vector3(2, 2, 2));  // exactly
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(Tween::IsTweening(obj));
    // Further frames show that completion is reported once and not again.
    Frames(3);
    EXPECT_EQ(completions, 1);
}

TEST_F(TweenTest, RealTimeTweensRunWhileScaledOnesFreezeAtTimeScaleZero) {
    float scaled = 0, real = 0;
    Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& v) { scaled = v; });
    Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& v) { real = v; }).SetIgnoreTimeScale();
    Time::timeScale = 0.0f;
    Frames(5);
    EXPECT_FLOAT_EQ(scaled, 0.0f);
    EXPECT_NEAR(real, 0.5f, 1e-5f);
    Time::timeScale = 0.5f;
    // Two more frames at half speed add 0.1 s to the scaled tween, which had stood at 0, and 0.2 s
    // to the real-time one, which had reached 0.5.
    Frames(2);
    EXPECT_NEAR(scaled, 0.1f, 1e-5f);
    EXPECT_NEAR(real, 0.7f, 1e-5f);
}

TEST_F(TweenTest, DelayWaitsAndTheStartValueIsReadWhenItEnds) {
    obj->transform().SetLocalScale({0, 0, 0});
    Tween::Scale(obj, {1, 1, 1}, 1.0f).SetDelay(0.3f);
    Frames(2);
    EXPECT_EQ(ScaleX(), 0.0f);
    obj->transform().SetLocalScale({0.5f, 0.5f, 0.5f});  // changed during the delay
    Frames(1);                                             // delay over; 0.0 s of the tween itself
    EXPECT_NEAR(ScaleX(), 0.5f, 1e-5f);
    Frames(5);
    // Halfway from 0.5 to 1 is 0.75; a start value read when the tween was created would give 0.5
    // here.
    EXPECT_NEAR(ScaleX(), 0.75f, 1e-5f);
}

TEST_F(TweenTest, PingPongGoesThereAndBack) {
    float v = -1;
    int done = 0;
    const int endless = Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& x) { v = x; }).SetLoopPingPong().id();
    // Sampled every half second over three seconds, so the turns at 1 and at 0 are both seen.
    const float expected[] = {0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f};
    for (float e : expected) {
        Frames(5);
        EXPECT_NEAR(v, e, 1e-5f);
    }
    EXPECT_TRUE(Tween::IsTweening(endless));
    Tween::Cancel(endless);
    EXPECT_FALSE(Tween::IsTweening(obj));

    // One ping-pong is a full trip out and back, two seconds in all: 0.5 on the way back after 15
    // frames, then 0 and the callback after 20.
    Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& x) { v = x; })
        .SetLoopPingPong(1)
        .OnComplete([&] { ++done; });
    Frames(15);
    EXPECT_NEAR(v, 0.5f, 1e-5f);
    EXPECT_EQ(done, 0);
    Frames(5);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(done, 1);

    // Two clamped runs also take two seconds but restart from 0 and end at 1. The counter carries
    // on from the tween above, hence 2.
    Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& x) { v = x; }).SetLoopClamp(2).OnComplete([&] { ++done; });
    Frames(15);
    EXPECT_NEAR(v, 0.5f, 1e-5f);  // second run, halfway
    Frames(5);
    EXPECT_EQ(v, 1.0f);
    EXPECT_EQ(done, 2);
}

struct Label : Behaviour {
    float alpha = 1;
};

TEST_F(TweenTest, DestroyedTargetEndsItsTweensSilently) {
    auto* label = obj->AddComponent<Label>();
    bool completed = false;
    // The getter and setter hold a bare pointer to the component, so they must not be called once
    // the object is destroyed.
    Tween::Value<float>(label, [label] { return label->alpha; }, [label](const float& a) { label->alpha = a; }, 0.0f, 1.0f)
        .OnComplete([&] { completed = true; });
    Tween::Scale(obj, {3, 3, 3}, 1.0f).OnComplete([&] { completed = true; });
    Frames(3);
    EXPECT_TRUE(Tween::IsTweening(obj));
    Destroy(obj);
    // Two seconds is well past the 0.7 s both tweens had left, so a surviving one would have
    // completed.
    Frames(20);
    EXPECT_FALSE(completed);
    EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST_F(TweenTest, CancellingAnObjectStopsItsBehavioursTweensAndLeavesValuesWhereTheyAre) {
    auto* label = obj->AddComponent<Label>();
    auto* other = SceneObject::Create("other");
    // Targets the component, not the object, to show that cancelling the object reaches its
    // behaviours too.
    Tween::Value<float>(label, 1.0f, 0.0f, 1.0f, [label](const float& a) { label->alpha = a; });
    Tween::Scale(obj, {2, 2, 2}, 1.0f);
    Tween::Scale(other, {2, 2, 2}, 1.0f);
    Frames(5);
    Tween::Cancel(obj);
    EXPECT_FALSE(Tween::IsTweening(obj));
    EXPECT_FALSE(Tween::IsTweening(label));
    EXPECT_TRUE(Tween::IsTweening(other));
    const float alpha = label->alpha, scale = ScaleX();
    Frames(5);
    EXPECT_EQ(label->alpha, alpha);
    EXPECT_EQ(ScaleX(), scale);
    // The untouched tween has had its full ten frames, so it is at its target.
    EXPECT_EQ(other->transform().localScale().x, 2.0f);
}

TEST_F(TweenTest, CompletionMayCancelAndStartTweensOnTheSameObject) {
    // The button pattern: when the exit tween ends, breathing restarts.
    int idle = -1;
    // The callback removes and adds tweens while the module is in the middle of its frame, so the
    // module must cope with its set of tweens changing at that point.
    Tween::Scale(obj, {1, 1, 1}, 0.2f).OnComplete([&] {
        Tween::Cancel(obj);
        idle = Tween::Scale(obj, {1.05f, 1.05f, 1.05f}, 2.0f).SetEase(Ease::InOutSine).SetLoopPingPong().id();
    });
    Frames(2);
    ASSERT_GT(idle, 0);
    EXPECT_TRUE(Tween::IsTweening(idle));
    Frames(10);
    // Ten frames are half of the 2 s tween, where InOutSine gives 0.5: 1 + 0.05 × 0.5 = 1.025. The
    // frame that started the tween adds no time to it.
    EXPECT_NEAR(ScaleX(), 1.025f, 1e-4f);
}

TEST_F(TweenTest, AThrowingCompletionIsLoggedAndOthersGoOn) {
    LogCapture cap;
    float v = 0;
    Tween::Scale(obj, {1, 1, 1}, 0.1f).OnComplete([] { throw std::runtime_error("boom"); });
    Tween::Value<float>(obj, 0.0f, 1.0f, 1.0f, [&](const float& x) { v = x; });
    Frames(2);
    EXPECT_TRUE(cap.ContainsSubstring("boom"));
    // 0.2 after two frames means the exception cost the other tween no time.
    EXPECT_NEAR(v, 0.2f, 1e-5f);
}

// A hidden object's transform tween may hold its writes back; whatever reads it when it matters (on
// showing it, cancelling, tweening it again, another tween's start) must find exactly what an
// object that was never hidden shows.
TEST_F(TweenTest, AHiddenObjectsTweenIsWhereItWouldBeWhenShownCancelledOrTweenedAgain) {
    auto* panel = SceneObject::Create("panel");
    auto* hidden = SceneObject::Create("hidden", panel);
    auto* twin = SceneObject::Create("twin");
    panel->SetActive(false);
    auto sx = [](SceneObject* o) { return o->transform().localScale().x; };
    auto breathe = [](SceneObject* o) {
        Tween::Scale(o, {2, 2, 2}, 0.7f).SetEase(Ease::InOutSine).SetLoopPingPong();
        Tween::MoveLocal(o, {0, 3, 0}, 0.9f).SetLoopPingPong();
    };
    breathe(hidden);
    breathe(twin);
    Frames(13, 1.0 / 30);
    panel->SetActive(true);
    EXPECT_EQ(sx(hidden), sx(twin));
    EXPECT_EQ(hidden->transform().localPosition().y, twin->transform().localPosition().y);
    EXPECT_NE(sx(twin), 1.0f);

    panel->SetActive(false);
    Frames(7, 1.0 / 30);
    Tween::Cancel(hidden);
    Tween::Cancel(twin);
    EXPECT_EQ(sx(hidden), sx(twin));
    Frames(5, 1.0 / 30);
    EXPECT_EQ(sx(hidden), sx(twin));

    // Tweened again while hidden: the new tween starts from where the old one had it, and another
    // object's tween that reads a hidden value at its start reads the same as from the twin.
    breathe(hidden);
    breathe(twin);
    Frames(4, 1.0 / 30);
    float readHidden = -1, readTwin = -1;
    Tween::Value<float>(panel, [&] { return readHidden = sx(hidden); }, [](const float&) {}, 0.0f, 1.0f);
    Tween::Value<float>(twin, [&] { return readTwin = sx(twin); }, [](const float&) {}, 0.0f, 1.0f);
    Frames(2, 1.0 / 30);
    EXPECT_EQ(readHidden, readTwin);
    Tween::Scale(hidden, {0.5f, 0.5f, 0.5f}, 0.2f);
    Tween::Scale(twin, {0.5f, 0.5f, 0.5f}, 0.2f);
    Frames(9, 1.0 / 30);  // the second tweens (written last) end while the object is hidden
    panel->SetActive(true);
    EXPECT_EQ(sx(hidden), sx(twin));
    EXPECT_EQ(hidden->transform().localPosition().y, twin->transform().localPosition().y);

    // A dump reads the scene while it is hidden: it finds the same as well.
    Tween::Cancel(hidden);
    Tween::Cancel(twin);
    breathe(hidden);
    breathe(twin);
    panel->SetActive(false);
    Frames(11, 1.0 / 30);
    Engine::Get().Inspect();
    EXPECT_NE(sx(twin), 1.0f);
    EXPECT_EQ(sx(hidden), sx(twin));
    EXPECT_EQ(hidden->transform().localPosition().y, twin->transform().localPosition().y);
}

// Objects picked by HoldBackWritesOf (the UI's elements where no frame is shown) keep the writes
// of their Scale and MoveLocal tweens while active, and are where a twin tween has its object
// whenever they are settled; tweens made before the call, and other kinds, write as before.
TEST_F(TweenTest, AHeldBackObjectsTweenIsWhereItWouldBeWhenSettled) {
    auto* held = SceneObject::Create("held");
    auto* twin = SceneObject::Create("twin");
    auto* before = SceneObject::Create("held, tweened before the call");
    Tween::Scale(before, {2, 2, 2}, 0.7f).SetLoopPingPong();
    Tween::HoldBackWritesOf([](const SceneObject& o) { return o.name.rfind("held", 0) == 0; });
    struct Restore {
        ~Restore() { Tween::HoldBackWritesOf(nullptr); }
    } restore;
    auto sx = [](SceneObject* o) { return o->transform().localScale().x; };
    for (SceneObject* o : {held, twin}) {
        Tween::Scale(o, {2, 2, 2}, 0.7f).SetEase(Ease::InOutSine).SetLoopPingPong();
        Tween::MoveLocal(o, {0, 3, 0}, 0.9f).SetLoopPingPong();
    }
    Frames(13, 1.0 / 30);
    // (A tween's start settles every held-back write: the twins' first frame did.)
    EXPECT_NE(sx(held), sx(twin)) << "held back";
    EXPECT_NE(sx(twin), 1.0f);
    EXPECT_NE(sx(before), 1.0f) << "made before the call: writes as before";
    Tween::SettleHeldBackWrites();
    EXPECT_EQ(sx(held), sx(twin));
    EXPECT_EQ(held->transform().localPosition().y, twin->transform().localPosition().y);
    // A setting changed while its clock runs held back, and a stretch longer than the clocks' log
    // keeps (4,096 frames) between two settles.
    std::vector<TweenHandle> scales;
    for (SceneObject* o : {held, twin}) {
        Tween::Cancel(o);
        scales.push_back(Tween::Scale(o, {3, 3, 3}, 0.45f).SetLoopPingPong());
    }
    Frames(7, 1.0 / 30);
    Time::timeScale = 0.5f;
    for (TweenHandle& h : scales) h.SetEase(Ease::OutQuad).SetIgnoreTimeScale(true);
    Frames(5000, 1.0 / 120);
    Time::timeScale = 1.0f;
    EXPECT_NE(sx(held), sx(twin));
    Tween::SettleHeldBackWrites();
    EXPECT_EQ(sx(held), sx(twin));
    // Cancelled mid-way: left where the twin is left.
    Frames(5, 1.0 / 30);
    Tween::Cancel(held);
    Tween::Cancel(twin);
    EXPECT_EQ(sx(held), sx(twin));
    EXPECT_EQ(held->transform().localPosition().y, twin->transform().localPosition().y);
}

TEST_F(TweenTest, RotateZTakesTheShortWay) {
    obj->transform().SetLocalEulerAngles({0, 0, -2});
    Tween::RotateZ(obj, 0.0f, 1.0f);
    Frames(5);
    const float z = obj->transform().localEulerAngles().z;
    // Halfway from -2 to 0 is -1, and adding 360 before fmod maps both -1 and 359 to 359. Going
    // the long way from 358 down to 0 would give 179.
    EXPECT_NEAR(std::fmod(z + 360.0f, 360.0f), 359.0f, 1e-3f);
}

TEST(AnimationCurveTest, EaseInOutIsTheSmoothStepBetweenItsEnds) {
    struct Case {
        float a, b;
    };
    // A rising curve, a falling one, and one that starts below zero.
    for (Case c : {Case{0, 1}, Case{1, 0.5f}, Case{-3, 7}}) {
        const auto curve = AnimationCurve::EaseInOut(0, c.a, 1, c.b);
        for (float t : {-1.0f, 0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f, 2.5f}) {
            // Times outside the curve must hold the end values, so the reference clamps too. For 0
            // to 1 at t = 0.25 it gives 0.1875 - 0.03125 = 0.15625.
            const float u = std::clamp(t, 0.0f, 1.0f);
            EXPECT_NEAR(curve.Evaluate(t), c.a + (c.b - c.a) * (3 * u * u - 2 * u * u * u), 1e-5f) << t;
        }
        // Zero slope at both ends.
        EXPECT_NEAR((curve.Evaluate(1e-3f) - curve.Evaluate(0)) / 1e-3f, 0.0f, 0.05f);
        // A step of 1e-3 leaves a small slope even on a flat end: for -3 to 7 it is about 10 ×
        // 3e-6 / 1e-3 = 0.03, within the tolerance.
        EXPECT_NEAR((curve.Evaluate(1) - curve.Evaluate(1 - 1e-3f)) / 1e-3f, 0.0f, 0.05f);
    }
    // Over another interval the shape stretches.
    EXPECT_NEAR(AnimationCurve::EaseInOut(2, 0, 4, 1).Evaluate(3), 0.5f, 1e-6f);
    // A curve without keys evaluates to 0.
    EXPECT_EQ(AnimationCurve().Evaluate(0.5f), 0.0f);
}

}  // namespace
}  // namespace vq
