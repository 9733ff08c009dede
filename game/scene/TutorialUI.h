#pragma once
// The first-run tutorial's panel: drawn pictures of the three swipes, the instruction, the step
// counter, a success tick and the skip button ("SkipButton"), wired to the menu's play button.
#include "platform/render/Texture.h"

namespace vq {
class SceneObject;
}

namespace scene {
enum class SwipePicture { Left, Right, Up };
// A 256 × 256 picture of a finger dragging in that direction (made once, shared; drawn in the
// background: a reader of its pixels calls WaitForPixels first).
vq::TexturePtr SwipePictureTexture(SwipePicture which);
vq::SceneObject* BuildTutorialUI();
}  // namespace scene
