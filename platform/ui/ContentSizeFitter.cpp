#include "platform/ui/ContentSizeFitter.h"

#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/VerticalLayoutGroup.h"

namespace vq {

void ContentSizeFitter::Fit() {
    if (verticalFit != FitMode::PreferredSize) return;
    RectTransform* rt = RectTransform::Of(gameObject());
    float h = -1;
    if (auto* g = GetComponent<VerticalLayoutGroup>(); g && g->enabled()) h = g->PreferredHeight();
    else if (auto* t = GetComponent<Text>(); t && t->enabled()) h = t->preferredHeight();
    if (h < 0) return;
    // Only the height changes; with top/bottom anchors apart the parent's height is subtracted.
    if (rt->anchorMin.y == rt->anchorMax.y) rt->SetSizeDelta({rt->sizeDelta.x, h});
    else rt->SetSizeWithCurrentAnchors(RectAxis::Vertical, h);
}

}  // namespace vq
