#pragma once
// Pointer events of the UI. A behaviour takes part by also deriving from one of the handler
// interfaces; the UI module calls it on the scene object under the pointer, or on the first parent
// that has a handler for that event (enter and exit go to every object from the hit up to the
// first one the pointer did not leave or enter).
#include "platform/core/MathTypes.h"
#include "platform/core/Object.h"

namespace vq {

class SceneObject;

struct PointerEventData {
    int pointerId = 0;                 // 0: the mouse's left button or touch 0
    Vector2 position{0, 0};            // screen pixels
    Vector2 delta{0, 0};               // since the previous frame
    Vector2 pressPosition{0, 0};
    Vector2 scrollDelta{0, 0};         // y > 0: wheel turned away from the user
    Ref<SceneObject> pointerCurrentRaycast;  // object of the topmost raycast target under the pointer
    Ref<SceneObject> pointerEnter;     // the object the pointer is over (deepest)
    Ref<SceneObject> pointerPress;     // the object that took the press
    Ref<SceneObject> rawPointerPress;  // the object hit at the press
    Ref<SceneObject> pointerDrag;      // the object receiving drag events
    bool eligibleForClick = false;
    bool dragging = false;
    bool useDragThreshold = true;
    bool pressed = false;
    int clickCount = 0;
};

class IPointerEnterHandler {
public:
    virtual ~IPointerEnterHandler() = default;
    virtual void OnPointerEnter(const PointerEventData& e) = 0;
};
class IPointerExitHandler {
public:
    virtual ~IPointerExitHandler() = default;
    virtual void OnPointerExit(const PointerEventData& e) = 0;
};
class IPointerDownHandler {
public:
    virtual ~IPointerDownHandler() = default;
    virtual void OnPointerDown(const PointerEventData& e) = 0;
};
class IPointerUpHandler {
public:
    virtual ~IPointerUpHandler() = default;
    virtual void OnPointerUp(const PointerEventData& e) = 0;
};
class IPointerClickHandler {
public:
    virtual ~IPointerClickHandler() = default;
    virtual void OnPointerClick(const PointerEventData& e) = 0;
};
// Called at the press on the drag target; may clear `useDragThreshold` to drag at once (sliders).
class IInitializePotentialDragHandler {
public:
    virtual ~IInitializePotentialDragHandler() = default;
    virtual void OnInitializePotentialDrag(PointerEventData& e) = 0;
};
class IBeginDragHandler {
public:
    virtual ~IBeginDragHandler() = default;
    virtual void OnBeginDrag(const PointerEventData& e) = 0;
};
class IDragHandler {
public:
    virtual ~IDragHandler() = default;
    virtual void OnDrag(const PointerEventData& e) = 0;
};
class IEndDragHandler {
public:
    virtual ~IEndDragHandler() = default;
    virtual void OnEndDrag(const PointerEventData& e) = 0;
};
class IScrollHandler {
public:
    virtual ~IScrollHandler() = default;
    virtual void OnScroll(const PointerEventData& e) = 0;
};

}  // namespace vq
