/*
 * Runs one state machine per controller layer and poses the object from the state each layer is
 * in. SetController puts the layers in their starting states, the setters record triggers and
 * flags, and Step advances time, lets Ready pick at most one transition per layer, moves through
 * Enter and then calls the pose. Triggers and flags belong to the whole animator, not to a layer:
 * a trigger consumed by one layer is already false when the layers after it are checked in the
 * same step.
 */
#include "platform/anim/Animator.h"

#include <cmath>

#include "platform/core/Log.h"

namespace vq {

Animator::Animator(std::shared_ptr<const AnimatorController> controller) { SetController(std::move(controller)); }

void Animator::SetController(std::shared_ptr<const AnimatorController> controller) {
    controller_ = std::move(controller);
    layers_.clear();
    // IndexOf recognises a stale index by its counts alone, so a new controller with equal counts
    // would otherwise be run with the old one's transitions. Triggers and flags are not cleared
    // and carry over.
    index_.clear();
    if (!controller_) return;
    layers_.resize(controller_->layers.size());
    for (std::size_t i = 0; i < layers_.size(); ++i) {
        const auto& def = controller_->layers[i];
        int s = FindState(def, def.defaultState);
        // An unknown default state falls back to the first one; a layer without states stays at
        // -1, which later code treats as no state.
        if (s < 0 && !def.states.empty()) s = 0;
        Enter(layers_[i], s);
    }
}

int Animator::FindState(const AnimatorLayerDef& layer, std::string_view name) const {
    for (std::size_t i = 0; i < layer.states.size(); ++i)
        if (layer.states[i].name == name) return static_cast<int>(i);
    return -1;
}

bool Animator::Mentions(std::string_view name, bool trigger) const {
    if (!controller_) return false;
    for (const auto& l : controller_->layers)
        for (const auto& t : l.transitions)
            if ((trigger ? t.trigger : t.flag) == name) return true;
    return false;
}

void Animator::WarnUnknown(std::string_view kind, std::string_view name) const {
    Log::WarnOnce(fmt::format("animator-{}-{}", kind, name),
                  fmt::format("Animator on {}: no {} named \"{}\" in its controller", gameObject() ? gameObject()->name : std::string("?"),
                              kind, name));
}

void Animator::SetTrigger(std::string_view name) {
    if (!Mentions(name, true)) WarnUnknown("trigger", name);
    // Recorded even when unknown to the controller, since the warning does not stop the call.
    triggers_[std::string(name)] = true;
}

void Animator::ResetTrigger(std::string_view name) {
    if (auto it = triggers_.find(name); it != triggers_.end()) it->second = false;
}

void Animator::SetBool(std::string_view name, bool value) {
    if (!Mentions(name, false)) WarnUnknown("flag", name);
    flags_[std::string(name)] = value;
}

bool Animator::GetBool(std::string_view name) const {
    // A flag never set reads as false, so a transition waiting for false can fire before any
    // SetBool call.
    auto it = flags_.find(name);
    return it != flags_.end() && it->second;
}

std::string Animator::GetCurrentStateName(int layer) const {
    return std::string(GetCurrentAnimatorStateInfo(layer).name);
}

AnimatorStateInfo Animator::GetCurrentAnimatorStateInfo(int layer) const {
    AnimatorStateInfo info;
    if (!controller_ || layer < 0 || layer >= static_cast<int>(layers_.size())) return info;
    const auto& ls = layers_[static_cast<std::size_t>(layer)];
    const auto& def = controller_->layers[static_cast<std::size_t>(layer)];
    if (ls.state < 0) return info;
    const auto& st = def.states[static_cast<std::size_t>(ls.state)];
    // The name is a view into the controller's own string, so it must not outlive the controller;
    // GetCurrentStateName returns a copy instead.
    info.name = st.name;
    info.time = ls.time;
    info.length = st.length;
    // Neither wrapped nor clamped, unlike the value given to the pose: 2.5 s in a 1 s state reads
    // 2.5 here.
    info.normalizedTime = st.length > 0 ? ls.time / st.length : 0.0f;
    return info;
}

namespace {
// "*": a transition from any state (a one-character test; the passes ask it for every transition every frame).
bool FromAnyState(const AnimatorTransitionDef& t) { return t.from.size() == 1 && t.from[0] == '*'; }
}  // namespace

// Every condition the transition names must hold together: start state, trigger, flag and exit
// time. Nothing is consumed here; Step clears the trigger once the transition is taken.
bool Animator::Ready(const AnimatorTransitionDef& t, const AnimatorLayerDef& layer, const LayerState& ls) const {
    if (!FromAnyState(t)) {
        // A triggered any-state transition skips this test, so setting its trigger again restarts
        // the state it is already in.
        if (ls.state < 0 || layer.states[static_cast<std::size_t>(ls.state)].name != t.from) return false;
    } else if (t.trigger.empty() && ls.state >= 0 && layer.states[static_cast<std::size_t>(ls.state)].name == t.to) {
        // An any-state transition on a flag would otherwise re-enter its target every frame.
        return false;
    }
    if (t.trigger.empty() && t.flag.empty() && !t.exitTime) return false;  // no condition: never
    if (!t.trigger.empty()) {
        auto it = triggers_.find(t.trigger);
        if (it == triggers_.end() || !it->second) return false;
    }
    if (!t.flag.empty() && GetBool(t.flag) != t.flagValue) return false;
    if (t.exitTime) {
        if (ls.state < 0) return false;
        const float len = layer.states[static_cast<std::size_t>(ls.state)].length;
        // Summed frame times fall a hair short of round lengths; a microsecond of slack.
        if (len <= 0 || ls.time + 1e-6f < len) return false;
    }
    return true;
}

void Animator::Enter(LayerState& ls, int state) {
    ls.state = state;
    ls.time = 0;
}

const Animator::LayerIndex& Animator::IndexOf(std::size_t layer) {
    if (index_.size() <= layer) index_.resize(layer + 1);
    LayerIndex& ix = index_[layer];
    const auto& def = controller_->layers[layer];
    // Matching counts mean the index is current, which catches added states and transitions.
    // Renaming a state or editing a transition's start in place leaves the counts equal and the
    // old index in use.
    if (ix.states == def.states.size() && ix.transitions == def.transitions.size() && !ix.from.empty()) return ix;
    ix.states = def.states.size();
    ix.transitions = def.transitions.size();
    ix.any.clear();
    ix.from.assign(def.states.size() + 1, {});  // one more: never empty, even for a layer of no states
    for (std::size_t ti = 0; ti < def.transitions.size(); ++ti) {
        const auto& t = def.transitions[ti];
        if (FromAnyState(t)) {
            ix.any.push_back(static_cast<std::uint32_t>(ti));
            continue;
        }
        // No break on a match: states sharing a name each get the transition, just as comparing
        // names in Ready would allow.
        for (std::size_t si = 0; si < def.states.size(); ++si)
            if (def.states[si].name == t.from) ix.from[si].push_back(static_cast<std::uint32_t>(ti));
    }
    return ix;
}

void Animator::Step(float dt) {
    if (!controller_) return;
    for (std::size_t li = 0; li < layers_.size(); ++li) {
        const auto& def = controller_->layers[li];
        auto& ls = layers_[li];
        // Time is added before the checks, so a state can end in the very step that reaches its
        // length.
        ls.time += dt;
        // Any-state transitions first, then the current state's, in the order they were added.
        const LayerIndex& ix = IndexOf(li);
        const AnimatorTransitionDef* fire = nullptr;
        for (std::uint32_t ti : ix.any)
            if (Ready(def.transitions[ti], def, ls)) {
                fire = &def.transitions[ti];
                break;
            }
        if (!fire && ls.state >= 0 && static_cast<std::size_t>(ls.state) < def.states.size())
            for (std::uint32_t ti : ix.from[static_cast<std::size_t>(ls.state)])
                if (Ready(def.transitions[ti], def, ls)) {
                    fire = &def.transitions[ti];
                    break;
                }
        if (fire) {
            // Looked up before anything changes, so an unknown target leaves both the layer and
            // the trigger as they were.
            int target = FindState(def, fire->to);
            if (target < 0) {
                Log::WarnOnce(fmt::format("animator-state-{}", fire->to),
                              fmt::format("Animator: transition to unknown state \"{}\"", fire->to));
            } else {
                if (!fire->trigger.empty()) triggers_[fire->trigger] = false;
                // Time past the end of the old state carries into the new one.
                float carry = 0;
                // With a 0.8 s state at 0.79 s and a step of 0.03 s, time reaches 0.82 and the new
                // state starts at 0.02. The slack in Ready can make the difference slightly
                // negative, hence the clamp to 0 below. Transitions without exit time start at 0.
                if (fire->exitTime && ls.state >= 0)
                    carry = ls.time - def.states[static_cast<std::size_t>(ls.state)].length;
                Enter(ls, target);
                ls.time = carry > 0 ? carry : 0;
            }
        }
        if (ls.state < 0) continue;
        // Read after the transition, so a newly entered state poses the object in this same step.
        const auto& st = def.states[static_cast<std::size_t>(ls.state)];
        if (!st.pose || !gameObject()) continue;
        float norm = 0;
        if (st.length > 0) {
            norm = ls.time / st.length;
            // At 2.5 s in a 1 s state, a looping pose gets 0.5 and a non-looping one gets 1. A
            // state of length 0 gets 0.
            if (st.loop) norm -= std::floor(norm);
            else if (norm > 1) norm = 1;
        }
        // The seconds are passed unwrapped, so they keep growing in a looping state. Layers pose
        // in controller order, so a later layer overwrites whatever an earlier one set on the same
        // part.
        st.pose(*gameObject(), ls.time, norm);
    }
}

}  // namespace vq
