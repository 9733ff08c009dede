#pragma once
// Named collision and rendering layers. Masks are bit sets of layer indices.
#include <string_view>

namespace vq {

struct Layers {
    static constexpr int Default = 0;
    static constexpr int TransparentFX = 1;
    static constexpr int IgnoreRaycast = 2;
    static constexpr int Water = 4;
    static constexpr int UI = 5;
    static constexpr int Count = 32;
    static constexpr unsigned AllMask = 0xFFFFFFFFu;
    // Index of a named layer, or -1.
    static int NameToLayer(std::string_view name);
    static std::string_view LayerToName(int layer);
    static constexpr unsigned Mask(int layer) { return layer >= 0 && layer < Count ? (1u << layer) : 0u; }
};

}  // namespace vq
