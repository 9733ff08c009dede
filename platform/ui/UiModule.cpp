#include "platform/ui/UiModule.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

#include "platform/core/Screen.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Graphic.h"
#include "platform/ui/InputField.h"
#include "platform/ui/RectMask2D.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/VerticalLayoutGroup.h"
#include "platform/tween/Tween.h"

namespace vq {

UiModule* GetUiModule() { return Engine::Get().GetModule<UiModule>(); }

namespace {
Rect ScreenBox(const Affine2& m, const Rect& r) {
    const Vector2 c[4] = {m.Apply({r.xMin(), r.yMin()}), m.Apply({r.xMax(), r.yMin()}), m.Apply({r.xMax(), r.yMax()}),
                          m.Apply({r.xMin(), r.yMax()})};
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (const auto& p : c) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    return Rect(x0, y0, x1 - x0, y1 - y0);
}
Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}
bool Inside(const Rect& r, Vector2 p) { return p.x >= r.xMin() && p.x <= r.xMax() && p.y >= r.yMin() && p.y <= r.yMax(); }

// The element's rectangle, as GetComponent<RectTransform>() finds it. Elements get theirs before
// anything else (the factory, RectTransform::Of), so the first behaviour is tried by its exact type
// before the general search (a type pointer compare: a miss only costs the search), which the pass would otherwise run for every element every frame.
[[gnu::always_inline]] inline RectTransform* RectOf(const SceneObject* obj) {
    const auto& list = obj->behaviours();
    if (!list.empty()) {
        Behaviour* first = list.front().get();
        if (first && &typeid(*first) == &typeid(RectTransform) && !first->IsDestroyPending())
            return static_cast<RectTransform*>(first);
    }
    return obj->GetComponent<RectTransform>();
}

// What an element does in the hit pass, apart from passing its geometry down: fitting, laying out
// children, or being a raycast target.
[[gnu::always_inline]] inline bool WorksInHitPass(const RectTransform::Parts& parts) {
    using P = RectTransform::Parts;
    if (parts.present == 0) return false;
    if (parts.present & P::kFitter)
        if (auto* f = parts.fitter.Get(); f && f->enabled()) return true;
    if (parts.present & P::kLayout)
        if (auto* l = parts.layout.Get(); l && l->enabled()) return true;
    if (!(parts.present & P::kGraphic)) return false;
    const Graphic* gr = parts.graphic.Get();
    return gr && gr->enabled() && gr->raycastTarget;
}

// In the hit pass below a group that lets the pointer through, no element can be hit: an element
// still matters there only when it (or something under it) fits or lays out, or starts a fresh
// group chain that may block again. The rest of such a subtree is not worked out.
bool MattersWithoutHits(SceneObject* obj) {
    if (!obj->activeInHierarchy()) return false;
    if (RectTransform* rt = RectOf(obj); rt && !rt->IsDestroyPending()) {
        using P = RectTransform::Parts;
        const RectTransform::Parts& parts = rt->parts();
        if (parts.present & P::kFitter)
            if (auto* f = parts.fitter.Get(); f && f->enabled()) return true;
        if (parts.present & P::kLayout)
            if (auto* l = parts.layout.Get(); l && l->enabled()) return true;
        if (parts.present & P::kGroup)
            if (auto* g = parts.group.Get(); g && g->enabled() && g->ignoreParentGroups) return true;
    }
    for (Transform* c : obj->transform().children())
        if (MattersWithoutHits(c->gameObject())) return true;
    return false;
}
}  // namespace

// Where no frame is shown nothing but the passes reads an element's scale or local position, so
// their tweens (buttons breathing, panels popping in) make their writes only when a pass needs them.
UiModule::UiModule() : heldBack_(!Screen::drawn) {
    pass_ += 2;
    if (heldBack_) Tween::HoldBackWritesOf([](const SceneObject& o) { return RectOf(&o) != nullptr; });
}

UiModule::~UiModule() {
    if (heldBack_) Tween::HoldBackWritesOf(nullptr);
}

// ---------------------------------------------------------------- layout, hits, drawing

// The children's visits start here, inline: a hidden child, or a leaf that does nothing in the hit
// pass (most labels and icons: its geometry is not worked out), costs no call. In the hit pass a
// child whose subtree is as it was costs a few compares (KeepSubtree).
[[gnu::always_inline]] inline void UiModule::VisitChildren(SceneObject* obj, const Ctx& ctx, bool draw) {
    const bool quiet = !draw && !ctx.blocks;
    for (Transform* c : obj->transform().children()) {
        SceneObject* child = c->gameObject();
        if (!child->activeInHierarchy()) continue;
        RectTransform* rt = RectOf(child);
        if (rt && !rt->IsDestroyPending() && !draw && KeepSubtree(rt, ctx.stamp)) continue;
        if (quiet && !MattersWithoutHits(child)) {
            // Nothing in it to work out under this context: kept as an empty subtree.
            if (rt && !rt->IsDestroyPending()) KeepEmptySubtree(rt, ctx.stamp);
            continue;
        }
        if (!rt || rt->IsDestroyPending()) {
            Visit(child, ctx, draw);
            continue;
        }
        const RectTransform::Parts& parts = rt->parts();
        if (!draw && c->children().empty() && !WorksInHitPass(parts)) {
            KeepIdleLeaf(rt);
            continue;
        }
        VisitElement(rt, parts, ctx, draw);
    }
}

[[gnu::always_inline]] inline bool UiModule::KeepSubtree(RectTransform* rt, std::uint64_t parentStamp) {
    RectTransform::HitMemo& m = rt->hitMemo_;
    if (rt->transform().treeChangedAt() >= m.epoch) return false;
    // A leaf with nothing to do has nothing to keep but that: whatever its parent's context.
    if (m.idleLeaf) return true;
    if (m.pass + 1 != pass_ || m.parentStamp != parentStamp || !m.skippable) return false;
    const auto begin = static_cast<std::uint32_t>(hits_.size());
    if (m.hitEnd != m.hitBegin) hits_.insert(hits_.end(), lastHits_.begin() + m.hitBegin, lastHits_.begin() + m.hitEnd);
    m.hitBegin = begin;
    m.hitEnd = static_cast<std::uint32_t>(hits_.size());
    m.pass = pass_;
    return true;
}

void UiModule::KeepEmptySubtree(RectTransform* rt, std::uint64_t parentStamp) {
    RectTransform::HitMemo& m = rt->hitMemo_;
    m.parentStamp = parentStamp;
    m.epoch = Transform::treeEpoch();
    m.pass = pass_;
    m.hitBegin = m.hitEnd = static_cast<std::uint32_t>(hits_.size());
    m.skippable = true;
    m.idleLeaf = false;
    m.ctx.stamp = 0;  // no context worked out: none to name
}

void UiModule::KeepIdleLeaf(RectTransform* rt) {
    RectTransform::HitMemo& m = rt->hitMemo_;
    m.epoch = Transform::treeEpoch();
    m.idleLeaf = true;
    m.ctx.stamp = 0;  // no context worked out: none to name
}

void UiModule::Visit(SceneObject* obj, const Ctx& parent, bool draw) {
    if (!obj->activeInHierarchy()) return;
    RectTransform* rt = RectOf(obj);
    if (!rt || rt->IsDestroyPending()) {
        VisitChildren(obj, parent, draw);
        return;
    }
    const RectTransform::Parts& parts = rt->parts();
    if (!draw && obj->transform().children().empty() && !WorksInHitPass(parts)) return;
    VisitElement(rt, parts, parent, draw);
}

void UiModule::VisitElement(RectTransform* rt, const RectTransform::Parts& parts, const Ctx& parent, bool draw) {
    if (!draw) {
        HitPassElement(rt, parts, parent);
        return;
    }
    using P = RectTransform::Parts;
    SceneObject* obj = rt->gameObject();
    Ctx ctx = parent;
    if (parts.present & P::kFitter)
        if (auto* f = parts.fitter.Get(); f && f->enabled()) f->Fit();
    const RectTransform::Geometry g = rt->ComputeGeometry(parent.rect);
    ctx.toScreen = parent.toScreen * g.toParent;
    ctx.rect = g.rect;
    if (auto* grp = parts.present & P::kGroup ? parts.group.Get() : nullptr; grp && grp->enabled()) {
        if (grp->ignoreParentGroups) ctx.alpha = 1, ctx.interactable = true, ctx.blocks = true;
        ctx.alpha *= std::clamp(grp->alpha, 0.0f, 1.0f);
        ctx.interactable = ctx.interactable && grp->interactable;
        ctx.blocks = ctx.blocks && grp->blocksRaycasts;
    }
    VisitParts(obj, parts, ctx, draw);
    if (auto* m = parts.present & P::kMask ? parts.mask.Get() : nullptr; m && m->enabled()) {
        const Rect box = ScreenBox(ctx.toScreen, ctx.rect);
        ctx.clipRect = ctx.clip ? Intersect(ctx.clipRect, box) : box;
        ctx.clip = true;
    }
    VisitChildren(obj, ctx, draw);
}

// An element worked out again: its own geometry, entry and context, then its children (each of
// which may keep its own subtree). A context that comes out the same bit for bit keeps its stamp,
// so the children's kept results still hold.
void UiModule::HitPassElement(RectTransform* rt, const RectTransform::Parts& parts, const Ctx& parent) {
    using P = RectTransform::Parts;
    SceneObject* obj = rt->gameObject();
    RectTransform::HitMemo& m = rt->hitMemo_;
    m.idleLeaf = false;
    const std::size_t workersBefore = workers_;
    const auto begin = static_cast<std::uint32_t>(hits_.size());
    if (parts.present & P::kFitter)
        if (auto* f = parts.fitter.Get(); f && f->enabled()) f->Fit(), ++workers_;
    const RectTransform::Geometry g = rt->ComputeGeometry(parent.rect);
    Ctx ctx = parent;
    ctx.toScreen = parent.toScreen * g.toParent;
    ctx.rect = g.rect;
    if (auto* grp = parts.present & P::kGroup ? parts.group.Get() : nullptr; grp && grp->enabled()) {
        if (grp->ignoreParentGroups) ctx.alpha = 1, ctx.interactable = true, ctx.blocks = true;
        ctx.alpha *= std::clamp(grp->alpha, 0.0f, 1.0f);
        ctx.interactable = ctx.interactable && grp->interactable;
        ctx.blocks = ctx.blocks && grp->blocksRaycasts;
    }
    if (parts.present & P::kLayout)
        if (auto* l = parts.layout.Get(); l && l->enabled()) l->ApplyLayout(ctx.rect), ++workers_;
    if (Graphic* gr = parts.present & P::kGraphic ? parts.graphic.Get() : nullptr; gr && gr->enabled() && gr->raycastTarget)
        AddHit(obj, ctx);
    if (auto* mask = parts.present & P::kMask ? parts.mask.Get() : nullptr; mask && mask->enabled()) {
        const Rect box = ScreenBox(ctx.toScreen, ctx.rect);
        ctx.clipRect = ctx.clip ? Intersect(ctx.clipRect, box) : box;
        ctx.clip = true;
    }
    ctx.stamp = m.ctx.stamp != 0 && ctx.SameValues(m.ctx) ? m.ctx.stamp : nextStamp_++;
    m.ctx = ctx;
    m.parentStamp = parent.stamp;
    m.epoch = Transform::treeEpoch();
    VisitChildren(obj, ctx, false);
    m.pass = pass_;
    m.hitBegin = begin;
    m.hitEnd = static_cast<std::uint32_t>(hits_.size());
    m.skippable = workers_ == workersBefore;
}

// A raycast target, unless collapsed: an element at scale 0 (as a button popping in starts) covers
// no pixel, and its inverse would map every point to its pivot and catch the pointer everywhere.
void UiModule::AddHit(SceneObject* obj, const Ctx& ctx) {
    if (!ctx.blocks) return;
    if (ctx.toScreen.a * ctx.toScreen.d - ctx.toScreen.b * ctx.toScreen.c == 0.0f) return;
    hits_.push_back({obj, ctx.toScreen.Inverse(), ctx.rect, ctx.clip, ctx.clipRect});
}

void UiModule::VisitParts(SceneObject* obj, const RectTransform::Parts& parts, const Ctx& ctx, bool draw) {
    using P = RectTransform::Parts;
    if (parts.present & P::kLayout)
        if (auto* l = parts.layout.Get(); l && l->enabled()) l->ApplyLayout(ctx.rect), ++workers_;
    Graphic* gr = parts.present & P::kGraphic ? parts.graphic.Get() : nullptr;
    if (!gr || !gr->enabled()) return;
    if (draw) {
        UiDrawState st;
        st.toScreen = ctx.toScreen;
        st.rect = ctx.rect;
        st.alpha = ctx.alpha;
        st.groupsInteractable = ctx.interactable;
        st.clip = ctx.clip;
        st.clipRect = ctx.clipRect;
        st.pixelScale = ctx.pixelScale;
        gr->Emit(draw_, st);
    } else if (gr->raycastTarget) {
        AddHit(obj, ctx);
    }
}

// The start-of-frame pass (draw false) collects the raycast targets that the frame's events use;
// the renderer's pass (draw true) leaves them alone and only fills the draw list.
void UiModule::Pass(bool draw) {
    // Where nothing is drawn the elements' tweens hold their writes back (UiModule's constructor):
    // every pass works on where they would be.
    if (heldBack_) Tween::SettleHeldBackWrites();
    if (draw) draw_.Clear();
    else BeginHitPass();
    for (Canvas* canvas : Canvas::SortedRoots()) {
        SceneObject* root = canvas->gameObject();
        RectTransform* rt = RectOf(root);
        if (!rt) rt = RectTransform::Of(root);  // as Of(root): the root gets one when it has none
        // The canvas root covers the screen; its children are placed inside that rectangle.
        const float s = canvas->scaleFactor();
        const Vector2 size = canvas->size();
        Ctx screen;
        screen.toScreen = Affine2{s, 0, 0, s, static_cast<float>(Screen::width) * 0.5f, static_cast<float>(Screen::height) * 0.5f};
        screen.rect = Rect(-size.x * 0.5f, -size.y * 0.5f, size.x, size.y);
        screen.alpha = 1;
        screen.interactable = true;
        screen.blocks = true;
        screen.clip = false;
        screen.clipRect = Rect();
        screen.pixelScale = s;
        // Visit the root with a parent context whose geometry reproduces the canvas rectangle: the
        // root's own anchors and offsets do not move a canvas.
        Ctx ctx = screen;
        if (!root->activeInHierarchy()) continue;
        const RectTransform::Parts& parts = rt->parts();
        if (auto* grp = parts.group.Get(); grp && grp->enabled()) {
            ctx.alpha *= std::clamp(grp->alpha, 0.0f, 1.0f);
            ctx.interactable = grp->interactable;
            ctx.blocks = grp->blocksRaycasts;
        }
        if (draw) {
            VisitParts(root, parts, ctx, true);
            VisitChildren(root, ctx, true);
            continue;
        }
        // The root's context, made afresh each pass, keeps its stamp while its values hold; the
        // root's whole tree is then kept as any subtree is.
        RectTransform::HitMemo& m = rt->hitMemo_;
        ctx.stamp = m.ctx.stamp != 0 && ctx.SameValues(m.ctx) ? m.ctx.stamp : nextStamp_++;
        if (KeepSubtree(rt, ctx.stamp)) continue;
        m.idleLeaf = false;
        const std::size_t workersBefore = workers_;
        const auto begin = static_cast<std::uint32_t>(hits_.size());
        m.ctx = ctx;
        m.parentStamp = ctx.stamp;
        m.epoch = Transform::treeEpoch();
        VisitParts(root, parts, ctx, false);
        VisitChildren(root, ctx, false);
        m.pass = pass_;
        m.hitBegin = begin;
        m.hitEnd = static_cast<std::uint32_t>(hits_.size());
        m.skippable = workers_ == workersBefore;
    }
    if (!draw) hitsCurrent_ = true;
}

// A new hit pass: changes from here on are of its epoch, so a result it keeps notices them; the
// last pass's list is kept to copy kept subtrees' entries from.
void UiModule::BeginHitPass() {
    Transform::AdvanceTreeEpoch();
    ++pass_;
    std::swap(hits_, lastHits_);
    hits_.clear();
}

void UiModule::UpdateLayout() { Pass(false); }

// Lets the renderer draw for a target of another size: Screen is overridden for the pass and
// restored afterwards. A width or height of zero or less keeps the current size. The returned list
// belongs to the module and is refilled by the next call.
const DrawList2D& UiModule::BuildDrawList(int w, int h) {
    const int oldW = Screen::width, oldH = Screen::height;
    if (w > 0 && h > 0) Screen::width = w, Screen::height = h;
    Pass(true);
    Screen::width = oldW, Screen::height = oldH;
    return draw_.list;
}

SceneObject* UiModule::Raycast(Vector2 p) const {
    if (!hitsCurrent_) return nullptr;  // the list of a past frame
    for (auto it = hits_.rbegin(); it != hits_.rend(); ++it) {
        if (it->clip && !Inside(it->clipRect, p)) continue;
        if (Inside(it->rect, it->toLocal.Apply(p))) return it->obj;
    }
    return nullptr;
}

// ---------------------------------------------------------------- pointer events

// The start-of-frame pass lays out (fitters, layout groups) and collects the pointer targets. It
// runs only in a frame where either matters: a fitter or layout group is at work somewhere, or a
// pointer can meet the UI. A pointer is a touch, or a mouse once one has shown itself (before its
// first event it is nowhere, not at the corner its position reads), or a press or hover still to
// be ended. With neither (a touch screen between touches, a headless run, over screens that lay
// out nothing) there is nothing to place, hover, press or release; a kept subtree's memo then
// names an older pass, and the next pass works everything out once. Keyboard navigation makes its
// own pass when it acts, and the drawing pass places what it draws by itself.
bool UiModule::PointerAbout() const {
    return Input::touchCount() > 0 || Input::mousePresent() || pointer_.pressed || hovered_.Get() != nullptr;
}

void UiModule::OnFrameStart() {
    const bool pointer = PointerAbout();
    if (pointer || VerticalLayoutGroup::WorkingCount() > 0 || ContentSizeFitter::WorkingCount() > 0) UpdateLayout();
    if (pointer)
        Dispatch();
    else
        pointer_.pointerCurrentRaycast.Reset();  // no pointer: over nothing
    Navigate();
}

void UiModule::Navigate() {
    const auto& presses = Input::directionPresses();
    const bool activate = Input::GetKeyDown(KeyCode::Return) || Input::GetKeyDown(KeyCode::GamepadA);
    if (presses.empty() && !activate) return;
    // Where the widgets are is what the layouts make of them this frame.
    if (!hitsCurrent_) UpdateLayout();
    std::vector<Selectable*> onScreen;
    for (Canvas* c : Canvas::SortedRoots())
        for (Selectable* s : c->gameObject()->GetComponentsInChildren<Selectable>(false))
            if (s->IsInteractable()) onScreen.push_back(s);
    Selectable* current = Selectable::focused();
    if (current && std::find(onScreen.begin(), onScreen.end(), current) == onScreen.end()) current = nullptr;
    if (onScreen.empty()) {
        Selectable::SetFocused(nullptr);
        return;
    }
    if (!current) {
        // The first press shows where the focus is (the screen's first widget) instead of acting.
        Selectable::SetFocused(onScreen.front());
        return;
    }
    auto centre = [](Selectable* s) { return RectTransform::Of(s->gameObject())->screenRect().center(); };
    for (SwipeDirection d : presses) {
        const Vector2 dir = d == SwipeDirection::Left    ? Vector2(-1, 0)
                            : d == SwipeDirection::Right ? Vector2(1, 0)
                            : d == SwipeDirection::Up    ? Vector2(0, 1)
                                                         : Vector2(0, -1);
        const Vector2 from = centre(current);
        Selectable* best = nullptr;
        float bestScore = 0;
        for (Selectable* s : onScreen) {
            if (s == current) continue;
            const Vector2 v = centre(s) - from;
            const float along = v.x * dir.x + v.y * dir.y;
            if (along <= 1.0f) continue;  // not in that direction
            const float across = std::abs(v.x * dir.y - v.y * dir.x);
            // Straight ahead beats diagonal: sideways distance weighs double.
            const float score = along + 2.0f * across;
            if (!best || score < bestScore) best = s, bestScore = score;
        }
        if (best) current = best;
    }
    Selectable::SetFocused(current);
    if (activate)
        if (auto* click = dynamic_cast<IPointerClickHandler*>(current)) click->OnPointerClick(PointerEventData{});
}

void UiModule::OnSceneUnloaded() {
    pointer_ = PointerEventData{};
    hovered_.Reset();
    hits_.clear();
    hitsCurrent_ = false;
    ++pass_;  // no kept range holds
    havePosition_ = false;
}

void UiModule::OnObjectDestroyed(SceneObject& obj) {
    // Entries move up: no kept range of this list holds any longer.
    if (std::erase_if(hits_, [&obj](const Hit& h) { return h.obj == &obj; }) != 0) ++pass_;
}

void UiModule::Dispatch() {
    Vector2 pos;
    bool down = false, up = false;
    if (Input::touchCount() > 0) {
        const Touch t = Input::GetTouch(0);
        pos = t.position;
        const bool ended = t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
        down = !pointer_.pressed && (t.phase == TouchPhase::Began || ended || t.phase == TouchPhase::Moved);
        up = ended;
        // A real touch screen has no hover: the pointer leaves when the finger lifts.
        if (down) pressFromTouch_ = !(Input::mouseActsAsTouch && (Input::GetMouseButton(0) || Input::GetMouseButtonUp(0)));
    } else {
        pos = Input::mousePosition();
        down = !pointer_.pressed && Input::GetMouseButtonDown(0);
        up = Input::GetMouseButtonUp(0) || (pointer_.pressed && !Input::GetMouseButton(0));
        if (down) pressFromTouch_ = false;
    }
    pointer_.delta = havePosition_ ? pos - pointer_.position : Vector2(0, 0);
    pointer_.position = pos;
    havePosition_ = true;

    // A mouse that never showed itself is over nothing (a press or hover of a touch is being ended).
    SceneObject* hit = Input::touchCount() > 0 || Input::mousePresent() ? Raycast(pos) : nullptr;
    pointer_.pointerCurrentRaycast = hit;
    EnterExit(hit);
    if (down) Press(hit);
    Drag();
    if (const float wheel = Input::mouseScrollDelta(); wheel != 0.0f) {
        pointer_.scrollDelta = {0, wheel};
        ExecuteOn<IScrollHandler>(FindHandler<IScrollHandler>(hit), [&](IScrollHandler& h) { h.OnScroll(pointer_); });
        pointer_.scrollDelta = {0, 0};
    }
    if (up && pointer_.pressed) {
        Release(hit);
        if (pressFromTouch_) EnterExit(nullptr);
    }
}

// Compares the ancestor chains of the old and new targets and stops at the first shared object,
// since everything above it is shared too. Moving from row A to row B of one list sends exit to A
// and enter to B, while the list hears nothing. Exits run from the innermost object outwards,
// before the enters.
void UiModule::EnterExit(SceneObject* hit) {
    SceneObject* old = hovered_.Get();
    if (old == hit) return;
    chainOld_.clear();
    chainNew_.clear();
    for (Transform* t = old ? &old->transform() : nullptr; t; t = t->parent()) chainOld_.push_back(t->gameObject());
    for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent()) chainNew_.push_back(t->gameObject());
    hovered_ = hit;
    pointer_.pointerEnter = hit;
    auto contains = [](const std::vector<SceneObject*>& v, SceneObject* o) { return std::find(v.begin(), v.end(), o) != v.end(); };
    for (SceneObject* o : chainOld_) {
        if (contains(chainNew_, o)) break;
        ExecuteOn<IPointerExitHandler>(o, [&](IPointerExitHandler& h) { h.OnPointerExit(pointer_); });
    }
    for (SceneObject* o : chainNew_) {
        if (contains(chainOld_, o)) break;
        ExecuteOn<IPointerEnterHandler>(o, [&](IPointerEnterHandler& h) { h.OnPointerEnter(pointer_); });
    }
}

void UiModule::Press(SceneObject* hit) {
    pointer_.pressed = true;
    pointer_.eligibleForClick = true;
    pointer_.dragging = false;
    pointer_.useDragThreshold = true;
    pointer_.pressPosition = pointer_.position;
    pointer_.delta = {0, 0};
    // A press outside the focused field, including one on empty space, takes its focus away before
    // the new target receives its down event. Walking up from the hit lets the field's own
    // children count as inside.
    if (InputField* f = InputField::Focused()) {
        SceneObject* fo = f->gameObject();
        bool inside = false;
        for (Transform* t = hit ? &hit->transform() : nullptr; t && !inside; t = t->parent()) inside = t->gameObject() == fo;
        if (!inside) f->DeactivateInputField();
    }
    SceneObject* downTarget = FindHandler<IPointerDownHandler>(hit);
    pointer_.rawPointerPress = hit;
    // Objects that handle clicks but not presses are remembered as well, because Release needs a
    // pressed object to compare with. The drag target is searched separately, so a list can take
    // over a drag that began on a button inside it.
    pointer_.pointerPress = downTarget ? downTarget : FindHandler<IPointerClickHandler>(hit);
    pointer_.pointerDrag = FindHandler<IDragHandler>(hit);
    if (downTarget) ExecuteOn<IPointerDownHandler>(downTarget, [&](IPointerDownHandler& h) { h.OnPointerDown(pointer_); });
    if (SceneObject* d = pointer_.pointerDrag.Get())
        ExecuteOn<IInitializePotentialDragHandler>(d, [&](IInitializePotentialDragHandler& h) { h.OnInitializePotentialDrag(pointer_); });
}

void UiModule::Drag() {
    if (!pointer_.pressed) return;
    SceneObject* d = pointer_.pointerDrag.Get();
    if (!d) return;
    bool started = false;
    if (!pointer_.dragging) {
        const Vector2 moved = pointer_.position - pointer_.pressPosition;
        // Squared lengths avoid a square root: with threshold 10, a move of (6, 8) gives 100 and
        // starts the drag, while (6, 7) gives 85 and does not. With `useDragThreshold` false the
        // drag starts without movement.
        if (!pointer_.useDragThreshold || glm::dot(moved, moved) >= dragThreshold * dragThreshold) {
            ExecuteOn<IBeginDragHandler>(d, [&](IBeginDragHandler& h) { h.OnBeginDrag(pointer_); });
            pointer_.dragging = true;
            started = true;
        }
    }
    if (!pointer_.dragging) return;
    // A drag taken by another object (a list under a button) cancels the press: no click.
    if (pointer_.pointerPress.Get() != d) {
        // The pressed object gets its up event now; resetting `pointerPress` afterwards keeps
        // Release from sending it a second one.
        if (SceneObject* p = pointer_.pointerPress.Get())
            ExecuteOn<IPointerUpHandler>(p, [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
        pointer_.eligibleForClick = false;
        pointer_.pointerPress.Reset();
        pointer_.rawPointerPress.Reset();
    }
    // The frame that starts a drag sends OnDrag too, and later frames do so when the pointer has
    // moved.
    if (started || pointer_.delta != Vector2(0, 0))
        ExecuteOn<IDragHandler>(d, [&](IDragHandler& h) { h.OnDrag(pointer_); });
}

void UiModule::Release(SceneObject* hit) {
    SceneObject* press = pointer_.pointerPress.Get();
    if (press) ExecuteOn<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(pointer_); });
    SceneObject* clickTarget = FindHandler<IPointerClickHandler>(hit);
    // A click needs the release over the same handler that was pressed. Pressing a button, sliding
    // off and letting go sends the up event but no click.
    if (press && press == clickTarget && pointer_.eligibleForClick) {
        ++pointer_.clickCount;
        ExecuteOn<IPointerClickHandler>(press, [&](IPointerClickHandler& h) { h.OnPointerClick(pointer_); });
    }
    if (SceneObject* d = pointer_.pointerDrag.Get(); d && pointer_.dragging)
        ExecuteOn<IEndDragHandler>(d, [&](IEndDragHandler& h) { h.OnEndDrag(pointer_); });
    // The press state is cleared after the events, so handlers above still see the press and drag
    // they belong to.
    pointer_.pressed = false;
    pointer_.dragging = false;
    pointer_.eligibleForClick = false;
    pointer_.pointerPress.Reset();
    pointer_.rawPointerPress.Reset();
    pointer_.pointerDrag.Reset();
}

}  // namespace vq
