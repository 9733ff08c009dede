#pragma once
// Pictures drawn off the main thread. Procedural textures (icons baked from models, tutorial
// drawings) take milliseconds each; drawn at scene build they would hold back the first frame,
// though nothing shows them until a panel opens. Here the texture exists at once with its name and
// size, a worker fills its pixels, and the first reader waits for them (Texture2D::WaitForPixels;
// the renderer does so before its upload), so what is shown is always the finished picture.
//
//   auto icon = vq::DrawTextureInBackground("ArrowIcon", 160, 160, [tris](vq::Texture2D& t) { Raster(tris, t); });
//
// `draw` runs on a worker thread: it may write the elements of `t.pixels` (already sized w × h × 4,
// transparent) and read what it captured, nothing else of the engine. The pixels must depend only
// on what it captured, so headless runs stay alike however the threads are scheduled.
//
// The workers (at most four, fewer on small machines, started at the first job) belong to the
// process; its exit waits for none of them. Where no frame is ever shown (`Screen::drawn` false:
// the run verifier, a headless replay) no worker starts: the first reader draws the picture when
// it waits for it, and a picture nobody reads is never drawn.
#include <functional>
#include <string>

#include "platform/render/Texture.h"

namespace vq {

TexturePtr DrawTextureInBackground(std::string name, int width, int height, std::function<void(Texture2D&)> draw);

// Waits until every job handed out so far has finished (tests and benches).
void WaitForTextureJobs();

}  // namespace vq
