/*
 * Show activates a panel and makes it the last sibling, so it draws over the others; back closes
 * all five together, or none if a reference is missing.
 */
#include "game/presentation/UIManager.h"

#include "platform/core/Log.h"

void UIManager::Show(const vq::Ref<vq::SceneObject>& panel) {
    if (!panel) return;
    panel->SetActive(true);
    // Above the menu and any panel opened before it.
    panel->transform().SetAsLastSibling();
}

void UIManager::back() {
    if (!ShipSelection || !Settings || !profilepanel || !leaderpanel || !taskPanel) {
        vq::Log::Warning("UiMange.back needs all five panels; the panels were left as they are");
        return;
    }
    for (auto* p : {&ShipSelection, &Settings, &profilepanel, &leaderpanel, &taskPanel}) (*p)->SetActive(false);
}
