#pragma once
// The combo tracker. Declared with the operations the run core calls; the streak rules, the panel
// and the statistics come with the combo work. The scene places no ComboSystem yet, so the callers
// skip every call.
#include "platform/core/Engine.h"

class ComboSystem : public vq::Behaviour {
public:
    static inline vq::Ref<ComboSystem> Instance;

    void OnCollectibleCollected() {}
    void OnLaneChange(float /*laneChangeTime*/) {}
    void ResetCombos() { currentMultiplier = 1.0f; }
    float GetScoreMultiplier() const { return currentMultiplier; }

    float currentMultiplier = 1.0f;

protected:
    void Awake() override {
        if (Instance && Instance.Get() != this) {
            vq::Destroy(gameObject());
            return;
        }
        Instance = this;
    }
};
