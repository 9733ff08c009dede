/*
 * Folds the enabled CanvasGroups from an object up to the root into one State; a null object
 * yields the defaults.
 */
#include "platform/ui/CanvasGroup.h"

#include <algorithm>

namespace vq {

CanvasGroup::State CanvasGroup::Resolve(const SceneObject* obj) {
    State s;
    for (const Transform* t = obj ? &obj->transform() : nullptr; t; t = t->parent()) {
        auto* g = t->gameObject()->GetComponent<CanvasGroup>();
        if (!g || !g->enabled()) continue;
        s.alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
        s.interactable = s.interactable && g->interactable;
        s.blocksRaycasts = s.blocksRaycasts && g->blocksRaycasts;
        // Tested last, so this group's own values still count.
        if (g->ignoreParentGroups) break;
    }
    return s;
}

}  // namespace vq
