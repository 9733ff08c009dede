#pragma once
// The ship catalogue of the game (shop order; the first is the free starter ship) and the ships'
// shop icons.
#include <vector>

#include "game/progression/ShipManager.h"
#include "platform/render/Texture.h"

namespace scene {

// Five ships with distinct models, rising prices (0, 500, 1500, 4000, 10000), icons, descriptions
// and small speed bonuses. Icons are asked for once per process and shared by every reload; the
// renderer draws each when it is first shown.
std::vector<ShipData> ShipCatalogue();

// The shop icon of a model: a render-target texture of (2 × size)² that the renderer draws with the
// scene's shaders (vq::ModelIcon) the first time something shows it, the model seen from the front
// right and above on a transparent ground.
vq::TexturePtr ShipIcon(const vq::ObjectTemplate& model, int size);

}  // namespace scene
