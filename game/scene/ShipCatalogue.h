#pragma once
// The ship catalogue of the game (shop order; the first is the free starter ship) and the small
// software renderer that bakes each ship's shop icon from its model.
#include <vector>

#include "game/progression/ShipManager.h"
#include "platform/render/Texture.h"

namespace scene {

// Five ships with distinct models, rising prices (0, 500, 1500, 4000, 10000), icons, descriptions
// and small speed bonuses. Icons are baked once per process, in the background (a reader of their
// pixels calls WaitForPixels first), and shared by every reload.
std::vector<ShipData> ShipCatalogue();

// A `size` × `size` picture of the model seen from the front-right and above, lit like the scene,
// on a transparent background: rendered on the CPU, so it is the same headless and on any GPU.
vq::TexturePtr BakeModelIcon(const vq::ObjectTemplate& model, int size);
// The same picture drawn on a texture worker: the model's faces are taken now (on this thread), the
// pixels are ready when the texture's WaitForPixels() returns.
vq::TexturePtr BakeModelIconInBackground(const vq::ObjectTemplate& model, int size);

}  // namespace scene
