// Runs qa/near_miss.qa through the headless runner on the real scene: the alley of rocks hanging beside
// flown without a touch, the close passes are counted and they start a near-miss combo. Also checks
// the combo panel and the `pattern` script command on the scene.
#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/game/SceneWorld.h"
#include "game/combos/ComboSystem.h"
#include "platform/backend/headless/HeadlessRunner.h"
#include "platform/services/ServiceSetup.h"
#include "platform/core/Mathf.h"
#include "platform/core/Screen.h"
#include "platform/render/Camera.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"

using namespace gametest;

class ComboQaTest : public SceneWorld {};

TEST_F(ComboQaTest, NearMissScriptFliesTheRockAlleyAndStartsANearMissCombo) {
    vq::RegisterServiceScriptCommands();
    // A fresh data folder, as the README runs it: the first play shows the tutorial.
    vq::Prefs::DeleteKey("HasSeenTutorial");
    vq::Random::InitState(1);
    vq::HeadlessResult r = PlayScript(QaScript("near_miss.qa"));
    ASSERT_EQ(r.exitCode, 0) << r.error;

    auto start = ReadJson(dir / "start-state.json");
    auto approach = ReadJson(dir / "approach-state.json");
    auto after = ReadJson(dir / "after-state.json");
    ASSERT_FALSE(after.is_discarded());
    for (const char* key : {"comboActive", "comboType", "comboCount", "comboMultiplier", "nearMisses"})
        EXPECT_TRUE(after.contains(key)) << key;
    EXPECT_EQ(start["nearMisses"], 0);
    EXPECT_EQ(approach["nearMisses"], 0);
    EXPECT_GE(after["nearMisses"].get<int>(), 5);
    // Close, not touched: no hit was taken on the way.
    EXPECT_EQ(after["isGameOver"], false);
    EXPECT_EQ(after["isCriticalCondition"], false);
    EXPECT_EQ(after["lane"], 1);

    bool nearMissCombo = false;
    int previousCount = 0;
    for (int i = 1; i <= 10; ++i) {
        auto s = ReadJson(dir / ("pass-" + std::to_string(i) + ".json"));
        ASSERT_FALSE(s.is_discarded()) << i;
        EXPECT_GE(s["nearMisses"].get<int>(), previousCount) << "the count only rises";
        previousCount = s["nearMisses"].get<int>();
        if (s["comboActive"] == true && s["comboType"] == "NearMiss") {
            nearMissCombo = true;
            EXPECT_GE(s["nearMisses"].get<int>(), 5);
            EXPECT_FLOAT_EQ(s["comboMultiplier"].get<float>(), 1.5f);
        }
    }
    EXPECT_TRUE(nearMissCombo) << "the fifth close pass in a row starts a near-miss combo";
    auto prefs = ReadJson(dir / "after-prefs.json");
    EXPECT_GE(prefs["values"]["TotalCombos"]["value"].get<int>(), 2);
}

TEST_F(ComboQaTest, TheScenePlacesTheComboSystemWithItsPanelBesideTheLanes) {
    Load();
    auto combos = ComboSystem::Instance;
    ASSERT_TRUE(combos);
    ASSERT_TRUE(combos->comboUIPanel);
    EXPECT_EQ(GameManager::Instance->combopanel, combos->comboUIPanel);
    EXPECT_TRUE(combos->comboCountText && combos->comboMultiplierText && combos->comboTypeText);
    EXPECT_TRUE(combos->comboTimerBar && combos->comboTimerFill);
    EXPECT_TRUE(combos->comboStartSound && combos->comboIncreaseSound && combos->comboBreakSound &&
                combos->nearMissSound);
    ASSERT_TRUE(combos->comboParticlePrefab);
    EXPECT_FALSE(combos->comboUIPanel->activeSelf()) << "hidden until a combo starts";

    Press("PlayButton");
    StepSeconds(2.2);
    ASSERT_TRUE(combos->IsComboActive());
    EXPECT_TRUE(combos->comboUIPanel->activeInHierarchy());
    EXPECT_EQ(combos->comboTypeText->text, "SURVIVAL COMBO!");
    // The panel keeps to the right-hand upper part of the screen and covers no lane: no point of
    // the three lanes ahead of the ship, as the camera shows them, falls inside it.
    auto rect = vq::RectTransform::Of(combos->comboUIPanel.Get())->screenRect();
    EXPECT_GT(rect.x, vq::Screen::width * 0.5f);
    EXPECT_GT(rect.y, vq::Screen::height * 0.5f);
    auto* cam = vq::Camera::main();
    ASSERT_NE(cam, nullptr);
    const float shipZ = PlayerController::Instance->transform().position().z;
    for (float x : {-4.0f, 0.0f, 4.0f})
        for (float ahead = 2.0f; ahead < 300.0f; ahead += 2.0f)
            for (float y : {0.0f, 1.0f}) {
                vq::Vector3 p = cam->WorldToScreenPoint({x, y, shipZ + ahead});
                if (p.z <= 0.0f) continue;
                EXPECT_FALSE(rect.Contains({p.x, p.y})) << "lane x " << x << ", " << ahead << " ahead";
            }

    // The increase burst removes itself.
    vq::Ref<vq::SceneObject> burst(vq::Instantiate(combos->comboParticlePrefab, {0, 0, 0}, vq::Mathf::Identity()));
    ASSERT_TRUE(burst);
    StepSeconds(0.1);
    EXPECT_TRUE(burst);
    StepSeconds(1.5);
    EXPECT_FALSE(burst);
}

TEST_F(ComboQaTest, PatternCommandNamesItsFaults) {
    Load();
    struct Case {
        const char* line;
        bool parses;
    };
    for (const Case& c : {Case{"pattern", false}, Case{"pattern Asteroid Alley", true}, Case{"pattern No Such", true}}) {
        SCOPED_TRACE(c.line);
        if (!c.parses) {
            EXPECT_THROW(vq::ParseScript(c.line, "t.qa"), vq::ScriptError);
            continue;
        }
        auto lines = vq::ParseScript(c.line, "t.qa");
        ASSERT_EQ(lines.size(), 1u);
        if (std::string(c.line) == "pattern No Such") {
            EXPECT_THROW(lines[0].action(0), vq::ScriptError);
        } else {
            Press("PlayButton");
            Step();
            EXPECT_TRUE(lines[0].action(0));
            int rocks = 0;
            for (auto* o : vq::ObjectsWithTag("Asteroid")) rocks += !o->IsDestroyPending();
            EXPECT_EQ(rocks, 6);
        }
    }
}
