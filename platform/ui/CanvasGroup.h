#pragma once
// Opacity and interaction switches for a whole subtree: `alpha` multiplies the colour alpha of every
// graphic below (groups nest by multiplication), `interactable` false makes every widget below
// non-interactable, `blocksRaycasts` false makes every graphic below transparent to the pointer.
// `ignoreParentGroups` starts a fresh chain at this group.
#include <cstring>

#include "platform/core/Behaviour.h"
#include "platform/core/SceneObject.h"

namespace vq {

class CanvasGroup : public Behaviour {
public:
    // Read here; written through the setters, which mark the tree for the UI pass on a change.
    const float& alpha = alpha_;
    const bool& interactable = interactable_;
    const bool& blocksRaycasts = blocksRaycasts_;
    const bool& ignoreParentGroups = ignoreParentGroups_;
    void SetAlpha(float a) { Write(alpha_, a); }
    void SetInteractable(bool on) { Write(interactable_, on); }
    void SetBlocksRaycasts(bool on) { Write(blocksRaycasts_, on); }
    void SetIgnoreParentGroups(bool on) { Write(ignoreParentGroups_, on); }

    // Combined state of the groups at and above `obj` (enabled groups only).
    struct State {
        float alpha = 1.0f;
        bool interactable = true;
        bool blocksRaycasts = true;
    };
    static State Resolve(const SceneObject* obj);

private:
    template <class T>
    void Write(T& field, T v) {
        if (std::memcmp(&field, &v, sizeof(T)) == 0) return;
        field = v;
        if (SceneObject* o = gameObject()) o->transform().MarkTreeChanged();
    }
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
    bool ignoreParentGroups_ = false;
};

}  // namespace vq
