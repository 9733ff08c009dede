#pragma once
// Samples input at the start of every frame. Install it before any module that reads input.
namespace vq {
void InstallInput();
}
