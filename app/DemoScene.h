#pragma once
namespace velquor {
// A small scene that exercises timed routines, object templates and a scene reload; the default
// scene of `--demo` runs and of builds without the game.
void RegisterDemoScene(int buildIndex);
}  // namespace velquor
