/*
 * Keeps one list of rectangles with a placement for each orientation and another of fixed-size
 * ones to shrink where needed. Update compares the window size with the one last applied and calls
 * Apply on a change. Apply sets the canvas reference first, then the placements, then the scales,
 * which depend on the canvas size.
 */
#include "game/presentation/ScreenLayout.h"

#include <algorithm>

#include "platform/core/Screen.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace scene {

vq::Ref<ScreenLayout> ScreenLayout::Instance;

namespace {
void Place(vq::RectTransform* rt, const Placement& p) {
    rt->Set(p.anchor, p.anchor, p.pivot, p.pos, p.size);
    if (p.fontSize > 0)
        if (auto* t = rt->GetComponent<vq::Text>()) t->fontSize = p.fontSize;
}
}  // namespace

void ScreenLayout::Awake() { Instance = this; }

void ScreenLayout::OnDestroy() {
    // The check keeps an older layout from clearing the reference after a newer one has taken it
    // over.
    if (Instance.Get() == this) Instance = nullptr;
}

void ScreenLayout::Arrange(vq::RectTransform* rt, const Placement& portrait, const Placement& landscape) {
    if (!rt) return;
    entries_.push_back({vq::Ref<vq::RectTransform>(rt), portrait, landscape});
    // Uses the orientation last applied; the next Apply places the entry again if that has
    // changed.
    Place(rt, landscape_ ? landscape : portrait);
}

void ScreenLayout::Fit(vq::RectTransform* rt) {
    if (!rt) return;
    fitted_.push_back({vq::Ref<vq::RectTransform>(rt)});
    appliedW_ = -1;  // scale it at the next look
}

void ScreenLayout::Update() {
    if (vq::Screen::width != appliedW_ || vq::Screen::height != appliedH_) Apply();
}

void ScreenLayout::Apply() {
    appliedW_ = vq::Screen::width;
    appliedH_ = vq::Screen::height;
    // A square window counts as portrait.
    landscape_ = vq::Screen::width > vq::Screen::height;
    if (auto* canvas = GetComponent<vq::Canvas>()) {
        canvas->screenMatchMode = vq::ScreenMatchMode::Expand;
        canvas->referenceResolution = landscape_ ? kLandscape : kPortrait;
    }
    for (const Entry& e : entries_)
        if (e.rt) Place(e.rt.Get(), landscape_ ? e.landscape : e.portrait);
    const auto* canvas = GetComponent<vq::Canvas>();
    const vq::Vector2 room = canvas ? canvas->size() : (landscape_ ? kLandscape : kPortrait);
    for (const Fitted& f : fitted_) {
        if (!f.rt) continue;
        const vq::Vector2 size = f.rt->sizeDelta;
        float s = 1.0f;
        // With 900 units of room, the margin of 40 and a card 1000 wide, this gives (900 - 80) /
        // 1000 = 0.82. The tighter axis decides, and s never goes above 1.
        if (size.x > 0) s = std::min(s, (room.x - 2 * fitMargin) / size.x);
        if (size.y > 0) s = std::min(s, (room.y - 2 * fitMargin) / size.y);
        // Keeps the scale positive when the margins alone use up the room.
        s = std::max(s, 0.1f);
        f.rt->transform().SetLocalScale({s, s, 1.0f});
    }
}

}  // namespace scene
