#pragma once
// Pictures for images: PNG files (through stb_image) and procedural shapes with smooth edges.
// Procedural pictures are made once and shared.
#include <string>

#include "platform/render/Texture.h"

namespace vq {

class UiTextures {
public:
    // Loads a PNG (or any format stb_image reads). A missing or corrupt file logs an error and
    // returns null (the image then draws its plain colour). Loaded files are cached by path.
    static TexturePtr Load(const std::string& path);
    // Decodes an image held in memory; null with an error line when it is not a picture.
    static TexturePtr Decode(const std::string& name, const unsigned char* data, std::size_t size);

    // White shapes with anti-aliased edges (coverage in alpha).
    static TexturePtr RoundedRect();         // 64×64, corner radius 24 px: use with border 24
    static TexturePtr Circle();              // 128×128 disc
    static TexturePtr Ring(float thickness = 0.18f);  // ring, thickness as a fraction of the radius
    static TexturePtr Arrow();               // 128×128 arrow pointing right
    static constexpr float kRoundedRectRadius = 24.0f;
};

}  // namespace vq
