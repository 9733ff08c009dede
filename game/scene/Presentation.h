#pragma once
// The scene's presentation and hygiene objects: the sky list and its blender, the lane markings,
// the fly-to-counter icon and its target, the button animator, the safe-area fit, the side-panel
// toggles, the clean-up after each load and the ship's height watch.
#include <vector>

#include "platform/render/Material.h"

class GameManager;
namespace vq {
class SceneObject;
}

namespace scene {
// The four skies the difficulty steps walk through, made once: violet nebula, deep teal, ember red,
// green-gold aurora. The first is the sky of a fresh start.
const std::vector<vq::MaterialPtr>& GameSkies();
void BuildPresentation(GameManager* gm, vq::SceneObject* ship);
}  // namespace scene
