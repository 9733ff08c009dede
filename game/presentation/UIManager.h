/*
 * Each button method hands its own panel to the shared Show, which ignores an empty reference, so
 * opening works with some panels unset, while back needs all of them.
 */
#pragma once
// Opens and closes the menu's side panels from buttons.
#include "platform/core/Engine.h"

class UIManager : public vq::Behaviour {
public:
    vq::Ref<vq::SceneObject> ShipSelection;
    vq::Ref<vq::SceneObject> Settings;
    vq::Ref<vq::SceneObject> profilepanel;
    vq::Ref<vq::SceneObject> leaderpanel;
    vq::Ref<vq::SceneObject> taskPanel;

    void ship() { Show(ShipSelection); }
    void settingsopen() { Show(Settings); }
    void profile() { Show(profilepanel); }
    void leader() { Show(leaderpanel); }
    void task() { Show(taskPanel); }
    void back();

private:
    static void Show(const vq::Ref<vq::SceneObject>& panel);
};
