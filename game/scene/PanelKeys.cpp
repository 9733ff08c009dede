/*
 * Sends keyboard and pad focus, and the back key, to whichever watched screen opened last. Watch
 * fills the list while the scene is built; Update then runs each frame, notices a screen opening
 * through its marker button and stamps it with a rising number, so the highest stamp among the
 * open screens marks the top one. Closing goes through the marker's own Press, so the button's
 * handlers decide what closing does.
 */
#include "game/scene/PanelKeys.h"

#include "platform/input/Input.h"
#include "game/scene/UIKit.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Selectable.h"

namespace {

// The screen a button belongs to: its ancestor right under a canvas root.
vq::SceneObject* ScreenOf(vq::SceneObject* o) {
    // From ProfileCloseButton the climb passes ProfileCard and stops at ProfilePanel, whose parent
    // is the canvas root.
    vq::Transform* t = &o->transform();
    while (t->parent() && t->parent()->parent()) t = t->parent();
    return t->gameObject();
}

}  // namespace

void PanelKeys::Watch(vq::Button* marker, bool closes) {
    if (marker) entries_.push_back(Entry{.marker = marker, .closes = closes});
}

void PanelKeys::FocusFirstButton(Entry& e) {
    vq::SceneObject* screen = ScreenOf(e.marker->gameObject());
    for (vq::Selectable* s : screen->GetComponentsInChildren<vq::Selectable>(false)) {
        if (!s->IsInteractable()) continue;
        vq::Selectable::SetFocused(s);
        e.wantsFocus = false;
        return;
    }
    // Nothing to focus yet (its buttons are still coming in): try again next frame.
}

void PanelKeys::Update() {
    Entry* top = nullptr;
    for (Entry& e : entries_) {
        const bool open = e.marker && e.marker->gameObject()->activeInHierarchy();
        if (open && !e.wasOpen) {
            e.openedAt = ++openings_;
            e.wantsFocus = true;
        }
        // Recorded before closed screens are skipped, so that a screen opened again gets a new
        // stamp and the focus.
        e.wasOpen = open;
        if (!open) continue;
        if (!top || e.openedAt > top->openedAt) top = &e;
    }
    if (!top) return;
    if (top->wantsFocus) FocusFirstButton(*top);
    const bool back = vq::Input::GetKeyDown(vq::KeyCode::Escape) || vq::Input::GetKeyDown(vq::KeyCode::GamepadB);
    // With the pause screen on top nothing is pressed, not even a closable screen beneath it.
    if (back && top->closes) top->marker->Press();
}

namespace scene {

void BuildPanelKeys() {
    auto* keys = vq::SceneObject::Create("PanelKeys")->AddComponent<PanelKeys>();
    auto watch = [&](const char* name, bool closes) {
        if (vq::SceneObject* o = scene::ui::FindAnyByName(name)) keys->Watch(o->GetComponent<vq::Button>(), closes);
    };
    watch("ResumeButton", false);
    for (const char* close : {"ShopCloseButton", "SettingsCloseButton", "DailyRewardCloseButton", "TasksCloseButton",
                              "LeaderboardCloseButton", "ProfileCloseButton"})
        watch(close, true);
}

}  // namespace scene
