#pragma once
// Animation controllers: named triggers and flags drive transitions between named states, one
// state machine per layer. What a state does to the model is a pose function supplied by scene
// data, called every frame with the time spent in the state.
//
//   auto ctrl = std::make_shared<AnimatorController>();
//   auto& base = ctrl->AddLayer("Base", "Run");
//   base.AddState("Run", 1.0f, true, RunPose).AddState("Slide", 0.8f, false, SlidePose);
//   base.OnTrigger("Run", "Slide", "Slide").OnExit("Slide", "Run");
//   base.OnFlag("*", "Sprint", "IsSprinting", true);
//   obj->AddComponent<Animator>(ctrl);
//
// Evaluation happens in the animator's LateUpdate: parameters set during Update and the timed
// routines take effect in the same frame. Transitions are instant. A trigger stays set until a
// transition consumes it (or ResetTrigger). Transitions are checked in the order added, those from
// "any state" (from = "*") first; at most one fires per layer per frame.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Time.h"

namespace vq {

using AnimatorPose = std::function<void(SceneObject& obj, float stateTime, float normalizedTime)>;

struct AnimatorStateDef {
    std::string name;
    // Seconds; what "exit time" transitions wait for. 0: the state has no natural end.
    float length = 0;
    // A looping state's normalised time wraps at its length instead of stopping at 1.
    bool loop = false;
    // Poses the model: (the animator's object, seconds in the state, normalised time).
    AnimatorPose pose;
};

struct AnimatorTransitionDef {
    std::string from;          // a state name, or "*" for any state
    std::string to;
    std::string trigger;       // fires when this trigger is set (consumed)
    std::string flag;          // ... and/or when this flag has `flagValue`
    bool flagValue = true;
    bool exitTime = false;     // ... and/or when the state has run its length
};

struct AnimatorLayerDef {
    std::string name;
    std::string defaultState;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransitionDef> transitions;

    AnimatorLayerDef& AddState(std::string stateName, float length = 0, bool loop = false, AnimatorPose pose = {}) {
        states.push_back(AnimatorStateDef{std::move(stateName), length, loop, std::move(pose)});
        return *this;
    }
    AnimatorLayerDef& AddTransition(AnimatorTransitionDef t) {
        transitions.push_back(std::move(t));
        return *this;
    }
    AnimatorLayerDef& OnTrigger(std::string from, std::string to, std::string trigger) {
        return AddTransition({std::move(from), std::move(to), std::move(trigger), "", true, false});
    }
    AnimatorLayerDef& OnFlag(std::string from, std::string to, std::string flag, bool value) {
        return AddTransition({std::move(from), std::move(to), "", std::move(flag), value, false});
    }
    AnimatorLayerDef& OnExit(std::string from, std::string to) {
        return AddTransition({std::move(from), std::move(to), "", "", true, true});
    }
};

// Scene data, shareable between animators.
struct AnimatorController {
    std::vector<AnimatorLayerDef> layers;
    AnimatorLayerDef& AddLayer(std::string name, std::string defaultState) {
        layers.push_back({std::move(name), std::move(defaultState), {}, {}});
        return layers.back();
    }
};

struct AnimatorStateInfo {
    std::string_view name;
    float time = 0;            // seconds in the state
    float normalizedTime = 0;  // time / length (0 when the state has no length)
    float length = 0;
    bool IsName(std::string_view n) const { return name == n; }
};

class Animator : public Behaviour {
public:
    explicit Animator(std::shared_ptr<const AnimatorController> controller = nullptr);
    void SetController(std::shared_ptr<const AnimatorController> controller);
    const std::shared_ptr<const AnimatorController>& controller() const { return controller_; }

    void SetTrigger(std::string_view name);
    void ResetTrigger(std::string_view name);
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;

    // "" for a layer that does not exist.
    std::string GetCurrentStateName(int layer) const;
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int layer) const;
    bool IsName(int layer, std::string_view state) const { return GetCurrentStateName(layer) == state; }
    int layerCount() const { return static_cast<int>(layers_.size()); }

    // Runs the state machines by `dt` seconds (LateUpdate calls it with Time::deltaTime).
    void Step(float dt);

protected:
    void LateUpdate() override { Step(Time::deltaTime); }

private:
    struct LayerState {
        int state = -1;
        float time = 0;
    };
    // A layer's transitions sorted by where they start, made once per layer (and again if the
    // layer grows): a frame tries the any-state ones and those of the current state, in the order
    // they were added, without comparing a state name per transition.
    struct LayerIndex {
        std::size_t states = 0, transitions = 0;  // the layer's sizes it was made for
        std::vector<std::uint32_t> any;
        std::vector<std::vector<std::uint32_t>> from;  // per state
    };
    const LayerIndex& IndexOf(std::size_t layer);
    int FindState(const AnimatorLayerDef& layer, std::string_view name) const;
    bool Ready(const AnimatorTransitionDef& t, const AnimatorLayerDef& layer, const LayerState& ls) const;
    void Enter(LayerState& ls, int state);
    void WarnUnknown(std::string_view kind, std::string_view name) const;
    bool Mentions(std::string_view name, bool trigger) const;

    std::shared_ptr<const AnimatorController> controller_;
    std::vector<LayerState> layers_;
    std::vector<LayerIndex> index_;
    std::map<std::string, bool, std::less<>> triggers_;
    std::map<std::string, bool, std::less<>> flags_;
};

}  // namespace vq
