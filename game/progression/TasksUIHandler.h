#pragma once
// The task screen: one panel per daily task in a scrolling list, built from a pool of panels that
// only grows; each panel shows the title, the description, a progress bar and a claim button.
#include <vector>

#include "game/progression/TasksManager.h"
#include "platform/core/Engine.h"

namespace vq {
class Button;
class Image;
class Text;
}  // namespace vq

class ProgressBarUIHandler : public vq::Behaviour {
public:
    vq::Ref<vq::Image> progressBarImage;  // drawn filled to progress ÷ goal
    vq::Ref<vq::Text> progressText;

    void SetProgress(float progress, float goal, const std::string& text);
};

class TaskPanelUI : public vq::Behaviour {
public:
    vq::Ref<vq::Text> taskTitleText;
    vq::Ref<vq::Text> taskDescriptionText;
    vq::Ref<vq::Button> completeButton;
    // What the task pays ("+50").
    vq::Ref<vq::Text> rewardText;

    // Shows `challenge`, a record of the task manager's list (a claim marks it there).
    void SetTask(ChallengeData& challenge);
    void GiveRewards();
    // The task shown, looked up in the manager's list now: null when the list no longer holds it.
    ChallengeData* GetTask() const;

protected:
    void Awake() override;

private:
    void RefreshButtonTask();
    // The record is named by its place in the manager's list, never by address: a new day's list
    // replaces the records, and a remembered pointer would then point at freed memory.
    int challengeIndex = -1;
};

class TasksUIHandler : public vq::Behaviour {
public:
    static inline vq::Ref<TasksUIHandler> Instance;

    vq::ObjectTemplate taskPanelPrefab;
    vq::Ref<vq::SceneObject> taskPanelScrollViewContentParent;

    void SetupTaskPanels();
    const std::vector<vq::Ref<TaskPanelUI>>& GetPanelPool() const { return taskPanelPool; }

protected:
    void Awake() override;
    void OnEnable() override;

private:
    vq::Routine WaitForTasks();
    std::vector<vq::Ref<TaskPanelUI>> taskPanelPool;
};
