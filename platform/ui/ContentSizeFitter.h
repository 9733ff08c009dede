#pragma once
// Sets an element's height to what it needs: its VerticalLayoutGroup's preferred height (a list's
// content grows with its rows), or else its label's text height.
#include <cstdint>

#include "platform/core/Behaviour.h"

namespace vq {

enum class FitMode : std::uint8_t { Unconstrained, PreferredSize };

class ContentSizeFitter : public Behaviour {
public:
    FitMode verticalFit = FitMode::PreferredSize;
    // Sets the height now (the UI pass calls it each frame, before placing the element).
    void Fit();
};

}  // namespace vq
