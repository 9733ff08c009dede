// Scene hygiene, the safe area, the lane markings, the sky blender, the fly-to-counter icons and the
// button animations: each on a small fixture, and wired into the real scene.
#include <cmath>

#include "tests/game/SceneWorld.h"
#include "game/scene/UIKit.h"
#include "game/audio/AudioManager.h"
#include "game/presentation/ButtonAnimationHandler.h"
#include "platform/audio/AudioModule.h"
#include "platform/audio/AudioSource.h"
#include "game/run/SceneCleanupManager.h"
#include "game/presentation/CollectibleUIAnimator.h"
#include "game/presentation/LaneHighlighter.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "game/presentation/SafeArea.h"
#include "game/presentation/SkyboxTextureBlender.h"
#include "game/presentation/UIManager.h"
#include "platform/core/AssetCache.h"
#include "platform/core/Format.h"
#include "platform/core/Screen.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiFactory.h"
#include "platform/ui/UiTextures.h"
#include "game/scene/Presentation.h"

using namespace gametest;

namespace {
// Compares channel by channel, so a failure names the channel that is off. The default tolerance
// of 0.01 suits colours caught in the middle of a blend; callers pass 0.0f when a colour must not
// have moved at all.
void ExpectColor(const vq::Color& a, const vq::Color& b, float tol = 0.01f) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
    EXPECT_NEAR(a.a, b.a, tol);
}
}  // namespace

// ------------------------------------------------------------------ clean-up and diagnostics

class HygieneTest : public SceneWorld {};

TEST_F(HygieneTest, AfterAReloadDuplicatePowerupSystemsAndTopLevelPickupsGoButSpawnerPickupsStay) {
    Load();
    StepSeconds(0.5);
    vq::LogCapture cap;
    vq::SceneManager::ReloadActiveScene();
    Step();  // the scene is rebuilt at the end of this frame; the clean-up waits one frame
    EXPECT_TRUE(cap.Contains("[CLEANUP] Scene loaded: Game"));
    // Two systems that slipped past the shared instance, and two pickups.
    for (const char* name : {"ExtraPowerupSystemA", "ExtraPowerupSystemB"}) {
        // The shared instance is cleared before each creation, so that both newcomers stay alive
        // long enough to be counted as duplicates.
        SimplePowerupSystem::Instance.Reset();
        vq::SceneObject::Create(name)->AddComponent<SimplePowerupSystem>();
    }
    auto* orphan = vq::SceneObject::Create("LonePickup");
    orphan->AddComponent<SimplePowerupPickup>();
    auto* spawner = vq::SceneObject::Find("ObstacleSpawner");
    ASSERT_NE(spawner, nullptr);
    // The parent is what sets this pickup apart from LonePickup. Both carry the same component,
    // but this one hangs under the spawner while the other sits at the top level, and the clean-up
    // must tell them apart by that.
    auto* placed = vq::SceneObject::Create("PlacedPickup", spawner);
    placed->AddComponent<SimplePowerupPickup>();
    // Counted rather than written as 2, because the rebuilt scene may bring a system of its own.
    // The same number has to appear in the log line expected below.
    const auto before = vq::FindObjectsOfType<SimplePowerupSystem>().size();
    ASSERT_GE(before, 2u);
    Step(2);
    EXPECT_TRUE(cap.Contains(vq::Format("[CLEANUP] Found {0} SimplePowerupSystem instances, cleaning up duplicates",
                                        static_cast<int>(before))));
    EXPECT_EQ(vq::FindObjectsOfType<SimplePowerupSystem>().size(), 1u);
    EXPECT_TRUE(cap.Contains("[CLEANUP] Destroying orphaned powerup: LonePickup"));
    EXPECT_EQ(vq::SceneObject::Find("LonePickup"), nullptr);
    EXPECT_NE(vq::SceneObject::Find("PlacedPickup"), nullptr);
    EXPECT_TRUE(cap.ContainsSubstring("[CLEANUP] Unloaded unused assets:"));
}

TEST_F(HygieneTest, OnlyOneCleanupManagerListensAndForceCleanupRemovesShieldVisuals) {
    Load();
    Step(2);
    auto* second = vq::SceneObject::Create("SecondCleanup");
    second->AddComponent<SceneCleanupManager>();
    // The second manager removes itself within this frame, so the count below is taken after the
    // step and not straight after the component is added.
    Step();
    EXPECT_EQ(vq::FindObjectsOfType<SceneCleanupManager>().size(), 1u);
    auto* shield = vq::SceneObject::Create("Shield");
    shield->tag = "ShieldVisual";
    // The capture opens before the static call, so that the request line is caught as well. The
    // removal itself is checked one frame later.
    vq::LogCapture cap;
    SceneCleanupManager::ForceCleanup();
    Step();
    EXPECT_TRUE(cap.Contains("[CLEANUP] Force cleanup requested"));
    EXPECT_EQ(vq::SceneObject::FindWithTag("ShieldVisual"), nullptr);
}

TEST_F(HygieneTest, InTheMenuARaisedShipIsPutBackOnTheSameFrame) {
    Load();
    StepSeconds(0.5);
    auto* ship = vq::SceneObject::FindWithTag("Player");
    ASSERT_NE(ship, nullptr);
    vq::LogCapture cap;
    const vq::Vector3 p = ship->transform().position();
    // Only the height changes; x and z are kept. The value 1 is also the one quoted in the
    // expected message, "from 0 to 1".
    ship->transform().SetPosition({p.x, 1.0f, p.z});
    Step();
    EXPECT_FLOAT_EQ(ship->transform().position().y, 0.0f);
    EXPECT_TRUE(cap.ContainsSubstring("[PositionDebugger] Y position changed from 0 to 1"));
    EXPECT_TRUE(cap.Contains("Y Position is changing! Check the stack trace above."));
    EXPECT_TRUE(cap.Contains("[PositionDebugger] Forced Y back to 0 in menu"));
    // A warning, not an error: nothing has failed.
    for (const vq::LogEntry& e : cap.entries()) EXPECT_NE(e.level, vq::LogLevel::Error) << e.message;
}

TEST_F(HygieneTest, JumpsAndSlidesInARunLogNoHeightChange) {
    Load();
    Press("PlayButton");
    StepSeconds(0.5);
    // The capture starts half a second into the run, so it covers just the jumps and slides and
    // not the change from menu to run.
    vq::LogCapture cap;
    for (int i = 0; i < 3; ++i) {
        SwipeBy(0, 250);  // jump
        StepSeconds(1.5);
        SwipeBy(0, -250);  // slide
        StepSeconds(1.5);
    }
    // These two checks keep the test from passing for nothing: had no swipe been recognised, the
    // ship would not have moved and the absence of height messages below would prove nothing.
    ASSERT_TRUE(cap.Contains("Swipe Up detected!"));
    ASSERT_TRUE(cap.Contains("Swipe Down detected!"));
    EXPECT_FALSE(cap.ContainsSubstring("[PositionDebugger]")) << "a jump or slide was reported";
    EXPECT_FALSE(cap.ContainsSubstring("Y Position is changing"));
}

TEST_F(HygieneTest, SafeAreaAnchorsFollowTheInsetsOfTheDisplay) {
    struct Case {
        vq::Rect safe;
        float w, h;
        vq::Vector2 aMin, aMax;
    };
    // The anchors are the edges of the safe rectangle divided by the screen size. In the first
    // case the bottom is 80 / 2400 and the top (80 + 2240) / 2400 = 2320 / 2400. In the third the
    // left is 132 / 2400, the right (132 + 2176) / 2400 = 2308 / 2400, and the top 63 + 1017 =
    // 1080 reaches the full height, so its anchor is 1. The last case has no size to divide by and
    // must still give usable anchors.
    const Case cases[] = {
        {{0, 80, 1080, 2240}, 1080, 2400, {0, 80.0f / 2400}, {1, 2320.0f / 2400}},
        {{0, 0, 540, 960}, 540, 960, {0, 0}, {1, 1}},
        {{132, 63, 2176, 1017}, 2400, 1080, {132.0f / 2400, 63.0f / 1080}, {2308.0f / 2400, 1080.0f / 1080}},
        {{0, 0, 0, 0}, 0, 0, {0, 0}, {1, 1}},  // no screen yet: the full parent
    };
    for (const Case& c : cases) {
        vq::Vector2 aMin, aMax;
        SafeArea::AnchorsFor(c.safe, c.w, c.h, aMin, aMax);
        EXPECT_NEAR(aMin.x, c.aMin.x, 1e-6f);
        EXPECT_NEAR(aMin.y, c.aMin.y, 1e-6f);
        EXPECT_NEAR(aMax.x, c.aMax.x, 1e-6f);
        EXPECT_NEAR(aMax.y, c.aMax.y, 1e-6f);
    }
    // On a notched phone the menu's panel is fitted at creation.
    const int w = vq::Screen::width, h = vq::Screen::height;
    // The screen has to be set before Load, because changing it afterwards would come too late for
    // a panel fitted at creation. With 80 pixels taken off at both ends, the panel must run from
    // 80 to 2400 - 80 = 2320.
    vq::Screen::width = 1080;
    vq::Screen::height = 2400;
    vq::Screen::safeInsetBottom = 80;
    vq::Screen::safeInsetTop = 80;
    Load();
    auto* rt = vq::RectTransform::Of(vq::SceneObject::Find("MainMenuPanel"));
    EXPECT_NEAR(rt->anchorMin.y, 80.0f / 2400, 1e-6f);
    EXPECT_NEAR(rt->anchorMax.y, 2320.0f / 2400, 1e-6f);
    // The screen fields are static and outlive the fixture, so they are put back by hand;
    // otherwise later tests would run on the notched phone. The insets go back to 0, not to a
    // saved value.
    vq::Screen::width = w;
    vq::Screen::height = h;
    vq::Screen::safeInsetBottom = vq::Screen::safeInsetTop = 0;
}

TEST_F(HygieneTest, TheSidePanelTogglesOpenTheSettingsAndBackNeedsAllFive) {
    Load();
    Step(2);
    Press("SettingsButton");
    EXPECT_TRUE(vq::SceneObject::Find("SettingsPanel"));
    auto* toggles = vq::FindObjectOfType<UIManager>(true);
    ASSERT_NE(toggles, nullptr);
    vq::LogCapture cap;
    toggles->back();  // this scene has no shop, profile, leaderboard or task panel yet
    EXPECT_TRUE(cap.ContainsSubstring("needs all five panels"));
    // Empty objects are enough here, since the checks look just at whether a panel is active.
    // Together with the settings panel they make up the five that back() asks for.
    toggles->ShipSelection = vq::SceneObject::Create("A");
    toggles->profilepanel = vq::SceneObject::Create("B");
    toggles->leaderpanel = vq::SceneObject::Create("C");
    toggles->taskPanel = vq::SceneObject::Create("D");
    toggles->back();
    EXPECT_FALSE(vq::SceneObject::Find("SettingsPanel"));
    EXPECT_FALSE(toggles->ShipSelection->activeSelf());
    toggles->leader();
    EXPECT_TRUE(toggles->leaderpanel->activeSelf());
}

TEST(AssetCacheTest, AnUnloadDropsOnlyWhatNothingElseHoldsAndCountsItsBytes) {
    std::map<int, std::shared_ptr<vq::Texture2D>> cache;
    cache[1] = std::make_shared<vq::Texture2D>("held", 4, 4);
    cache[2] = std::make_shared<vq::Texture2D>("free", 8, 8);
    // This second reference is what saves the texture: the map and this variable both hold it,
    // while the "free" one is held by the map alone and may go.
    auto held = cache[1];
    vq::UnloadReport r;
    // The sweep erases entries from the map it is given and adds to the report; the lambda tells
    // it how many bytes a dropped texture counts for.
    vq::AssetCache::SweepMap(cache, vq::AssetKind::Texture, r, [](const vq::Texture2D& t) { return t.pixels.size(); });
    EXPECT_EQ(r.textures, 1);
    // The dropped texture is 8 by 8 with four bytes per pixel, so 256 bytes. The 4 by 4 texture
    // that stays must not be counted.
    EXPECT_EQ(r.bytes, 8u * 8u * 4u);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->second, held);

    // The engine's own picture cache takes part: a ring nobody shows any more is dropped.
    std::weak_ptr<vq::Texture2D> ring = vq::UiTextures::Ring(0.377f);
    // A weak pointer does not keep the picture alive, and the shared pointer that Ring returned is
    // already gone. That it has not expired shows that the cache is holding it.
    ASSERT_FALSE(ring.expired());
    const vq::UnloadReport all = vq::AssetCache::UnloadUnusedAssets();
    EXPECT_TRUE(ring.expired());
    // Lower bounds, because the sweep covers the whole engine and may drop other pictures too. The
    // ring by itself accounts for 128 × 128 × 4 = 65536 bytes.
    EXPECT_GE(all.textures, 1);
    EXPECT_GE(all.bytes, 128u * 128u * 4u);
    EXPECT_TRUE(vq::UiTextures::Ring(0.377f));  // made again on the next request
}

// ------------------------------------------------------------------ lanes

class LaneTest : public World {
protected:
    // Builds a highlighter and runs its first frame. The order matters: the ship must exist with
    // its tag before that frame for the highlighter to find it, and numberOfLanes is set between
    // AddComponent and Step because the strips are built during the step. Without a player the
    // member stays null.
    LaneHighlighter* Make(bool withPlayer, int lanes = 3) {
        if (withPlayer) {
            player = vq::SceneObject::Create("Ship");
            player->tag = "Player";
        }
        auto* o = vq::SceneObject::Create("LaneHighlighter");
        o->transform().SetPosition({0, 0.03f, 0});
        auto* h = o->AddComponent<LaneHighlighter>();
        h->numberOfLanes = lanes;
        Step();
        return h;
    }
    vq::SceneObject* player = nullptr;
};

TEST_F(LaneTest, DefaultsBuildFourBordersAndACentreStripThatTravelWithTheShip) {
    auto* h = Make(true);
    ASSERT_EQ(h->laneObjects().size(), 5u);
    ASSERT_EQ(h->laneRenderers().size(), 5u);
    // Three lanes have four borders, one more than there are lanes, spaced 4 units apart and
    // centred on zero: -6, -2, 2, 6. The centre strip comes after them in the list, at index 4.
    const float xs[] = {-6, -2, 2, 6};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(h->laneObjects()[static_cast<std::size_t>(i)]->name, "Lane Line " + std::to_string(i));
        EXPECT_FLOAT_EQ(h->laneObjects()[static_cast<std::size_t>(i)]->transform().position().x, xs[i]);
        EXPECT_EQ(h->laneObjects()[static_cast<std::size_t>(i)]->GetComponent<vq::Collider>(), nullptr);
    }
    EXPECT_EQ(h->laneObjects()[4]->name, "Center Lane Marker");
    EXPECT_NEAR(h->laneRenderers()[0]->material()->mainTextureScale().y, 20.0f, 1e-5f);
    // The ship moves sideways as well as forward, so the checks below can show that the
    // highlighter follows along z alone and keeps its own x.
    player->transform().SetPosition({4, 0, 75});
    StepSeconds(0.5);
    EXPECT_FLOAT_EQ(h->transform().position().z, 75.0f);
    EXPECT_FLOAT_EQ(h->transform().position().x, 0.0f);
    // Half a second at 5 units per second gives 2.5. The tolerance of 0.05 covers one frame more
    // or less, as a frame at 120 per second adds about 0.042.
    EXPECT_NEAR(h->scrollOffset(), 2.5f, 0.05f);
    // The pulse moves alpha around each strip's base.
    const float pulse = std::sin(vq::Time::time * 2.0f) * 0.2f;
    // The expected pulse is worked out from the current game time, so no frame may pass between
    // computing it and reading the colours. Borders swing around 0.3, between 0.1 and 0.5, and the
    // centre strip around 0.5, between 0.3 and 0.7.
    EXPECT_NEAR(h->laneRenderers()[0]->material()->color().a, 0.3f + pulse, 1e-4f);
    EXPECT_NEAR(h->laneRenderers()[4]->material()->color().a, 0.5f + pulse, 1e-4f);
}

TEST_F(LaneTest, AFlashPeaksYellowAtAQuarterAndThreeQuartersAndRestoresTheColours) {
    // The weight takes the elapsed fraction of the flash. It rises and falls twice: 0 at the
    // start, 0.5 at an eighth, 1 at a quarter, 0 again at the half and 1 at three quarters.
    for (auto [t, k] : {std::pair{0.0f, 0.0f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {0.75f, 1.0f}, {0.125f, 0.5f}})
        EXPECT_NEAR(LaneHighlighter::FlashWeight(t), k, 1e-5f) << t;
    auto* h = Make(true);
    // The idle pulse would keep changing alpha, and the comparisons with the colour saved below
    // would fail for a reason that has nothing to do with the flash.
    h->animateLanes = false;
    const vq::Color before = h->laneRenderers()[1]->material()->color();
    // Lane 1 lies between borders 1 and 2, so those two strips must flash. The duration of one
    // second makes elapsed time and flash fraction the same number.
    h->HighlightLane(1, 1.0f);
    Step(29);  // the routine's first step ran at once: 30 frames = 0.25 s
    ExpectColor(h->laneRenderers()[1]->material()->color(), LaneHighlighter::kFlashYellow);
    ExpectColor(h->laneRenderers()[2]->material()->color(), LaneHighlighter::kFlashYellow);
    ExpectColor(h->laneRenderers()[0]->material()->color(), before);  // not part of lane 1
    // This brings the flash to 0.5 s, the dip between the two peaks, where the strip shows its own
    // colour even though the routine is still running.
    Step(30);
    ExpectColor(h->laneRenderers()[1]->material()->color(), before);
    Step(30);
    ExpectColor(h->laneRenderers()[2]->material()->color(), LaneHighlighter::kFlashYellow);
    // Only 0.25 s of the flash is left, so it is certainly over by now. The tolerance drops to
    // 1e-6 because the original colour must be put back, not merely approached by the blend.
    StepSeconds(0.4);
    ExpectColor(h->laneRenderers()[1]->material()->color(), before, 1e-6f);
    ExpectColor(h->laneRenderers()[2]->material()->color(), before, 1e-6f);
    // A lane that does not exist: nothing at all.
    std::vector<vq::Color> colours;
    for (auto& r : h->laneRenderers()) colours.push_back(r->material()->color());
    // With three lanes the valid indices are 0 to 2, so 3 is the first one outside, even though a
    // strip with index 3 exists. The wait of 0.25 s ends where a flash of one second would be at
    // its yellow peak, so a wrongly started one would show.
    h->HighlightLane(3, 1.0f);
    StepSeconds(0.25);
    for (std::size_t i = 0; i < colours.size(); ++i) ExpectColor(h->laneRenderers()[i]->material()->color(), colours[i], 0.0f);
}

TEST_F(LaneTest, FourLanesHaveNoCentreStripAndStylesRebuildTheLook) {
    auto* four = Make(true, 4);
    // Five strips again, but for another reason than with three lanes: four lanes have five
    // borders, and an even number of lanes has no middle lane to mark.
    EXPECT_EQ(four->laneObjects().size(), 5u);
    EXPECT_EQ(vq::SceneObject::Find("Center Lane Marker"), nullptr);
    // The last border strip pulses with the centre alpha while the centre highlight is on.
    Step();
    const float pulse = std::sin(vq::Time::time * 2.0f) * 0.2f;
    EXPECT_NEAR(four->laneRenderers()[4]->material()->color().a, 0.5f + pulse, 1e-4f);

    four->numberOfLanes = 3;
    // Applying a style rebuilds the strips from the current fields, so the new lane count takes
    // effect here too: four borders and a centre strip.
    four->SetVisualStyle(LaneHighlighter::LaneVisualStyle::Neon);
    // Read without a step in between, so the new strips must be in the lists at once and the
    // colours are still those of the style, not yet shifted by a pulse.
    ASSERT_EQ(four->laneRenderers().size(), 5u);
    ExpectColor(four->laneRenderers()[0]->material()->color(), {1, 0, 1, 0.6f}, 1e-6f);
    ExpectColor(four->laneRenderers()[4]->material()->color(), {0, 1, 1, 0.8f}, 1e-6f);
    EXPECT_FLOAT_EQ(four->pulseIntensity, 0.4f);
    Step();  // the old strips are gone at the end of the frame
    // The children are counted, and not just the list, because strips left behind by the rebuild
    // would still be drawn. Five old ones remaining would make this 10.
    EXPECT_EQ(four->transform().childCount(), 5);
}

TEST_F(LaneTest, WithoutAShipOrAnimationTheStripsStayStill) {
    auto* h = Make(false);
    EXPECT_EQ(h->laneObjects().size(), 5u);
    const vq::Color c = h->laneRenderers()[0]->material()->color();
    // Animation is on by default, yet with no ship to follow there is neither scrolling nor
    // pulsing. The colour is therefore compared with zero tolerance.
    StepSeconds(0.5);
    EXPECT_EQ(h->scrollOffset(), 0.0f);
    ExpectColor(h->laneRenderers()[0]->material()->color(), c, 0.0f);

    auto* o = vq::SceneObject::Create("Still");
    auto* still = o->AddComponent<LaneHighlighter>();
    still->animateLanes = false;
    auto* ship = vq::SceneObject::Create("Ship2");
    // The ship is handed over directly and carries no tag. This half of the test has a ship but no
    // animation, the reverse of the half above.
    still->playerTransform = ship;
    Step();
    // With animation off the texture keeps its plain scale; the animated strips in the first lane
    // test are tiled 20 times along their length.
    EXPECT_EQ(still->laneRenderers()[0]->material()->mainTextureScale(), vq::Vector2(1, 1));
    StepSeconds(0.5);
    EXPECT_EQ(still->scrollOffset(), 0.0f);
}

// ------------------------------------------------------------------ sky

class SkyTest : public World {
protected:
    // Makes the given number of skies, named A, B, C and so on, and a blender that starts on the
    // given index. The list and index are set before the step, which is when the blender shows its
    // first sky. The skies are appended to the member, so a second call in one test must clear it
    // first.
    SkyboxTextureBlender* Make(int skies, int index = 0) {
        for (int i = 0; i < skies; ++i) {
            materials.push_back(vq::CreateProceduralSky({0.1f * i, 0, 0}, {0, 0.2f, 0}, {0, 0, 0.1f}, {0.5f, 0, 0},
                                                        {0, 0, 0.5f}));
            materials.back()->name = std::string(1, static_cast<char>('A' + i));
        }
        auto* o = vq::SceneObject::Create("Blender");
        auto* b = o->AddComponent<SkyboxTextureBlender>();
        b->skyboxMaterials = materials;
        b->currentSkyboxIndex = index;
        Step();
        return b;
    }
    // The skybox is a static setting that would otherwise carry the last test's material into the
    // next one.
    void TearDown() override {
        vq::RenderSettings::skybox.reset();
        World::TearDown();
    }
    std::vector<vq::MaterialPtr> materials;
};

TEST_F(SkyTest, NextWrapsFromTheLastToTheFirstAndPreviousFromTheFirstToTheLast) {
    auto* b = Make(3, 2);
    EXPECT_EQ(vq::RenderSettings::skybox, materials[2]);
    b->TransitionToNextSkybox();
    // A change takes a pause of one second and a fade of two, so 3.1 s leaves a little room. At
    // the end the stored material itself is in use again, not the dimmed copy, which is why
    // pointers are compared.
    StepSeconds(3.1);
    EXPECT_EQ(b->currentSkyboxIndex, 0);
    EXPECT_EQ(vq::RenderSettings::skybox, materials[0]);
    b->TransitionToPreviousSkybox();
    StepSeconds(3.1);
    EXPECT_EQ(b->currentSkyboxIndex, 2);
    EXPECT_EQ(vq::RenderSettings::skybox, materials[2]);
    // The stored skies were never touched.
    for (auto& m : materials) EXPECT_FLOAT_EQ(m->GetFloat("_Exposure"), 1.0f);
}

TEST_F(SkyTest, TheMidpointIsBlackAndThePauseHoldsTheBlend) {
    auto* b = Make(3, 0);
    const float exposure = materials[1]->GetFloat("_Exposure");
    ASSERT_GT(exposure, 0.0f);
    b->TransitionToNextSkybox();
    StepSeconds(0.95);  // the pause before the fade
    // The index and the sky do not react to the request at once: during the pause the stored
    // material is still the one in use.
    EXPECT_EQ(vq::RenderSettings::skybox, materials[0]);
    StepSeconds(0.05);
    StepSeconds(0.5);
    ASSERT_NE(vq::RenderSettings::skybox, materials[0]);  // a working copy, dimmed
    // Half a second into a fade whose first half lasts one second, the exposure must be somewhere
    // between black and full.
    EXPECT_GT(vq::RenderSettings::skybox->GetFloat("_Exposure"), 0.05f);
    EXPECT_LT(vq::RenderSettings::skybox->GetFloat("_Exposure"), exposure);
    StepSeconds(0.5);  // one second into the fade: black
    EXPECT_NEAR(vq::RenderSettings::skybox->GetFloat("_Exposure"), 0.0f, 0.02f);
    EXPECT_NEAR(vq::RenderSettings::skybox->GetColor("_Tint").r, 0.0f, 0.02f);
    vq::Time::timeScale = 0.0f;
    Step();  // the frame in which the last scaled step lands
    const vq::MaterialPtr held = vq::RenderSettings::skybox;
    const float e = held->GetFloat("_Exposure");
    // Three seconds of real time are longer than the rest of the fade, so a blend running on
    // unscaled time would have finished. Both the material and its exposure must be unchanged.
    StepSeconds(3.0);
    EXPECT_EQ(vq::RenderSettings::skybox, held);
    EXPECT_FLOAT_EQ(held->GetFloat("_Exposure"), e);
    // The index moves on when the change is complete, not when it is requested; halfway through,
    // the blender still counts as being on the old sky.
    EXPECT_EQ(b->currentSkyboxIndex, 0);
    vq::Time::timeScale = 1.0f;
    // One second of the fade remains after the midpoint, plus a margin of 0.1 s.
    StepSeconds(1.1);
    EXPECT_EQ(vq::RenderSettings::skybox, materials[1]);
    // The blend's shape: out over the first half, in over the second.
    EXPECT_FLOAT_EQ(SkyboxTextureBlender::BlendAt(0, 2).factor, 1.0f);
    // Exactly at the midpoint the old sky is still the one shown, but with factor 0. The switch to
    // the target comes just after, so it happens while the picture is black and cannot be seen.
    EXPECT_FALSE(SkyboxTextureBlender::BlendAt(1, 2).showsTarget);
    EXPECT_FLOAT_EQ(SkyboxTextureBlender::BlendAt(1, 2).factor, 0.0f);
    EXPECT_TRUE(SkyboxTextureBlender::BlendAt(1.01f, 2).showsTarget);
    EXPECT_FLOAT_EQ(SkyboxTextureBlender::BlendAt(2, 2).factor, 1.0f);
}

TEST_F(SkyTest, RequestsThatCannotBlendAreIgnored) {
    auto* one = Make(1);
    one->TransitionToNextSkybox();
    one->TransitionToPreviousSkybox();
    one->TransitionToSpecificSkybox(0);
    // The number of running routines is checked, not the sky, because with one sky a needless fade
    // would end on the same material and go unnoticed.
    EXPECT_EQ(vq::Engine::Get().routineCount(), 0u);
    // The first blender has to go before another is made, since a second one destroys itself while
    // the first is alive. The materials are cleared as well, because Make appends to them.
    vq::Engine::Get().Reset();
    vq::InstallInput();
    materials.clear();
    auto* three = Make(3, 1);
    // The valid indices are 0 to 2, so 5 and -1 lie outside on either side and must not start a
    // routine.
    three->TransitionToSpecificSkybox(5);
    three->TransitionToSpecificSkybox(-1);
    EXPECT_EQ(vq::Engine::Get().routineCount(), 0u);
    // The same sky again fades out and back in.
    three->TransitionToSpecificSkybox(1);
    // Two seconds is one of pause and one of fade, the darkest point, so a working copy is in use
    // instead of the stored sky. The index alone could not show this, since it is 1 before and
    // after.
    StepSeconds(2.0);
    EXPECT_NE(vq::RenderSettings::skybox, materials[1]);
    StepSeconds(1.1);
    EXPECT_EQ(vq::RenderSettings::skybox, materials[1]);
    EXPECT_EQ(three->currentSkyboxIndex, 1);
}

TEST_F(SkyTest, AnotherBlenderDestroysItselfAndASkyWithoutFadePropertiesSwitchesAtTheMidpoint) {
    auto* b = Make(2);
    auto* other = vq::SceneObject::Create("Other");
    other->AddComponent<SkyboxTextureBlender>();
    Step();
    EXPECT_EQ(vq::FindObjectsOfType<SkyboxTextureBlender>().size(), 1u);
    EXPECT_EQ(SkyboxTextureBlender::Instance.Get(), b);
    // Plain materials have neither "_Exposure" nor "_Tint": the copy is shown undimmed.
    auto plainA = vq::Material::Create("Unlit/Color"), plainB = vq::Material::Create("Unlit/Color");
    b->skyboxMaterials = {plainA, plainB};
    b->TransitionToNextSkybox();
    // The midpoint falls at 2.0 s, so this looks 0.1 s before it and the check further down 0.1 s
    // after. Both materials use the same shader, so only the identity of the object shows that the
    // switch took place.
    StepSeconds(1.9);
    ASSERT_TRUE(vq::RenderSettings::skybox);
    EXPECT_EQ(vq::RenderSettings::skybox->shaderName(), "Unlit/Color");
    EXPECT_NE(vq::RenderSettings::skybox, plainB);
    const auto firstHalf = vq::RenderSettings::skybox;
    StepSeconds(0.2);
    EXPECT_NE(vq::RenderSettings::skybox, firstHalf);  // now the target's copy
    StepSeconds(1.0);
    EXPECT_EQ(vq::RenderSettings::skybox, plainB);
}

class SkySceneTest : public SceneWorld {
protected:
    void TearDown() override {
        vq::RenderSettings::skybox.reset();
        SceneWorld::TearDown();
    }
};

TEST_F(SkySceneTest, TheBlenderKeepsTheSkyItReachedAcrossARestart) {
    Load();
    const auto& skies = scene::GameSkies();
    ASSERT_GE(skies.size(), 4u);
    EXPECT_EQ(vq::RenderSettings::skybox, skies[0]);
    auto blender = SkyboxTextureBlender::Instance;
    ASSERT_TRUE(blender);
    // The blender is moved off the first sky on purpose: after a restart, sky 0 could be a fresh
    // start just as well as a remembered one.
    blender->TransitionToNextSkybox();
    StepSeconds(3.2);
    ASSERT_EQ(vq::RenderSettings::skybox, skies[1]);
    GameManager::Instance->RestartGame();
    Step(3);
    EXPECT_EQ(SkyboxTextureBlender::Instance, blender);  // the same blender survived
    EXPECT_EQ(vq::FindObjectsOfType<SkyboxTextureBlender>().size(), 1u);
    EXPECT_EQ(vq::RenderSettings::skybox, skies[1]);
    EXPECT_EQ(blender->currentSkyboxIndex, 1);
}

TEST_F(SkySceneTest, EachDifficultyStepWalksToTheNextMood) {
    Load();
    Press("PlayButton");
    const auto& skies = scene::GameSkies();
    // Four distinct moods: the horizons differ clearly.
    for (std::size_t i = 0; i < skies.size(); ++i)
        for (std::size_t j = i + 1; j < skies.size(); ++j) {
            // Sums the differences of the three colour channels for each pair of skies. The sum
            // must exceed 0.1, so two moods that are almost alike fail even if they are separate
            // materials.
            const vq::Color a = skies[i]->GetColor("_HorizonColor"), b = skies[j]->GetColor("_HorizonColor");
            EXPECT_GT(std::fabs(a.r - b.r) + std::fabs(a.g - b.g) + std::fabs(a.b - b.b), 0.1f) << i << " " << j;
        }
    auto gm = GameManager::Instance;
    gm->difficultyIncreaseInterval = 1.0f;
    PlayerCollisionHandler* h = Handler();
    ASSERT_NE(h, nullptr);
    h->SetEnabled(false);  // nothing ends this run
    // The first 1.2 s reach a difficulty step at the shortened interval, and 3.2 s cover the pause
    // and the fade, since the index changes only when a transition ends.
    StepSeconds(1.2 + 3.2);
    // Later steps may fall within the same wait, so the test asks just that the sky has left index
    // 0, not which one it has reached.
    EXPECT_NE(SkyboxTextureBlender::Instance->currentSkyboxIndex, 0);
}

// ------------------------------------------------------------------ fly-to-counter

class FlightTest : public SceneWorld {
protected:
    // Sets up a canvas with a counter at (300, 400) from its centre and an animator on the canvas
    // itself. Template and target can each be left out, while the sparkle effect is supplied
    // either way. The fields are filled before the first frame.
    CollectibleUIAnimator* Make(bool withTemplate = true, bool withTarget = true) {
        auto* canvas = vq::UiFactory::CreateCanvas("Canvas");
        auto* target = vq::UiFactory::CreateRect("Counter", canvas->gameObject());
        target->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {300, 400}, {50, 50});
        auto* a = canvas->gameObject()->AddComponent<CollectibleUIAnimator>();
        if (withTemplate)
            a->collectibleIconPrefab = {"Icon", [] {
                                            // The template is a factory, so each flight gets a new
                                            // object. Its name is what Icons() searches for.
                                            auto* r = vq::UiFactory::CreateRect("Icon", nullptr);
                                            r->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {40, 40});
                                            return r->gameObject();
                                        }};
        if (withTarget) a->targetUIElement = target;
        a->collectParticlePrefab = {"Sparkle", [] { return vq::SceneObject::Create("Sparkle"); }};
        Step();
        return a;
    }
    // Collects the icons still in flight. The engine's list can hold empty slots and objects
    // already marked for destruction; both are skipped, so an icon that has landed is not counted
    // in the frame of its removal.
    static std::vector<vq::SceneObject*> Icons() {
        std::vector<vq::SceneObject*> out;
        for (vq::SceneObject* o : vq::Engine::Get().objects())
            if (o && !o->IsDestroyPending() && o->name == "Icon") out.push_back(o);
        return out;
    }
};

TEST_F(FlightTest, HalfwayTheIconHasCoveredHalfTheWayIsOneAndAnEighthAndHasTurnedHalfOnce) {
    auto* a = Make();
    a->AnimateCollectible({0, 0, 10}, 1);
    ASSERT_EQ(Icons().size(), 1u);
    EXPECT_NE(vq::SceneObject::Find("Sparkle"), nullptr);
    Step(47);  // the first step ran at once: 48 frames = 0.4 s
    auto icons = Icons();
    ASSERT_EQ(icons.size(), 1u);
    auto* rt = vq::RectTransform::Of(icons[0]);
    // The collected point projects to the middle of the canvas, so the flight runs from (0, 0) to
    // (300, 400) and half of it is (150, 200).
    EXPECT_NEAR(rt->anchoredPosition.x, 150.0f, 0.5f);
    EXPECT_NEAR(rt->anchoredPosition.y, 200.0f, 0.5f);
    EXPECT_NEAR(icons[0]->transform().localScale().x, 1.125f, 1e-3f);
    // Half a turn can be reported as 180 or as -180 degrees, hence the absolute value.
    EXPECT_NEAR(std::fabs(icons[0]->transform().localEulerAngles().z), 180.0f, 0.5f);
    // The icon has now flown for 98 frames, or about 0.82 s. Halfway was at 0.4 s, so the flight
    // ends at 0.8 s.
    Step(50);
    EXPECT_TRUE(Icons().empty());
    StepSeconds(2.0);
    EXPECT_EQ(vq::SceneObject::Find("Sparkle"), nullptr);  // the effect went after 2 s
}

TEST_F(FlightTest, TwoAtOnceFlyApartAndThePauseHoldsThem) {
    auto* a = Make();
    a->AnimateCollectible({0, 0, 10}, 1);
    a->AnimateCollectible({2, 0, 10}, 1);
    EXPECT_EQ(Icons().size(), 2u);
    EXPECT_EQ(a->flightsInProgress(), 2);
    Step(10);
    vq::Time::timeScale = 0.0f;
    const vq::Vector2 p = vq::RectTransform::Of(Icons()[0])->anchoredPosition;
    // One second is longer than a whole flight of 0.8 s, so icons moving on real time would have
    // landed during the pause.
    StepSeconds(1.0);
    EXPECT_EQ(vq::RectTransform::Of(Icons()[0])->anchoredPosition, p);
    EXPECT_EQ(Icons().size(), 2u);
    vq::Time::timeScale = 1.0f;
    StepSeconds(1.0);
    EXPECT_TRUE(Icons().empty());
}

TEST_F(FlightTest, WithoutTemplateOrTargetNothingHappensNotEvenTheEffect) {
    // One pass lacks the template, the other the target. The effect has its prefab in both, so its
    // absence shows that the request is dropped before anything is created.
    for (auto [tmpl, target] : {std::pair{false, true}, {true, false}}) {
        auto* a = Make(tmpl, target);
        a->AnimateCollectible({0, 0, 10}, 1);
        Step();
        EXPECT_TRUE(Icons().empty());
        EXPECT_EQ(vq::SceneObject::Find("Sparkle"), nullptr);
        // The canvas and its animator are removed, with a frame for the destruction to take
        // effect, so the second pass starts without a leftover from the first.
        vq::Destroy(a->gameObject());
        Step();
    }
}

TEST_F(FlightTest, CollectiblesTakenInTheRunFlyToTheCounter) {
    Load();
    Press("PlayButton");
    auto anim = CollectibleUIAnimator::Instance;
    ASSERT_TRUE(anim);
    int most = 0;
    // Six seconds at 120 frames per second. The number of flights is sampled in each frame and the
    // highest kept, because a flight is short and may be over when the loop ends.
    for (int i = 0; i < 6 * 120; ++i) {
        Step();
        most = std::max(most, anim->flightsInProgress());
    }
    EXPECT_GE(GameManager::Instance->collectibles, 1);
    EXPECT_GE(most, 1);
}

// ------------------------------------------------------------------ buttons

class ButtonAnimTest : public SceneWorld {
protected:
    vq::Button* MakeButton(const char* name, vq::SceneObject* parent, vq::Vector2 pos) {
        auto* b = vq::UiFactory::CreateButton(name, parent, name, {200, 80}, {0.2f, 0.2f, 0.4f, 1});
        vq::RectTransform::Of(b->gameObject())->Set({0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, pos, {200, 80});
        return b;
    }
    static float ScaleOf(vq::Button* b) { return b->gameObject()->transform().localScale().x; }
    static ButtonAnimationHandler* HandlerOf(vq::Button* b) { return b->GetComponent<ButtonAnimationHandler>(); }
};

TEST_F(ButtonAnimTest, PopInsAreStaggeredAndSkipButtonsThatAlreadyHaveAHandlerOrAreHidden) {
    auto* canvas = vq::UiFactory::CreateCanvas("Canvas")->gameObject();
    auto* b0 = MakeButton("B0", canvas, {0, 300});
    auto* handled = MakeButton("Handled", canvas, {0, 200});
    // Given its handler before the animator starts, so the animator finds this button but leaves
    // it out of its own list: six found, five animated.
    handled->gameObject()->AddComponent<ButtonAnimationHandler>();
    auto* b1 = MakeButton("B1", canvas, {0, 100});
    auto* b2 = MakeButton("B2", canvas, {0, 0});
    auto* hidden = MakeButton("Hidden", canvas, {0, -100});
    hidden->gameObject()->SetActive(false);
    auto* big = MakeButton("Big", canvas, {0, -200});
    big->gameObject()->transform().SetLocalScale({2, 2, 2});
    vq::LogCapture cap;
    auto* animator = vq::SceneObject::Create("ButtonAnimator")->AddComponent<ButtonAnimator>();
    Step();
    EXPECT_TRUE(cap.Contains("[ButtonAnimator] Found 6 buttons to animate"));
    EXPECT_EQ(animator->animatedButtons().size(), 5u);
    EXPECT_NE(HandlerOf(hidden), nullptr);
    EXPECT_FLOAT_EQ(hidden->gameObject()->transform().localScale().x, 1.0f);  // no pop-in
    // The visible buttons are shrunk to zero in the first frame, including those whose turn comes
    // later; otherwise they would stand at full size and then vanish to pop in.
    for (auto* b : {b0, b1, b2, big}) EXPECT_FLOAT_EQ(ScaleOf(b), 0.0f);
    // The stagger follows the order the buttons were found in; neither the handled button nor the
    // hidden one takes a place in it.
    const auto& order = animator->animatedButtons();
    for (std::size_t n = 0; n < order.size(); ++n) {
        SCOPED_TRACE(order[n]->gameObject()->name);
        EXPECT_NE(order[n]->gameObject(), handled->gameObject());
    }
    // Holds the time at which each button was first seen larger than zero, with -1 for not yet.
    // The 72 frames watched are 0.6 s, enough for the last of four visible buttons, which starts
    // after 0.3 s.
    std::vector<float> begins;
    for (int frame = 1; frame <= 72; ++frame) {
        Step();
        for (std::size_t n = 0; n < order.size(); ++n)
            if (begins.size() <= n) begins.resize(order.size(), -1.0f);
        for (std::size_t n = 0; n < order.size(); ++n)
            if (begins[n] < 0 && order[n]->gameObject()->transform().localScale().x > 0.0f &&
                order[n]->gameObject() != hidden->gameObject())
                begins[n] = static_cast<float>(frame) / 120.0f;
    }
    // Counts only the buttons that pop in. The hidden one is passed over without raising it, so
    // the expected starts are 0, 0.1, 0.2 and 0.3 s with no gap.
    int place = 0;
    for (std::size_t n = 0; n < order.size(); ++n) {
        SCOPED_TRACE(order[n]->gameObject()->name);
        if (order[n]->gameObject() == hidden->gameObject()) continue;
        // Grown in the first frame after its delay of 0.1 s per place.
        EXPECT_NEAR(begins[n], 0.1f * static_cast<float>(place++), 1.0f / 120.0f + 1e-4f);
    }
    // Real time: a paused game's buttons still pop in, and every pop-in ends at (1, 1, 1).
    vq::Time::timeScale = 0.0f;
    // An idle tween id other than -1 marks the frame in which the pop-in ended. The size is read
    // in that very frame, because breathing moves it away from 1 afterwards. If the pop-in does
    // not end within 84 frames, or 0.7 s, the value stays -1 and the check fails.
    float bigAtBreath = -1.0f;
    for (int frame = 0; frame < 84 && bigAtBreath < 0; ++frame) {
        Step();
        if (HandlerOf(big)->idleTweenId != -1) bigAtBreath = ScaleOf(big);  // the frame its pop-in ended
    }
    vq::Time::timeScale = 1.0f;
    // The wider tolerance allows for the breathing, which may already be under way for this
    // button.
    EXPECT_NEAR(ScaleOf(b0), 1.0f, 0.06f);
    EXPECT_FLOAT_EQ(bigAtBreath, 1.0f);
    // The rest size of the big button is still what hover, exit and release use.
    EXPECT_FLOAT_EQ(HandlerOf(big)->originalScale.x, 2.0f);
    EXPECT_NE(HandlerOf(b0)->idleTweenId, -1);  // breathing after the pop-in
    // Refreshing must be repeatable: the buttons keep their single handler and their place in the
    // list, and no second handler is added.
    animator->RefreshAnimations();
    Step();
    EXPECT_EQ(animator->animatedButtons().size(), 5u);
    EXPECT_EQ(b0->gameObject()->GetComponents<ButtonAnimationHandler>().size(), 1u);
}

TEST_F(ButtonAnimTest, PressOffAndReleaseReturnsToRestAndBreathesWhileReleaseOverHoversWithoutBreathing) {
    auto* canvas = vq::UiFactory::CreateCanvas("Canvas")->gameObject();
    auto* b = MakeButton("B", canvas, {0, 0});
    auto* animator = vq::SceneObject::Create("ButtonAnimator")->AddComponent<ButtonAnimator>();
    // Turned off before the first frame, so no pop-in is changing the scale while the hover and
    // press sizes are measured.
    animator->enableEntranceAnimation = false;
    Step();
    auto* h = HandlerOf(b);
    ASSERT_NE(h, nullptr);
    const vq::PointerEventData e;
    vq::Time::timeScale = 0.0f;  // all of it in real time
    h->OnPointerEnter(e);
    StepSeconds(0.25);
    EXPECT_NEAR(ScaleOf(b), 1.1f, 1e-4f);
    h->OnPointerDown(e);
    EXPECT_EQ(h->idleTweenId, -1);
    StepSeconds(0.15);
    EXPECT_NEAR(ScaleOf(b), 0.95f, 1e-4f);
    // The remainder brings an angle such as 359 to -1, so a tilt to either side counts by its
    // size. It may be at most 2 degrees.
    EXPECT_LE(std::fabs(std::remainder(b->gameObject()->transform().localEulerAngles().z, 360.0f)), 2.0f);
    // Enter and exit while pressed change nothing.
    h->OnPointerExit(e);
    EXPECT_TRUE(h->isHovering);
    // Set by hand because an exit during a press does not clear it, as just checked. The entry
    // that follows must be ignored for the same reason.
    h->isHovering = false;  // the pointer left while pressed: the next release is off the button
    h->OnPointerEnter(e);
    EXPECT_FALSE(h->isHovering);
    h->OnPointerUp(e);
    // The spring-back goes past the rest size before settling. That shows only while it runs, so
    // the scale is looked at in each of the 24 frames, 0.2 s in all.
    bool overshoot = false;
    for (int i = 0; i < 24; ++i) {
        Step();
        overshoot |= ScaleOf(b) > 1.0f + 1e-4f;
    }
    EXPECT_TRUE(overshoot);
    EXPECT_NEAR(ScaleOf(b), 1.0f, 1e-3f);
    Step(2);
    EXPECT_NE(h->idleTweenId, -1);  // breathing again once the spring-back ended
    EXPECT_NEAR(std::remainder(b->gameObject()->transform().localEulerAngles().z, 360.0f), 0.0f, 1e-3f);

    // Press and release over the button: it stays at 1.1 × rest and does not breathe.
    h->OnPointerEnter(e);
    h->OnPointerDown(e);
    StepSeconds(0.1);
    h->OnPointerUp(e);
    StepSeconds(0.3);
    EXPECT_NEAR(ScaleOf(b), 1.1f, 1e-4f);
    EXPECT_EQ(h->idleTweenId, -1);
    vq::Time::timeScale = 1.0f;
    // Hidden: back to rest at once.
    b->gameObject()->SetActive(false);
    // No frame is stepped after hiding, so the size must be reset as part of the deactivation
    // itself, down from the 1.1 of the hover.
    EXPECT_FLOAT_EQ(ScaleOf(b), 1.0f);
}

TEST_F(ButtonAnimTest, OnTheMenuEveryButtonIsAnimatedAndARealClickStillLands) {
    Load();
    StepSeconds(0.2);
    auto* animator = vq::FindObjectOfType<ButtonAnimator>();
    ASSERT_NE(animator, nullptr);
    // Hidden buttons are counted too, because they are given a handler like the others even though
    // they do not pop in.
    EXPECT_EQ(animator->animatedButtons().size(), vq::FindObjectsOfType<vq::Button>(true).size());
    // The tutorial's skip button is hidden with its panel: handled, not popped in.
    auto* skip = vq::SceneObject::Find("Canvas")->transform().Find("TutorialPanel");
    ASSERT_NE(skip, nullptr);
    StepSeconds(1.5);  // popped in, breathing
    Press("DailyRewardCloseButton");  // the day's reward opened itself over the menu after a second
    auto* play = vq::SceneObject::Find("PlayButton");
    auto* rt = vq::RectTransform::Of(play);
    const vq::Vector2 centre = rt->localToScreen().Apply(rt->rect().center());
    // The pointer is moved first and given a frame of its own, so that the button is already
    // hovered when the press arrives.
    vq::Input::FeedMouseMove(centre);
    Step();
    vq::Input::FeedMouseButton(0, true, centre);
    // The press shrinks and tilts the button under the pointer. The release must still land on it,
    // and the menu being left afterwards is the proof that it counted as a click.
    StepSeconds(0.1);  // dipped and tilted under the press
    EXPECT_LT(play->transform().localScale().x, 1.0f);
    vq::Input::FeedMouseButton(0, false, centre);
    Step(2);
    EXPECT_FALSE(GameManager::Instance->isInMenu);
}

TEST_F(ButtonAnimTest, HoverPlaysTheInterfaceSoundAndThePressLeavesTheClickToTheAudio) {
    // Audio is installed before the scene loads, so that the scene's audio manager comes up with a
    // source for interface sounds.
    vq::InstallAudio(true);
    Load();
    StepSeconds(1.5);
    auto audio = AudioManager::Instance;
    ASSERT_TRUE(audio && audio->GetUiSource());
    auto* h = vq::SceneObject::Find("ShopButton")->GetComponent<ButtonAnimationHandler>();
    ASSERT_NE(h, nullptr);
    // The counter keeps growing over the life of the source, so the test compares against its
    // value before the hover. Entering adds exactly one; pressing, releasing and leaving add none.
    const int before = audio->GetUiSource()->oneShotCount();
    const vq::PointerEventData e;
    h->OnPointerEnter(e);
    EXPECT_EQ(audio->GetUiSource()->oneShotCount(), before + 1);
    // The click of a press is the audio integration's (on the button's click), not the animation's.
    h->OnPointerDown(e);
    h->OnPointerUp(e);
    h->OnPointerExit(e);
    EXPECT_EQ(audio->GetUiSource()->oneShotCount(), before + 1);
}

TEST_F(HygieneTest, TheCentreLaneStripLiesOnTheTrackNotUnderIt) {
    Load();
    Step();
    vq::SceneObject* strip = scene::ui::FindAnyByName("Center Lane Marker");
    ASSERT_NE(strip, nullptr);
    // The lower face is the centre height minus half the strip's size in the world, taking the
    // mesh as one unit high.
    const float bottom = strip->transform().position().y - 0.5f * strip->transform().lossyScale().y;
    // The floor's top is at 0 and its flat panels reach 0.015: the strip must be above both to show.
    EXPECT_GT(bottom, 0.015f);
    // And under the lane borders it runs between, so they stay drawn over it.
    vq::SceneObject* border = scene::ui::FindAnyByName("Lane Line 1");
    ASSERT_NE(border, nullptr);
    EXPECT_LT(strip->transform().position().y, border->transform().position().y);
}

TEST_F(ButtonAnimTest, EveryMenuButtonHasGrownInWithinASecondAndAHalf) {
    // A best run on record, so WATCH BEST RUN is on the menu too.
    Load();
    if (vq::SceneObject* watch = scene::ui::FindAnyByName("WatchBestRunButton")) watch->SetActive(true);
    GameManager::Instance->MainMenu();
    Step(2);
    if (vq::SceneObject* watch = scene::ui::FindAnyByName("WatchBestRunButton")) watch->SetActive(true);
    auto* animator = vq::FindObjectOfType<ButtonAnimator>(true);
    ASSERT_NE(animator, nullptr);
    // Called after the button has been switched on, since a hidden button gets a handler but no
    // pop-in.
    animator->RefreshAnimations();
    StepSeconds(1.5);
    int seen = 0;
    for (vq::Button* b : vq::FindObjectsOfType<vq::Button>(false)) {
        if (!b->gameObject()->activeInHierarchy() || !b->gameObject()->GetComponent<ButtonAnimationHandler>()) continue;
        ++seen;
        // Checked against 0.9 and not 1, because a button that has finished growing is breathing
        // around its full size.
        EXPECT_GT(b->transform().localScale().x, 0.9f) << b->gameObject()->name << " is still growing in";
    }
    // Without this the loop could pass by finding no buttons at all.
    EXPECT_GE(seen, 8);
}
