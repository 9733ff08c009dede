/*
 * Derives each canvas's scale from the screen size and keeps a registry of enabled canvases.
 * Enabling and disabling maintain that registry, and SortedRoots filters it down to the active
 * outermost canvases in order.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Screen.h"
#include "platform/ui/RectTransform.h"

namespace vq {

namespace {
std::vector<Ref<Canvas>>& Registry() {
    static std::vector<Ref<Canvas>> r;
    return r;
}
// Shared by all canvases; enabling one again gives it a higher number and so places it after
// others of equal sortOrder.
std::uint64_t nextEnableSeq = 0;
}  // namespace

float Canvas::scaleFactor() const {
    if (scaleMode == CanvasScaleMode::ConstantPixelSize) return constantScaleFactor > 0 ? constantScaleFactor : 1.0f;
    // At least one pixel is assumed, which keeps the ratios positive and their logarithms finite.
    const float w = static_cast<float>(std::max(Screen::width, 1));
    const float h = static_cast<float>(std::max(Screen::height, 1));
    const float rw = referenceResolution.x > 0 ? w / referenceResolution.x : 1.0f;
    const float rh = referenceResolution.y > 0 ? h / referenceResolution.y : 1.0f;
    if (screenMatchMode == ScreenMatchMode::Expand) return std::min(rw, rh);
    if (screenMatchMode == ScreenMatchMode::Shrink) return std::max(rw, rh);
    const float m = std::clamp(matchWidthOrHeight, 0.0f, 1.0f);
    // Blending logarithms gives a weighted geometric mean, so doubling one side and halving the
    // other cancel out: ratios 2 and 0.5 at m = 0.5 give 1, where a plain average gives 1.25.
    return std::exp2(std::log2(rw) * (1.0f - m) + std::log2(rh) * m);
}

Vector2 Canvas::size() const {
    const float s = scaleFactor();
    // The size is in canvas units: 1920 pixels at scale 2 are 960 units.
    return {static_cast<float>(Screen::width) / s, static_cast<float>(Screen::height) / s};
}

void Canvas::Awake() { RectTransform::Of(gameObject()); }

void Canvas::OnEnable() {
    enableSeq_ = ++nextEnableSeq;
    auto& r = Registry();
    for (auto& c : r)
        if (c == this) return;
    r.push_back(Ref<Canvas>(this));
}

void Canvas::OnDisable() {
    auto& r = Registry();
    r.erase(std::remove_if(r.begin(), r.end(), [this](const Ref<Canvas>& c) { return !c || c == this; }), r.end());
}

const std::vector<Canvas*>& Canvas::SortedRoots() {
    // The returned list is reused, so the next call overwrites what an earlier caller still refers
    // to.
    static std::vector<Canvas*> out;
    out.clear();
    auto& r = Registry();
    std::erase_if(r, [](const Ref<Canvas>& c) { return !c; });
    for (auto& ref : r) {
        Canvas* c = ref.Get();
        if (!c || !c->isActiveAndEnabled()) continue;
        // Canvases below another canvas draw inline with it.
        bool nested = false;
        // The whole parent chain is searched, and a disabled canvas above does not count as a
        // parent.
        for (Transform* p = c->transform().parent(); p; p = p->parent())
            if (auto* pc = p->gameObject()->GetComponent<Canvas>(); pc && pc->enabled()) {
                nested = true;
                break;
            }
        if (!nested) out.push_back(c);
    }
    std::sort(out.begin(), out.end(), [](const Canvas* a, const Canvas* b) {
        // Enable numbers differ between canvases, so equal sort orders still give a fixed order
        // although std::sort is not stable.
        return a->sortOrder != b->sortOrder ? a->sortOrder < b->sortOrder : a->enableSeq_ < b->enableSeq_;
    });
    return out;
}

}  // namespace vq
