#pragma once
// The first-run swipe tutorial: three steps (left, right, up) shown over a frozen run until the
// player makes each swipe, or skips. Seen once, it never shows again ("HasSeenTutorial" = 1).
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/core/MathTypes.h"
#include "platform/input/Input.h"
#include "platform/render/Texture.h"

namespace vq {
class Button;
class Image;
class Text;
}  // namespace vq

class TutorialManager : public vq::Behaviour {
public:
    struct TutorialStep {
        vq::TexturePtr image;
        std::string text;
        std::string swipeDirection;  // "left", "right", "up" or "down"
    };

    // -- Tutorial Panel
    vq::Ref<vq::SceneObject> tutorialPanel;
    vq::Ref<vq::Image> tutorialImage;
    vq::Ref<vq::Text> tutorialText;
    vq::Ref<vq::Button> skipButton;
    vq::Ref<vq::Text> progressText;
    // -- Tutorial Images
    vq::TexturePtr swipeLeftImage, swipeRightImage, swipeUpImage;
    // -- Settings
    float minSwipeDistance = 50.0f;
    bool pauseGameDuringTutorial = true;
    // -- Feedback
    vq::Ref<vq::SceneObject> successIndicator;

    void OnPlayButtonPressed();
    void SkipTutorial();
    void ResetTutorial();
    void ForceNextStep();
    // A directional press (arrow key, gamepad) counts as a swipe in that direction. Input devices
    // that report presses rather than drags call this; drags arrive through the touch path.
    void ProcessDirectionPress(const std::string& direction);

    int currentStep() const { return currentStep_; }
    bool waitingForSwipe() const { return waitingForSwipe_; }
    bool isShowing() const { return tutorialPanel && tutorialPanel->activeInHierarchy(); }
    const std::vector<TutorialStep>& steps() const { return tutorialSteps_; }
    // The direction a drag of `d` screen pixels names: the larger axis wins, ties go vertical.
    static std::string SwipeDirectionOf(vq::Vector2 d);
    static std::string DirectionName(vq::SwipeDirection d);

protected:
    void Awake() override;
    void Update() override;

private:
    void ProcessSwipe(vq::Vector2 startPos, vq::Vector2 endPos);
    void Judge(const std::string& direction);
    void OnCorrectSwipe();
    vq::Routine ShowSuccessFeedback();
    void AdvanceToNextStep();
    bool HasSeenTutorial() const;
    void ShowTutorial();
    void ShowStep(int stepIndex);
    void CompleteTutorial();
    void StartGame();

    int currentStep_ = 0;
    static constexpr const char* TUTORIAL_KEY = "HasSeenTutorial";
    bool waitingForSwipe_ = false;
    vq::Vector2 swipeStartPos_{0, 0};
    bool isSwiping_ = false;
    std::vector<TutorialStep> tutorialSteps_;
};
