#pragma once
// The UI's engine module. At the start of each frame (after input is sampled) it lays out every
// canvas, finds the raycast targets and sends pointer events; when the renderer asks, it lays out
// again and fills the DrawList2D. Layout and events work the same headless.
//
// The pointer is touch 0 when a touch is down, otherwise the mouse (on the desktop the left button
// acts as touch 0). Events go to the topmost raycast target under the pointer: the last one drawn.
// Without a pointer, directional presses (arrows, d-pad, stick) move a focus between the widgets
// and Return / the pad's A clicks it.
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/DrawList2D.h"
#include "platform/ui/Affine2.h"
#include "platform/ui/PointerEvents.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiDraw.h"

namespace vq {

class Graphic;
class RectTransform;

class UiModule final : public EngineModule {
public:
    // Movement in pixels before a press becomes a drag (lists scroll, buttons no longer click).
    float dragThreshold = 10.0f;

    UiModule();
    ~UiModule() override;

    void OnFrameStart() override;
    void OnSceneUnloaded() override;
    // Objects may be gone by the next frame: the list answers no more until the next pass.
    void OnEndOfFrame() override { hitsCurrent_ = false; }
    void OnObjectDestroyed(SceneObject& obj) override;
    const char* ModuleName() const override { return "ui"; }

    // Lays out every canvas and collects the raycast targets (no drawing).
    void UpdateLayout();
    // Lays out and draws; the renderer's Overlay2D provider calls this.
    const DrawList2D& BuildDrawList(int screenWidth, int screenHeight);
    const DrawList2D& drawList() const { return draw_.list; }

    // The topmost raycast target's object at a screen point, from this frame's layout (made at the
    // start of the frame; UpdateLayout() refreshes it); null when none.
    SceneObject* Raycast(Vector2 screenPoint) const;
    // True when the pointer is over a raycast target (the game can ignore such touches).
    bool IsPointerOverUi() const { return pointer_.pointerCurrentRaycast.Get() != nullptr; }
    const PointerEventData& pointer() const { return pointer_; }

    // The first object at or above `obj` with an active, enabled behaviour implementing T.
    template <class T>
    static SceneObject* FindHandler(SceneObject* obj);

private:
    struct Hit {
        SceneObject* obj;
        Affine2 toLocal;
        Rect rect;
        bool clip;
        Rect clipRect;
    };
    using Ctx = RectTransform::PassContext;
    void Pass(bool draw);
    void Visit(SceneObject* obj, const Ctx& parent, bool draw);
    void VisitChildren(SceneObject* obj, const Ctx& ctx, bool draw);
    // An element with its rectangle and parts in hand, once it is known to be worked out.
    void VisitElement(RectTransform* rt, const RectTransform::Parts& parts, const Ctx& parent, bool draw);
    // What an object's layout and graphic do in a pass, once its context is known (roots and the rest).
    void VisitParts(SceneObject* obj, const RectTransform::Parts& parts, const Ctx& ctx, bool draw);
    // A touch is down or a mouse is known, or a press or hover is to be ended.
    bool PointerAbout() const;
    void Dispatch();
    void Press(SceneObject* hit);
    void Release(SceneObject* hit);
    void Drag();
    void EnterExit(SceneObject* hit);
    // Keyboard and gamepad: directional presses move the focus between the interactable widgets on
    // screen (to the nearest one in that direction), Return or the pad's A clicks the focused one.
    void Navigate();

    // The hit pass's own steps: a subtree kept whole (its entries copied from the last pass's
    // list) when nothing in it changed and its parent's context keeps its stamp; a leaf with
    // nothing to do kept as an empty subtree; an element worked out again; an entry added.
    bool KeepSubtree(RectTransform* rt, std::uint64_t parentStamp);
    void KeepIdleLeaf(RectTransform* rt);
    void KeepEmptySubtree(RectTransform* rt, std::uint64_t parentStamp);
    void HitPassElement(RectTransform* rt, const RectTransform::Parts& parts, const Ctx& parent);
    void AddHit(SceneObject* obj, const Ctx& ctx);
    void BeginHitPass();

    std::vector<Hit> hits_, lastHits_;
    bool heldBack_ = false;  // its elements' tween writes are held back (nothing is drawn)
    bool hitsCurrent_ = false;  // hits_ is this frame's (the end of a frame makes it past)
    // Counts hit passes; a kept range is of the pass before. Process-wide, as the memos live in the
    // elements: a module installed again starts two passes on, so no range of an earlier module's
    // list is taken for one of its own.
    static inline std::uint32_t pass_ = 1;
    std::size_t workers_ = 0;   // enabled fitters and layouts met: a subtree with one is never kept
    // Context stamps: each worked-out context that differs from the one before it gets the next.
    static inline std::uint64_t nextStamp_ = 1;
    UiDrawBuilder draw_;
    PointerEventData pointer_;
    Ref<SceneObject> hovered_;
    bool havePosition_ = false;
    bool pressFromTouch_ = false;
    std::vector<SceneObject*> chainOld_, chainNew_;
};

// The installed module, or null.
UiModule* GetUiModule();

// Calls `fn(handler)` on every active, enabled behaviour of `obj` implementing T; true if any.
template <class T, class F>
bool ExecuteOn(SceneObject* obj, F&& fn) {
    if (!obj || !obj->activeInHierarchy()) return false;
    bool any = false;
    const auto& list = obj->behaviours();
    for (std::size_t i = 0; i < list.size(); ++i) {
        Behaviour* b = list[i].get();
        if (!b || b->IsDestroyPending() || !b->isActiveAndEnabled()) continue;
        if (auto* h = dynamic_cast<T*>(b)) {
            any = true;
            try {
                fn(*h);
            } catch (...) {
                Engine::ReportException(b->DebugName(), "pointer event", std::current_exception());
            }
        }
    }
    return any;
}

template <class T>
SceneObject* UiModule::FindHandler(SceneObject* obj) {
    for (Transform* t = obj ? &obj->transform() : nullptr; t; t = t->parent()) {
        SceneObject* o = t->gameObject();
        if (!o->activeInHierarchy()) continue;
        for (const auto& b : o->behaviours())
            if (b && !b->IsDestroyPending() && b->isActiveAndEnabled() && dynamic_cast<T*>(b.get())) return o;
    }
    return nullptr;
}

}  // namespace vq
