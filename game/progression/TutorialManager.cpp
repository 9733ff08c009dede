/*
 * Teaches the swipe controls one step at a time and remembers that the player has been through
 * them. Update turns key presses and drags into a direction word, and Judge compares it with the
 * word the current step requires. A match closes input, shows the success indicator if there is
 * one, and then moves to the next step or completes. Finishing and skipping share one ending,
 * which stores the seen flag, clears the input state and stops the routines.
 */
#include "game/progression/TutorialManager.h"

#include <cmath>

#include "game/run/GameManager.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/input/Input.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

void TutorialManager::Awake() {
    // The direction words must be spelled exactly as DirectionName and SwipeDirectionOf return
    // them, because Judge compares the strings. The order here is the order of the steps.
    tutorialSteps_ = {{swipeLeftImage, "Swipe left to move left", "left"},
                      {swipeRightImage, "Swipe right to move right", "right"},
                      {swipeUpImage, "Swipe up to jump", "up"}};
    if (skipButton) {
        vq::Ref<TutorialManager> self(this);
        skipButton->onClick.AddListener([self] {
            if (self) self->SkipTutorial();
        });
    }
    if (tutorialPanel) tutorialPanel->SetActive(false);
    if (successIndicator) successIndicator->SetActive(false);
}

void TutorialManager::OnPlayButtonPressed() {
    if (HasSeenTutorial())
        StartGame();
    else
        ShowTutorial();
}

// A missing key reads as 0, so a new player gets the tutorial.
bool TutorialManager::HasSeenTutorial() const { return vq::Prefs::GetInt(TUTORIAL_KEY, 0) == 1; }

void TutorialManager::ShowTutorial() {
    // Without the panel, its picture and its instruction there is nothing to show: the run simply
    // goes on unfrozen rather than waiting behind an invisible tutorial.
    if (!tutorialPanel || !tutorialImage || !tutorialText) {
        vq::Log::Warning("The tutorial lacks its panel, picture or instruction label; it is not shown");
        return;
    }
    if (pauseGameDuringTutorial) vq::Time::timeScale = 0.0f;
    currentStep_ = 0;
    tutorialPanel->SetActive(true);
    tutorialPanel->transform().SetAsLastSibling();
    ShowStep(0);
}

void TutorialManager::ShowStep(int stepIndex) {
    if (stepIndex < 0 || stepIndex >= static_cast<int>(tutorialSteps_.size())) return;
    const TutorialStep& step = tutorialSteps_[static_cast<std::size_t>(stepIndex)];
    if (tutorialImage) tutorialImage->texture = step.image;
    if (tutorialText) tutorialText->text = step.text;
    if (progressText) progressText->text = vq::Format("{0}/{1}", stepIndex + 1, static_cast<int>(tutorialSteps_.size()));
    // The one place that opens input; OnCorrectSwipe and CompleteTutorial close it.
    waitingForSwipe_ = true;
    vq::Log::Info(vq::Format("Showing step {0}: {1}", stepIndex + 1, step.text));
}

void TutorialManager::Update() {
    if (!tutorialPanel || !tutorialPanel->activeInHierarchy()) return;
    // Pausing and resuming the run (Escape) while the tutorial shows sets time running again; the
    // run stays frozen until the tutorial is done.
    if (pauseGameDuringTutorial && vq::Time::timeScale != 0.0f) vq::Time::timeScale = 0.0f;
    if (!waitingForSwipe_) return;
    // Arrow keys and a pad's stick or d-pad steer the ship, so they must teach the same steps.
    for (vq::SwipeDirection d : vq::Input::directionPresses()) {
        ProcessDirectionPress(DirectionName(d));
        // An accepted press may have closed input, and the drag code below does not check that
        // again: a drag released in the same frame would be judged as well.
        if (!waitingForSwipe_) return;
    }
    const bool touch = vq::Input::touchCount() > 0;
    const vq::Touch first = touch ? vq::Input::GetTouch(0) : vq::Touch{};
    if (vq::Input::GetMouseButtonDown(0) || (touch && first.phase == vq::TouchPhase::Began)) {
        // While a finger is down, its position is used instead of the mouse's, for the start and
        // the end of the drag alike.
        swipeStartPos_ = touch ? first.position : vq::Input::mousePosition();
        isSwiping_ = true;
    } else if (isSwiping_) {
        if (vq::Input::GetMouseButtonUp(0) || (touch && first.phase == vq::TouchPhase::Ended)) {
            const vq::Vector2 end = touch ? first.position : vq::Input::mousePosition();
            isSwiping_ = false;
            // A drag is judged once, on release, from its two end points; the path between them
            // does not count.
            ProcessSwipe(swipeStartPos_, end);
        }
    }
}

std::string TutorialManager::DirectionName(vq::SwipeDirection d) {
    switch (d) {
        case vq::SwipeDirection::Left: return "left";
        case vq::SwipeDirection::Right: return "right";
        case vq::SwipeDirection::Up: return "up";
        case vq::SwipeDirection::Down: return "down";
    }
    return "down";
}

std::string TutorialManager::SwipeDirectionOf(vq::Vector2 d) {
    // A drag of (30, -80) is "down", since 80 outweighs 30 and y is negative; (40, 40) is a tie
    // and gives "up".
    if (std::fabs(d.x) > std::fabs(d.y)) return d.x > 0 ? "right" : "left";
    return d.y > 0 ? "up" : "down";
}

void TutorialManager::ProcessSwipe(vq::Vector2 startPos, vq::Vector2 endPos) {
    const vq::Vector2 d = endPos - startPos;
    // The limit itself passes: with the default of 50, a drag of (30, 40) is exactly 50 long and
    // is judged. A shorter one leaves the step open for another try.
    if (std::sqrt(d.x * d.x + d.y * d.y) < minSwipeDistance) {
        vq::Log::Info("Swipe too short");
        return;
    }
    Judge(SwipeDirectionOf(d));
}

void TutorialManager::ProcessDirectionPress(const std::string& direction) {
    // Other code can call this directly, so it repeats the checks Update has already made.
    if (!waitingForSwipe_ || !tutorialPanel || !tutorialPanel->activeInHierarchy()) return;
    Judge(direction);
}

void TutorialManager::Judge(const std::string& direction) {
    if (currentStep_ < 0 || currentStep_ >= static_cast<int>(tutorialSteps_.size())) return;
    const std::string& required = tutorialSteps_[static_cast<std::size_t>(currentStep_)].swipeDirection;
    vq::Log::Info("Swipe detected: " + direction + ", Required: " + required);
    // A wrong direction leaves the step and the input state as they were, so the player can simply
    // try again.
    if (direction != required) {
        vq::Log::Info("Wrong swipe direction");
        return;
    }
    vq::Log::Info("Correct swipe! Moving to next step...");
    OnCorrectSwipe();
}

void TutorialManager::OnCorrectSwipe() {
    // Closed before the feedback starts, because currentStep_ still names the finished step until
    // the feedback ends.
    waitingForSwipe_ = false;
    if (successIndicator)
        StartRoutine(ShowSuccessFeedback());
    else
        AdvanceToNextStep();
}

vq::Routine TutorialManager::ShowSuccessFeedback() {
    if (successIndicator) {
        successIndicator->SetActive(true);
        successIndicator->transform().SetAsLastSibling();
    }
    // Real time: the game clock stands still while the tutorial shows.
    co_await vq::WaitRealtime(0.5f);
    if (successIndicator) successIndicator->SetActive(false);
    AdvanceToNextStep();
}

void TutorialManager::AdvanceToNextStep() {
    currentStep_ += 1;
    // With three steps, passing index 2 makes this 3, which no longer names a step, so the
    // tutorial completes.
    if (currentStep_ < static_cast<int>(tutorialSteps_.size()))
        ShowStep(currentStep_);
    else
        CompleteTutorial();
}

void TutorialManager::SkipTutorial() { CompleteTutorial(); }

void TutorialManager::CompleteTutorial() {
    // Skipping comes through here too, so a skipped tutorial also counts as seen.
    vq::Prefs::SetInt(TUTORIAL_KEY, 1);
    vq::Prefs::Save();
    waitingForSwipe_ = false;
    isSwiping_ = false;
    // A skip can come during the success feedback; left running, that routine would go on to
    // AdvanceToNextStep after the tutorial had closed.
    StopAllRoutines();
    // The stopped routine can no longer hide the indicator, so it is hidden here.
    if (successIndicator) successIndicator->SetActive(false);
    if (tutorialPanel) tutorialPanel->SetActive(false);
    // A pause opened over the tutorial holds until the player resumes it.
    const auto gm = GameManager::Instance;
    if (pauseGameDuringTutorial) vq::Time::timeScale = gm && gm->isPaused ? 0.0f : 1.0f;
    StartGame();
}

void TutorialManager::StartGame() { vq::Log::Info("Tutorial complete! Starting game..."); }

// Clears the stored flag without opening the panel; the tutorial returns at the next
// OnPlayButtonPressed.
void TutorialManager::ResetTutorial() {
    vq::Prefs::DeleteKey(TUTORIAL_KEY);
    vq::Prefs::Save();
    vq::Log::Info("Tutorial reset");
}

// Passes the current step without a swipe, through the same feedback and advance as a correct one.
void TutorialManager::ForceNextStep() {
    if (!tutorialPanel || !tutorialPanel->activeInHierarchy()) return;
    OnCorrectSwipe();
}
