#pragma once
// Opacity and interaction switches for a whole subtree: `alpha` multiplies the colour alpha of every
// graphic below (groups nest by multiplication), `interactable` false makes every widget below
// non-interactable, `blocksRaycasts` false makes every graphic below transparent to the pointer.
// `ignoreParentGroups` starts a fresh chain at this group.
#include "platform/core/Behaviour.h"

namespace vq {

class CanvasGroup : public Behaviour {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;

    // Combined state of the groups at and above `obj` (enabled groups only).
    struct State {
        float alpha = 1.0f;
        bool interactable = true;
        bool blocksRaycasts = true;
    };
    static State Resolve(const SceneObject* obj);
};

}  // namespace vq
