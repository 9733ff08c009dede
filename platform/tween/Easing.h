#pragma once
// Easing curves (tweeny's implementations behind our names).
#include <optional>
#include <string_view>

namespace vq {

enum class Ease {
    Linear,
    InQuad, OutQuad, InOutQuad,
    InCubic, OutCubic, InOutCubic,
    InQuart, OutQuart, InOutQuart,
    InQuint, OutQuint, InOutQuint,
    InSine, OutSine, InOutSine,
    InExpo, OutExpo, InOutExpo,
    InCirc, OutCirc, InOutCirc,
    InBounce, OutBounce, InOutBounce,
    InElastic, OutElastic, InOutElastic,
    InBack, OutBack, InOutBack,
};

// The eased progress for a linear progress t in [0, 1] (0 → 0, 1 → 1; back and elastic curves
// overshoot in between).
float EaseValue(Ease ease, float t);
// "Linear", "OutBack", "InOutSine", ... (the enumerator's name), for scene data and logs.
std::string_view EaseName(Ease ease);
std::optional<Ease> EaseFromName(std::string_view name);

}  // namespace vq
