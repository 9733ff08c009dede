#pragma once
// A small showcase scene: lit primitives (opaque, metallic, emissive, translucent) on a floor under a
// procedural night sky, a sun, coloured point lights and a looping particle fountain. Used by the
// render smoke tests and handy to check a renderer by eye.
namespace vq {

void BuildRenderDemoScene();

}  // namespace vq
