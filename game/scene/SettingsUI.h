#pragma once
// The settings screen: the sound section (music and effects volumes, their switches and test
// buttons) on a card over the menu, opened by the menu's "SettingsButton" and closed by its own
// "SettingsCloseButton".
namespace vq {
class SceneObject;
}

namespace scene {
// Builds "SettingsPanel" (hidden) on the scene's canvas and wires the two buttons. Call after the
// menu exists. Returns the panel.
vq::SceneObject* BuildSettingsUI();
}  // namespace scene
