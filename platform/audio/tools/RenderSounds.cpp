// Writes the game's synthesised effects and music loops as WAV files, to listen to them or to
// check them with `sox --i` / `sox FILE -n stat`.
//   vq_render_sounds OUT_DIR
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/audio/GameSounds.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const vq::GameSoundSet set = vq::RenderGameSounds();
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("rendered %zu effects and 3 loops in %.1f ms\n", set.effects.size(),
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::string error;
    if (!vq::WriteGameSounds(argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (const auto& n : vq::GameSoundNames()) std::printf("%-13s %6.3f s\n", n.c_str(), set.Find(n)->length());
    for (const auto& n : vq::GameMusicNames()) std::printf("%-13s %6.3f s\n", n.c_str(), set.Find(n)->length());
    return 0;
}
