#pragma once
// The share sheet's system clipboard on the desktop: SDL's, while a real display runs (the offscreen
// and dummy drivers have none, and the share sheet's own copy serves there).
namespace vq {

void InstallSdlClipboard();

}  // namespace vq
