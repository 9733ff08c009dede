#include "platform/ui/VerticalLayoutGroup.h"

#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace vq {

namespace {
// The child's height as the layout sees it, or < 0 when it takes no part.
float ChildHeight(SceneObject* o, RectTransform*& rt) {
    rt = nullptr;
    if (!o->activeSelf()) return -1.0f;
    rt = o->GetComponent<RectTransform>();
    if (!rt) return -1.0f;
    if (auto* le = o->GetComponent<LayoutElement>(); le && le->enabled()) {
        if (le->ignoreLayout) return -1.0f;
        if (le->preferredHeight >= 0) return le->preferredHeight;
    }
    // The layout anchors children to the top edge, so from then on sizeDelta.y is the height.
    return rt->anchorMin.y == rt->anchorMax.y ? rt->sizeDelta.y : rt->rect().height;
}
}  // namespace

void VerticalLayoutGroup::Awake() { RectTransform::Of(gameObject()); }

float VerticalLayoutGroup::PreferredHeight() const {
    float h = padding.top + padding.bottom;
    int n = 0;
    for (Transform* c : transform().children()) {
        RectTransform* rt;
        const float ch = ChildHeight(c->gameObject(), rt);
        if (ch < 0) continue;
        h += ch;
        ++n;
    }
    if (n > 1) h += spacing * static_cast<float>(n - 1);
    return h;
}

void VerticalLayoutGroup::ApplyLayout(const Rect& own) {
    const float innerW = own.width - padding.left - padding.right;
    float y = padding.top;
    for (Transform* c : transform().children()) {
        RectTransform* rt;
        const float h = ChildHeight(c->gameObject(), rt);
        if (h < 0) continue;
        if (childControlWidth) {
            rt->SetAnchorMin({0, 1});
            rt->SetAnchorMax({1, 1});
            rt->SetSizeDelta({-(padding.left + padding.right), h});
            // With stretched x anchors the left edge sits at padding.left whatever the pivot.
            rt->SetAnchoredPosition({padding.left * (1 - rt->pivot.x) - padding.right * rt->pivot.x,
                                    -(y + (1 - rt->pivot.y) * h)});
        } else {
            const float w = rt->anchorMin.x == rt->anchorMax.x ? rt->sizeDelta.x : rt->rect().width;
            const int col = static_cast<int>(childAlignment) % 3;
            const float x = col == 0 ? padding.left : (col == 1 ? padding.left + (innerW - w) * 0.5f : own.width - padding.right - w);
            rt->SetAnchorMin({0, 1});
            rt->SetAnchorMax({0, 1});
            rt->SetSizeDelta({w, h});
            rt->SetAnchoredPosition({x + rt->pivot.x * w, -(y + (1 - rt->pivot.y) * h)});
        }
        y += h + spacing;
    }
}

}  // namespace vq
