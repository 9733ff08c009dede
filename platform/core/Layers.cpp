/*
 * Maps layer names to indices by linear search, and indices back to names, through one fixed
 * table.
 */
#include "Layers.h"

#include <array>

namespace vq {

namespace {
// The position is the layer index, so the order must match the constants in Layers.
constexpr std::array<std::string_view, 6> kNames{"Default", "TransparentFX", "Ignore Raycast", "", "Water", "UI"};
}

int Layers::NameToLayer(std::string_view name) {
    if (name.empty()) return -1;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (kNames[i] == name) return static_cast<int>(i);
    return -1;
}

std::string_view Layers::LayerToName(int layer) {
    if (layer < 0 || layer >= static_cast<int>(kNames.size())) return {};
    return kNames[static_cast<std::size_t>(layer)];
}

}  // namespace vq
