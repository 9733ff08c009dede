#pragma once
// Pictures of models (a shop's ship icons) drawn by the renderer itself, with the scene's shaders,
// into render-target textures, and only when something first shows them: a headless run or a
// verification that never draws a frame never pays for one.
//
//   TexturePtr icon = vq::ModelIcon::Request("ArrowIcon", 320, model, {28, -145, 0});
//   image->texture = icon;  // the first frame that draws this image draws the picture first
//
// The texture is a render target of size × size. A backend that draws an overlay command (or
// anything else) showing a texture with a pending picture calls ModelIcon::Draw for it before the
// frame, which hands it the picture's frame to render into the texture; the picture then stays
// until the texture is gone.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/render/RenderFrame.h"
#include "platform/render/Texture.h"

namespace vq {

class ModelIcon {
public:
    // A transparent size × size picture of `model` seen from `viewEuler` (degrees; the camera's
    // turn, looking at the model's centre), fitted to the model's bounds, lit by a fixed light from
    // the upper left and the scene's ambient light. Main thread.
    static TexturePtr Request(std::string name, int size, ObjectTemplate model, Vector3 viewEuler);

    // Whether any requested picture is still undrawn (one load: the backends' per-frame check).
    static bool AnyPending();
    // Whether `texture` waits for its picture.
    static bool Pending(const Texture2D* texture);
    // Draws the picture of `texture`: builds its frame into `out` from a copy of the model (made
    // inactive, so nothing in it wakes), calls `render` with it (the backend draws it into the
    // texture), destroys the copy and forgets the request. False when `texture` has no pending
    // picture or its model builds nothing to draw. Main thread.
    static bool Draw(const Texture2D* texture, RenderFrame& out, const std::function<void(const RenderFrame&)>& render);
    // Forgets every request (tests).
    static void ResetForTests();
};

}  // namespace vq
