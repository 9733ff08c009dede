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
    // How many are enabled on active objects: with none (and no layout group) the frame's UI pass
    // has no layout to make, only pointer targets.
    static int WorkingCount() { return working_; }

protected:
    void OnEnable() override { ++working_; }
    void OnDisable() override { --working_; }

private:
    static inline int working_ = 0;  // main thread only, as every behaviour
};

}  // namespace vq
