// The progression screens in the real scene: the task screen's panels and claims, the menu buttons
// that open the three panels, the player's model container and the start order of the ship bonus.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/progression/DailyRewardsManager.h"
#include "game/progression/ShipManager.h"
#include "game/progression/ShipSelectionUI.h"
#include "game/progression/TasksManager.h"
#include "game/progression/TasksUIHandler.h"
#include "platform/anim/Animator.h"
#include "platform/device/Clock.h"
#include "platform/render/Camera.h"
#include "platform/render/ModelIcon.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "game/scene/ShipCatalogue.h"
#include "platform/render/ModelIcon.h"

using namespace gametest;

namespace {

// Checks the progression screens in the loaded game scene, pressing buttons by object name as a
// player would. Tests put values in the store first, because Load is when the managers read them,
// then press, step and compare. Results are read from several places that must agree: labels on
// screen, fields of the live managers, the preference store and the task file on disk. The clock
// is pinned to one date, so the daily reset and the daily reward behave alike on each run.
class ProgressionSceneTest : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // Set before a test calls Load, so the scene's daily checks see this date and not the
        // machine's.
        vq::Clock::SetNow("2026-06-01T10:00:00");
    }
    void TearDown() override {
        vq::Clock::Reset();
        SceneWorld::TearDown();
    }
    static vq::SceneObject* Obj(const char* name) { return vq::SceneObject::Find(name); }
    // Looks at the whole parent chain, so a panel under a hidden parent counts as hidden. A name
    // that is not found also gives false.
    static bool Shown(const char* name) {
        vq::SceneObject* o = Obj(name);
        return o && o->activeInHierarchy();
    }
    // A copy of what one panel shows at the moment of reading. It does not follow later changes,
    // so tests call Panels again after each action.
    struct PanelView {
        bool active;
        std::string title, caption, progress;
        bool clickable;
        float fill;
    };
    // Lists the pool in its own order, hidden panels included, which lets tests tell a hidden
    // panel from one that was never made. Without a screen the list is empty, so tests check the
    // size before indexing.
    static std::vector<PanelView> Panels() {
        std::vector<PanelView> out;
        auto screen = TasksUIHandler::Instance;
        if (!screen) return out;
        for (const auto& p : screen->GetPanelPool()) {
            PanelView v{};
            v.active = p->gameObject()->activeSelf();
            v.title = p->taskTitleText->text;
            v.caption = p->completeButton->GetLabel()->text;
            v.clickable = p->completeButton->interactable;
            // The true argument includes inactive children; without it the bar of a hidden panel
            // would not be found and the next line would use null.
            auto* bar = p->gameObject()->GetComponentInChildren<ProgressBarUIHandler>(true);
            v.progress = bar->progressText->text;
            v.fill = bar->progressBarImage->fillAmount;
            out.push_back(v);
        }
        return out;
    }
    // Parses with exceptions off, so a missing or broken file gives a discarded value and not a
    // throw. It reads the disk afresh on each call, which shows what was really saved.
    nlohmann::json TaskFile() const {
        std::ifstream in(dir / "daily_tasks.json");
        return nlohmann::json::parse(in, nullptr, false);
    }
};

}  // namespace

// Loading the scene already counts as today's login, so the first task is finished and waits for
// its claim while the other four start from zero.
TEST_F(ProgressionSceneTest, TheTaskScreenAfterADailyReset) {
    Load();
    Press("TasksButton");
    // The panels are filled in a later frame and not inside the button press, so one frame must
    // pass before they are read.
    Step();
    EXPECT_TRUE(Shown("TasksPanel"));
    auto panels = Panels();
    ASSERT_EQ(panels.size(), 5u);
    EXPECT_EQ(panels[0].title, "Login");
    EXPECT_EQ(panels[0].caption, "Claim");
    EXPECT_TRUE(panels[0].clickable);
    // The finished task shows where it ended while it waits for its claim.
    EXPECT_EQ(panels[0].progress, "1/1");
    EXPECT_FLOAT_EQ(panels[0].fill, 1.0f);
    // Entry 0 is a blank in both tables, so that the index matches the panel number; the login
    // panel is checked above.
    const char* progress[] = {"", "0/1", "0/3", "0/5", "0/7"};
    const char* titles[] = {"", "Share the Game", "Complete a Level (Easy)", "Complete a Level (Medium)",
                            "Complete a Level (Hard)"};
    for (std::size_t i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(panels[i].active);
        EXPECT_EQ(panels[i].title, titles[i]);
        EXPECT_EQ(panels[i].caption, "Incomplete");
        EXPECT_FALSE(panels[i].clickable);
        EXPECT_EQ(panels[i].progress, progress[i]);
        EXPECT_FLOAT_EQ(panels[i].fill, 0.0f);
    }
}

// The claim must reach the file at once, with no save or scene change in between, and must mark
// the claimed entry only.
TEST_F(ProgressionSceneTest, ClaimingATaskMarksItClaimedInTheFile) {
    Load();
    Press("TasksButton");
    Step();
    vq::LogCapture cap;
    Press("TaskClaimButton");  // the first panel's
    auto panels = Panels();
    ASSERT_EQ(panels.size(), 5u);
    EXPECT_EQ(panels[0].caption, "Claimed");
    EXPECT_FALSE(panels[0].clickable);
    EXPECT_EQ(panels[0].progress, "1/1");
    EXPECT_FLOAT_EQ(panels[0].fill, 1.0f);
    EXPECT_TRUE(cap.Contains("Rewards given for task: Update the UI with coins now:Login"));
    // Read after the press, so this is the state written by the claim. Entry 1 is checked as well,
    // to catch a write that marks the whole list.
    auto file = TaskFile();
    EXPECT_EQ(file["dailyChallenges"][0]["rewardClaimed"], true);
    EXPECT_EQ(file["dailyChallenges"][1]["rewardClaimed"], false);
}

TEST_F(ProgressionSceneTest, EachTaskPaysByItsDifficultyShowsItAndAClaimPaysOnce) {
    struct Case {
        TaskDifficulty difficulty;
        int reward;
    };
    const Case cases[] = {{TaskDifficulty::Engagement, 25}, {TaskDifficulty::Easy, 50}, {TaskDifficulty::Medium, 100},
                          {TaskDifficulty::Hard, 200},      {TaskDifficulty::Extreme, 400}};
    for (const Case& c : cases) EXPECT_EQ(TasksManager::RewardFor(c.difficulty), c.reward);
    // The value 9 lies outside the listed difficulties and must pay nothing.
    EXPECT_EQ(TasksManager::RewardFor(static_cast<TaskDifficulty>(9)), 0);

    // Stored before Load, so the run manager starts with 30 and the login claim brings it to 55.
    vq::Prefs::SetInt("TotalCollectibles", 30);
    Load();
    Press("TasksButton");
    Step();
    auto screen = TasksUIHandler::Instance;
    ASSERT_TRUE(screen);
    // A reference to the screen's own pool, so the panels used below are the live ones and not
    // copies.
    const auto& pool = screen->GetPanelPool();
    ASSERT_EQ(pool.size(), 5u);
    // Every panel says what it pays (login 25, share 25, the three run tasks 50, 100, 200).
    const char* shown[] = {"+25", "+25", "+50", "+100", "+200"};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(pool[i]->rewardText->text, shown[i]) << i;
    Press("TaskClaimButton");  // the login task's
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 55);
    // Checked on disk as well as in memory, so the payment is already saved at this point.
    EXPECT_EQ(StoredIntOnDisk("TotalCollectibles"), 55);
    EXPECT_EQ(vq::SceneObject::Find("MenuCollectiblesText")->GetComponent<vq::Text>()->text, "Collectibles: 55");
    // A second claim of the same task pays nothing.
    pool[0]->GiveRewards();
    // GiveRewards is called directly, past the disabled button, so the method itself must refuse.
    // A second payment would give 80.
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 55);
    // Nor does an unfinished one.
    pool[2]->GiveRewards();
    // The third panel's task would add 50 and make 105. Its claim flag in the file must stay false
    // too, or the reward would be lost once the task is finished.
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 55);
    EXPECT_EQ(TaskFile()["dailyChallenges"][2]["rewardClaimed"], false);
}

TEST_F(ProgressionSceneTest, MidnightDuringALaunchGivesANewDaysTasksOnTheNextReturnToTheMenu) {
    // Replaces the date from SetUp and must come before Load, so that the first task list belongs
    // to 1 June.
    vq::Clock::SetNow("2026-06-01T23:59:00");
    Load();
    StepSeconds(0.5);
    Press("TasksButton");
    Step();
    Press("TaskClaimButton");
    // Confirms that the old day's login was claimed. Without this, the unclaimed flag found after
    // midnight would prove nothing.
    ASSERT_EQ(TaskFile()["dailyChallenges"][0]["rewardClaimed"], true);
    Press("TasksCloseButton");
    GameManager::Instance->skipMenuOnLoad = false;
    Press("PlayButton");
    StepSeconds(1.0);
    // The date changes while a run is in progress; the new list is looked for only after the
    // return to the menu.
    vq::Clock::SetNow("2026-06-02T00:01:00");
    GameManager::Instance->MainMenu();
    StepSeconds(0.5);
    auto file = TaskFile();
    // The size is asserted first, because the lines below index into the array.
    ASSERT_EQ(file["dailyChallenges"].size(), 5u);
    EXPECT_EQ(file["dailyChallenges"][0]["ChallengeDate"], "2026-06-02");
    EXPECT_EQ(file["dailyChallenges"][0]["rewardClaimed"], false);
    EXPECT_EQ(file["dailyChallenges"][0]["isCompleted"], true);  // today's login
    EXPECT_EQ(vq::Prefs::GetString("LastDailyDate"), "2026-06-02");
}

// Panels are made once and used again. Opening the screen a second time must still give five, not
// ten, and a shorter list must switch off the surplus panels and keep them in the pool.
TEST_F(ProgressionSceneTest, ReopeningReusesPanelsAndAShorterListHidesTheRest) {
    Load();
    Press("TasksButton");
    Step();
    Press("TasksCloseButton");
    EXPECT_FALSE(Shown("TasksPanel"));
    Press("TasksButton");
    Step();
    EXPECT_EQ(Panels().size(), 5u);
    Press("TasksCloseButton");
    // A reference into the manager's live data, so the resizes below change what the screen reads
    // when it next opens.
    auto& list = TasksManager::Instance->currentData.dailyChallenges;
    list.resize(3);
    Press("TasksButton");
    Step();
    auto panels = Panels();
    ASSERT_EQ(panels.size(), 5u);
    EXPECT_TRUE(panels[2].active);
    EXPECT_FALSE(panels[3].active);
    EXPECT_FALSE(panels[4].active);
    // A list of one task is never shown: the screen keeps waiting.
    Press("TasksCloseButton");
    list.resize(1);
    // Undoing the login makes any refresh visible: a redrawn panel would no longer say Claim and
    // 1/1.
    list[0].progress = 0;
    list[0].isCompleted = false;
    Press("TasksButton");
    // Several frames give the waiting screen more than one chance to refresh before its contents
    // are checked.
    Step(5);
    // What it showed before, not the changed task.
    EXPECT_EQ(Panels()[0].caption, "Claim");
    EXPECT_EQ(Panels()[0].progress, "1/1");
}

TEST_F(ProgressionSceneTest, MenuButtonsOpenThePanelsAndTheirCloseButtonsHideThem) {
    Load();
    // The reward panel opens by itself on the first launch of the day.
    StepSeconds(1.2);
    EXPECT_TRUE(Shown("DailyRewardPanel"));
    Press("DailyRewardCloseButton");
    EXPECT_FALSE(Shown("DailyRewardPanel"));
    Press("DailyRewardButton");
    EXPECT_TRUE(Shown("DailyRewardPanel"));
    Press("DailyRewardClaimButton");
    // The store and the live run manager must both show the first day's 50.
    EXPECT_EQ(vq::Prefs::GetInt("TotalCollectibles"), 50);
    EXPECT_EQ(GameManager::Instance->totalCollectibles, 50);
    Press("DailyRewardCloseButton");

    Press("ShopButton");
    EXPECT_TRUE(Shown("ShopPanel"));
    auto* name = Obj("ShipNameText")->GetComponent<vq::Text>();
    EXPECT_EQ(name->text, "Arrow");
    Step();
    // The preview camera draws only while the shop is open, into its texture, the "UI" layer only.
    auto* cam = Obj("ShipPreviewCamera")->GetComponent<vq::Camera>();
    EXPECT_TRUE(cam->enabled());
    ASSERT_TRUE(cam->targetTexture);
    EXPECT_TRUE(cam->targetTexture->renderTarget);
    EXPECT_EQ(cam->cullingMask, vq::Layers::Mask(vq::Layers::UI));
    EXPECT_EQ(Obj("ShipDisplayArea")->GetComponent<vq::Image>()->texture, cam->targetTexture);
    EXPECT_EQ(vq::Camera::main()->gameObject()->name, "Main Camera");
    // The main camera leaves the UI layer out, so the preview ship is not drawn into the normal
    // view.
    EXPECT_EQ(vq::Camera::main()->cullingMask & vq::Layers::Mask(vq::Layers::UI), 0u);
    Press("ShopNextButton");
    EXPECT_EQ(name->text, "Manta");
    // Only the first ten characters are compared, as the label goes on to say how much is missing;
    // with 50 in hand that is 450.
    EXPECT_EQ(Obj("ShipPriceText")->GetComponent<vq::Text>()->text.substr(0, 10), "Price: 500");
    EXPECT_TRUE(Obj("ShipIcon")->GetComponent<vq::Image>()->texture);
    Press("ShopCloseButton");
    EXPECT_FALSE(Shown("ShopPanel"));
    // The preview camera is switched off in a later frame, not by the close button itself.
    Step();
    EXPECT_FALSE(cam->enabled());
}

TEST_F(ProgressionSceneTest, TheCatalogueModelFliesInTheEmptyContainerAndTheAnimatorStaysOnTheShip) {
    Load();
    vq::SceneObject* ship = vq::SceneObject::FindWithTag("Player");
    ASSERT_NE(ship, nullptr);
    EXPECT_NE(ship->GetComponent<vq::Animator>(), nullptr);
    vq::Transform* container = ship->transform().Find("ShipModel");
    ASSERT_NE(container, nullptr);
    // The container holds only the exchangeable model. The Animator sits on its parent, so
    // replacing the model leaves it alone.
    EXPECT_EQ(container->gameObject()->GetComponent<vq::Animator>(), nullptr);
    ASSERT_EQ(container->childCount(), 1);
    EXPECT_EQ(container->GetChild(0)->gameObject()->name, "Arrow");
    auto ships = ShipManager::Instance();
    ASSERT_TRUE(ships);
    // At least five, not exactly five: the catalogue may grow, while the prices of the first five
    // are fixed here.
    ASSERT_GE(ships->availableShips.size(), 5u);
    const int prices[] = {0, 500, 1500, 4000, 10000};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ships->availableShips[i].price, prices[i]) << i;
        ASSERT_TRUE(ships->availableShips[i].shipIcon) << i;
        // A picture the renderer draws when the shop first shows it: nothing is drawn at load.
        const vq::TexturePtr& icon = ships->availableShips[i].shipIcon;
        EXPECT_TRUE(icon->renderTarget) << i;
        EXPECT_EQ(icon->width, 320) << i;
        EXPECT_EQ(icon->height, 320) << i;
        EXPECT_TRUE(vq::ModelIcon::Pending(icon.get())) << i;
    }
}

TEST_F(ProgressionSceneTest, TheSelectedShipsBonusStandsInTheMenuAndAfterARestart) {
    vq::Prefs::SetInt("Ship_4_Unlocked", 1);
    vq::Prefs::SetInt("SelectedShip", 4);
    Load();
    ASSERT_TRUE(GameManager::Instance->isInMenu);
    EXPECT_FLOAT_EQ(PlayerController::Instance->forwardSpeed, 12.5f);
    EXPECT_EQ(ShipManager::Instance()->GetCurrentShipModel()->name, "VoidSpear");
    GameManager::Instance->StartGame();
    Step();
    EXPECT_FLOAT_EQ(PlayerController::Instance->forwardSpeed, 12.5f);
    GameManager::Instance->RestartGame();
    Step(2);
    ASSERT_FALSE(GameManager::Instance->isInMenu);
    EXPECT_FLOAT_EQ(PlayerController::Instance->forwardSpeed, 12.5f);
    // The task manager lived through the reload: one instance, the same list.
    EXPECT_EQ(vq::FindObjectsOfType<TasksManager>(true).size(), 1u);
}

TEST_F(ProgressionSceneTest, APurchaseShowsTheNewTotalOnTheMenuAtOnce) {
    vq::Prefs::SetInt("TotalCollectibles", 1000);
    Load();
    auto* menuTotal = vq::SceneObject::Find("MenuCollectiblesText")->GetComponent<vq::Text>();
    ASSERT_EQ(menuTotal->text, "Collectibles: 1000");
    Press("ShopButton");
    StepSeconds(0.5);
    Press("ShopNextButton");
    Step();
    Press("ShopPurchaseButton");
    Step();
    // The remainder is read from the store and not written out here. With the second ship at 500
    // it comes to 500.
    const int left = vq::Prefs::GetInt("TotalCollectibles");
    // Makes sure that a purchase took place; without one, the comparisons below would hold just as
    // well.
    ASSERT_LT(left, 1000);
    EXPECT_EQ(GameManager::Instance->totalCollectibles, left);
    EXPECT_EQ(menuTotal->text, "Collectibles: " + std::to_string(left));
}
