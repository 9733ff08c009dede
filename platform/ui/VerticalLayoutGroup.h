#pragma once
// Stacks the active children top to bottom: `padding` inside the edges, `spacing` between children.
// Each child keeps its own height (its rectangle's height, or a LayoutElement's preferredHeight);
// with childControlWidth it is stretched to the inner width, otherwise it keeps its width and is
// placed by `childAlignment` (left, centre, right). The group rewrites the children's anchors
// (to the top edge), positions and sizes every frame before they are drawn.
#include "platform/core/Behaviour.h"
#include "platform/ui/ContentSizeFitter.h"
#include "platform/ui/Font.h"
#include "platform/ui/LayoutElement.h"

namespace vq {

class RectTransform;

struct RectOffset {
    float left = 0, right = 0, top = 0, bottom = 0;
};

class VerticalLayoutGroup : public Behaviour {
public:
    RectOffset padding;
    float spacing = 0.0f;
    bool childControlWidth = true;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    // Places the children inside `parentRect`-sized space of this element.
    void ApplyLayout(const Rect& ownRect);
    // padding.top + children + spacing + padding.bottom.
    float PreferredHeight() const;
    // How many are enabled on active objects (see ContentSizeFitter::WorkingCount).
    static int WorkingCount() { return working_; }

protected:
    void Awake() override;
    void OnEnable() override { ++working_; }
    void OnDisable() override { --working_; }

private:
    static inline int working_ = 0;  // main thread only, as every behaviour
};

}  // namespace vq
