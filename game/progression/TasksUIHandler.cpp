/*
 * Fills the daily task list on screen and pays out finished tasks. When the screen is enabled, a
 * routine waits for the task manager to hold its challenges, then the panel pool is grown to match
 * and each panel is bound to one record by index. A panel looks its record up again whenever it
 * redraws or claims, so the manager's list stays the one source of what is shown. A claim marks
 * and saves the record, pays the collectibles, redraws the panel and then reports to analytics.
 */
#include "game/progression/TasksUIHandler.h"

#include "game/online/AnalyticsManager.h"

#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "platform/storage/Prefs.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

void ProgressBarUIHandler::SetProgress(float progress, float goal, const std::string& text) {
    bridge::SetLabel(progressText, text);
    // A goal of zero gives an empty bar instead of a division by zero. The ratio is not clamped
    // here: 3 of 4 gives 0.75, and progress past the goal gives more than 1.
    if (progressBarImage) progressBarImage->fillAmount = goal != 0.0f ? progress / goal : 0.0f;
}

void TaskPanelUI::Awake() {
    // The template's button claims the panel's task.
    if (completeButton) {
        // The listener holds a Ref and tests it, so a click that arrives after the panel is
        // destroyed does nothing.
        vq::Ref<TaskPanelUI> self(this);
        completeButton->onClick.AddListener([self] {
            if (self) self->GiveRewards();
        });
    }
}

void TaskPanelUI::SetTask(ChallengeData& challenge) {
    // Reset first, so a record that is not in the manager's list leaves the panel bound to no task
    // rather than to its previous one.
    challengeIndex = -1;
    if (auto tasks = TasksManager::Instance) {
        // Records are matched by address, so the caller must pass a reference into this very list;
        // a copy with equal contents would not be found.
        const auto& list = tasks->currentData.dailyChallenges;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (&list[i] == &challenge) challengeIndex = static_cast<int>(i);
    }
    RefreshButtonTask();
}

// The index is checked against the list's present size on each call, because the list may have
// shrunk since SetTask. After a replacement of equal length, the panel shows whichever record now
// stands at that index.
ChallengeData* TaskPanelUI::GetTask() const {
    auto tasks = TasksManager::Instance;
    if (!tasks || challengeIndex < 0) return nullptr;
    auto& list = tasks->currentData.dailyChallenges;
    return static_cast<std::size_t>(challengeIndex) < list.size() ? &list[static_cast<std::size_t>(challengeIndex)]
                                                                  : nullptr;
}

void TaskPanelUI::RefreshButtonTask() {
    ChallengeData* shown = GetTask();
    if (!shown) return;
    const ChallengeData& task = *shown;
    bridge::SetLabel(taskTitleText, task.ChallangeTitle());
    bridge::SetLabel(taskDescriptionText, task.Description());
    bridge::SetLabel(rewardText, vq::Format("+{0}", TasksManager::RewardFor(task.taskDifficulty)));
    vq::Text* caption = completeButton ? completeButton->GetLabel() : nullptr;
    // The button can be pressed in one state alone, finished and not yet claimed; GiveRewards
    // tests the same condition again before paying.
    if (task.isCompleted && !task.rewardClaimed) {
        if (completeButton) completeButton->interactable = true;
        if (caption) caption->text = "Claim";
    } else {
        if (completeButton) completeButton->interactable = false;
        if (caption) caption->text = task.rewardClaimed ? "Claimed" : "Incomplete";
    }
    // A finished task shows where it ended (1/1, a full bar) while it waits for its claim too, not
    // whatever the panel showed before.
    const std::string text = vq::Format("{0}/{1}", task.progress, task.goal);
    if (auto* bar = gameObject()->GetComponentInChildren<ProgressBarUIHandler>(true))
        bar->SetProgress(static_cast<float>(task.progress), static_cast<float>(task.goal), text);
}

void TaskPanelUI::GiveRewards() {
    ChallengeData* task = GetTask();
    // Only a finished task pays, and only once.
    if (!task || !task->isCompleted || task->rewardClaimed) return;
    vq::Log::Info("Rewards given for task: Update the UI with coins now:" + task->ChallangeTitle());
    task->rewardClaimed = true;
    // The claim is written to the task file before the currency is paid: a crash in between loses
    // one reward rather than paying the same task twice on the next launch.
    if (auto tasks = TasksManager::Instance) tasks->Save();
    const int reward = TasksManager::RewardFor(task->taskDifficulty);
    if (auto gm = GameManager::Instance) {
        gm->AddCollectibles(reward);
    } else {
        // With no game manager, the reward is added straight to the stored total. A missing key
        // counts as 0, so a first reward of 50 stores 50.
        vq::Prefs::SetInt("TotalCollectibles", vq::Prefs::GetInt("TotalCollectibles", 0) + reward);
        vq::Prefs::Save();
    }
    vq::Log::Info(vq::Format("Task reward: +{0} collectibles", reward));
    // The claimed flag is already set, so this redraw disables the button and captions it
    // "Claimed".
    RefreshButtonTask();
    // Reported only when the analytics manager exists: calling an absent one would end the game.
    if (auto analytics = AnalyticsManager::Instance) {
        // Either name can be null; the enum's number is then sent as text.
        const char* goal = GoalTypeName(task->goalType);
        const char* difficulty = TaskDifficultyName(task->taskDifficulty);
        analytics->LogTaskCompletion(goal ? goal : std::to_string(static_cast<int>(task->goalType)),
                                     difficulty ? difficulty : std::to_string(static_cast<int>(task->taskDifficulty)));
    }
}

void TasksUIHandler::Awake() { Instance = this; }

void TasksUIHandler::OnEnable() { StartRoutine(WaitForTasks()); }

vq::Routine TasksUIHandler::WaitForTasks() {
    while (true) {
        auto tasks = TasksManager::Instance;
        // A list of one still counts as not ready, and the check is repeated every frame.
        if (tasks && tasks->currentData.dailyChallenges.size() > 1) break;
        co_await vq::NextFrame{};
    }
    SetupTaskPanels();
}

void TasksUIHandler::SetupTaskPanels() {
    auto tasks = TasksManager::Instance;
    if (!tasks) return;
    auto& list = tasks->currentData.dailyChallenges;
    // Panels of destroyed copies (a reload of a hand-built list) are dropped from the pool.
    std::erase_if(taskPanelPool, [](const vq::Ref<TaskPanelUI>& p) { return !p; });
    // Panels from earlier calls are reused: with 3 in the pool and 5 tasks, two copies are made.
    while (taskPanelPool.size() < list.size() && taskPanelPrefab && taskPanelScrollViewContentParent) {
        vq::SceneObject* copy = vq::Instantiate(taskPanelPrefab, &taskPanelScrollViewContentParent->transform());
        auto* panel = copy ? copy->GetComponent<TaskPanelUI>() : nullptr;
        if (!panel) {
            vq::Log::Error("The task panel template has no TaskPanelUI");
            if (copy) vq::Destroy(copy);
            // Leaving the loop matters: the pool has not grown, so the same failure would repeat
            // forever.
            break;
        }
        taskPanelPool.emplace_back(panel);
    }
    // The pool can be longer than the list. Surplus panels are hidden and kept for a longer list
    // later.
    for (std::size_t i = 0; i < taskPanelPool.size(); ++i) {
        TaskPanelUI* panel = taskPanelPool[i].Get();
        if (i < list.size()) {
            panel->gameObject()->SetActive(true);
            panel->SetTask(list[i]);
        } else {
            panel->gameObject()->SetActive(false);
        }
    }
}
