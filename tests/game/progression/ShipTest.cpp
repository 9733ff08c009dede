// Ships: ownership from the store, purchases, selection, the model under the player and the shop.
#include "tests/game/RunFixture.h"
#include "game/progression/ShipManager.h"
#include "game/progression/ShipSelectionUI.h"
#include "platform/core/Layers.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/Ui.h"

using namespace gametest;

namespace {

// A model that carries what a careless catalogue entry might: a controller, a contact handler and
// a collider, under a child.
vq::SceneObject* LoadedModel() {
    // The root itself has no components. They sit on the child, so code that looks only at the top
    // object would miss them.
    auto* root = vq::SceneObject::Create("LoadedModel");
    auto* inner = vq::SceneObject::Create("Inner", root);
    inner->AddComponent<PlayerController>();
    inner->AddComponent<PlayerCollisionHandler>();
    inner->AddComponent<vq::BoxCollider>(vq::Vector3(0), vq::Vector3(1));
    return root;
}
// A model with nothing to strip, used where a test only needs some model to be present.
vq::SceneObject* PlainModel() { return vq::SceneObject::Create("PlainModel"); }

// Builds a run with a ship manager over a catalogue of four made-up ships. Ownership, total and
// selection are read from the store when the manager wakes, so tests store them before calling
// BuildWorld. Both pointers belong to the engine and are set again by each BuildWorld.
class ShipTest : public RunWorld {
protected:
    ShipManager* ships = nullptr;
    Built run;

    // The entries cover a free first ship, one with a bonus, an offset and a loaded model, a plain
    // one, and one without a model. Some values are there to be overruled by the manager: the
    // price of 100 on the first ship and the unlocked flag on the second.
    std::vector<ShipData> Catalogue() {
        std::vector<ShipData> c(4);
        c[0].shipName = "Starter";
        c[0].shipModelPrefab = {"Plain", PlainModel};
        c[0].price = 100;  // the first ship is free whatever the data says
        c[1].shipName = "Loaded";
        c[1].shipModelPrefab = {"Loaded", LoadedModel};
        c[1].price = 300;
        c[1].isUnlocked = true;  // owned only through the store
        c[1].speedBonus = 2.5f;
        c[1].offsetPos = {0, 0.25f, 0.5f};
        c[2].shipName = "Third";
        c[2].shipModelPrefab = {"Plain", PlainModel};
        c[2].price = 500;
        c[3].shipName = "Ghost";  // no model
        c[3].price = 1000;
        c[3].speedBonus = 1.0f;
        return c;
    }

    // The run and a ship manager, as a scene builds them (the manager after the run manager).
    void BuildWorld() {
        run = Build();
        auto* o = vq::SceneObject::Create("ShipManager");
        // Inactive until the catalogue is assigned, because the manager goes through
        // availableShips and applies the stored ownership when it wakes.
        o->SetActive(false);
        ships = o->AddComponent<ShipManager>();
        ships->availableShips = Catalogue();
        o->SetActive(true);
        Step();
    }
    // Gives null when the ship has no such child. This fixture does not create the container
    // itself.
    vq::SceneObject* Container() const {
        vq::Transform* t = run.ship->transform().Find("ShipModel");
        return t ? t->gameObject() : nullptr;
    }
    // Returns -1 without a container and 0 for an empty one, so a test can tell the two apart.
    int ModelCount() const {
        vq::SceneObject* c = Container();
        if (!c) return -1;
        int n = 0;
        // A replaced model stays among the children until its destruction is carried out. Counting
        // it would give two models right after a change of ship.
        for (int i = 0; i < c->transform().childCount(); ++i)
            if (!c->transform().GetChild(i)->gameObject()->IsDestroyPending()) ++n;
        return n;
    }
};

}  // namespace

// The catalogue's own values lose here: the first ship's price goes from 100 to 0, and the second
// ship is locked although its data says unlocked.
TEST_F(ShipTest, WithNothingStoredTheFirstShipIsOwnedFreeAndSelected) {
    BuildWorld();
    ASSERT_EQ(ships->availableShips.size(), 4u);
    EXPECT_TRUE(ships->availableShips[0].isUnlocked);
    EXPECT_EQ(ships->availableShips[0].price, 0);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE(ships->availableShips[i].isUnlocked) << i;
    EXPECT_EQ(ships->currentShipIndex, 0);
    EXPECT_EQ(ShipManager::Instance().Get(), ships);
    ASSERT_NE(Container(), nullptr);
    EXPECT_EQ(ModelCount(), 1);
    EXPECT_FLOAT_EQ(run.pc->forwardSpeed, 10.0f);
}

// Ownership needs exactly 1, so a stored 2 does not unlock the second ship, and neither does the
// flag in its data.
TEST_F(ShipTest, OwnershipComesFromTheStoreAndOnlyTheValueOneCounts) {
    vq::Prefs::SetInt("Ship_0_Unlocked", 0);  // never read: the first ship is always owned
    vq::Prefs::SetInt("Ship_1_Unlocked", 2);
    vq::Prefs::SetInt("Ship_2_Unlocked", 1);
    BuildWorld();
    EXPECT_TRUE(ships->availableShips[0].isUnlocked);
    EXPECT_FALSE(ships->availableShips[1].isUnlocked);
    EXPECT_TRUE(ships->availableShips[2].isUnlocked);
    EXPECT_FALSE(ships->availableShips[3].isUnlocked);
}

TEST_F(ShipTest, APurchaseAtExactlyThePriceLeavesNothingAndSyncsTheRunManager) {
    // Exactly the price of the second ship, so the check must accept an equal amount and leave 0.
    vq::Prefs::SetInt("TotalCollectibles", 300);
    BuildWorld();
    vq::LogCapture cap;
    EXPECT_TRUE(ships->PurchaseShip(1));
    EXPECT_TRUE(cap.Contains("Purchased Loaded for 300 collectibles!"));
    EXPECT_TRUE(ships->availableShips[1].isUnlocked);
    EXPECT_EQ(run.gm->totalCollectibles, 0);
    EXPECT_EQ(StoredIntOnDisk("TotalCollectibles"), 0);
    EXPECT_EQ(StoredIntOnDisk("Ship_1_Unlocked"), 1);
    // A purchase writes the state of the other ships too: the first is stored as 1 and the third
    // as 0, though neither was touched.
    EXPECT_EQ(StoredIntOnDisk("Ship_0_Unlocked"), 1);
    EXPECT_EQ(StoredIntOnDisk("Ship_2_Unlocked"), 0);
    // A purchase does not select.
    EXPECT_EQ(ships->currentShipIndex, 0);

    cap.Clear();
    // The total is 0 by now, so silence also shows that ownership is checked before the price. The
    // other order would log that there is not enough.
    EXPECT_FALSE(ships->PurchaseShip(1));  // owned already: silent
    EXPECT_FALSE(ships->PurchaseShip(9));  // past the end: silent
    EXPECT_TRUE(cap.entries().empty());

    // The third ship costs 500 and nothing is left, so the call fails, says why and leaves the
    // ship locked.
    EXPECT_FALSE(ships->PurchaseShip(2));
    EXPECT_TRUE(cap.Contains("Not enough collectibles! Need 500, have 0"));
    EXPECT_FALSE(ships->availableShips[2].isUnlocked);
}

TEST_F(ShipTest, SelectingSetsTheSpeedStoresTheChoiceAndReplacesTheModel) {
    vq::Prefs::SetInt("Ship_1_Unlocked", 1);
    BuildWorld();
    vq::LogCapture cap;
    ships->SelectShip(2);  // locked: nothing at all
    EXPECT_EQ(ships->currentShipIndex, 0);
    EXPECT_TRUE(cap.entries().empty());

    ships->SelectShip(1);
    EXPECT_TRUE(cap.Contains("Selected ship: Loaded"));
    EXPECT_EQ(ships->currentShipIndex, 1);
    EXPECT_EQ(StoredIntOnDisk("SelectedShip"), 1);
    // The normal speed of 10 plus the ship's bonus of 2.5.
    EXPECT_FLOAT_EQ(run.pc->forwardSpeed, 12.5f);
    // One frame lets the change of model finish before the children are counted.
    Step();
    ASSERT_EQ(ModelCount(), 1);
    vq::SceneObject* model = ships->GetCurrentShipModel().Get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->name, "LoadedModel");
    // The offset from the catalogue is applied relative to the container, so the model moves along
    // with the ship.
    EXPECT_EQ(model->transform().localPosition(), vq::Vector3(0, 0.25f, 0.5f));
    // Stripped before it woke: the run's player instance stays the player's, and the copy is visual.
    EXPECT_EQ(PlayerController::Instance.Get(), run.pc);
    // The true argument searches inactive children too, so a component that was only switched off
    // would still be found.
    EXPECT_TRUE(model->GetComponentsInChildren<PlayerController>(true).empty());
    EXPECT_TRUE(model->GetComponentsInChildren<PlayerCollisionHandler>(true).empty());
    EXPECT_TRUE(model->GetComponentsInChildren<vq::Collider>(true).empty());

    ships->SelectShip(0);
    // Back to 10 exactly: the speed is worked out from the normal value on each selection, and the
    // earlier 2.5 does not stay behind.
    EXPECT_FLOAT_EQ(run.pc->forwardSpeed, 10.0f);
}

TEST_F(ShipTest, AShipWithoutAModelLeavesTheContainerEmptyAndTheSpeedAsItWas) {
    vq::Prefs::SetInt("Ship_3_Unlocked", 1);
    BuildWorld();
    run.pc->forwardSpeed = 11.0f;
    ships->SelectShip(3);
    Step();
    // 0 and not -1: the container itself stays when the ship has no model.
    EXPECT_EQ(ModelCount(), 0);
    EXPECT_FALSE(ships->GetCurrentShipModel());
    EXPECT_FLOAT_EQ(run.pc->forwardSpeed, 11.0f);
}

// The stored index is neither checked for ownership nor brought into range. With four ships, 7 is
// kept as it is and GetCurrentShip returns null, so callers must be ready for that.
TEST_F(ShipTest, AStoredSelectionIsUsedAsRead) {
    struct Case {
        int stored;
        int models;
        bool hasCurrent;
    };
    // A locked ship is shown; an index past the end shows nothing.
    for (Case c : {Case{2, 1, true}, Case{7, 0, false}}) {
        SCOPED_TRACE(c.stored);
        // Each case needs its own world. The engine and the store are both cleared before the new
        // selection is written, or the last case's objects and keys would still be there.
        vq::Engine::Get().Reset();
        vq::Prefs::ResetForTests();
        vq::Prefs::SetInt("SelectedShip", c.stored);
        BuildWorld();
        EXPECT_EQ(ships->currentShipIndex, c.stored);
        EXPECT_EQ(ModelCount(), c.models);
        EXPECT_EQ(ships->GetCurrentShip() != nullptr, c.hasCurrent);
    }
}

// The reset changes the selection in memory to 0 but leaves the stored one at 2. The locks, on the
// other hand, are written to disk at once.
TEST_F(ShipTest, ResetAllShipsLocksAllButTheFirstWithoutTouchingTheStoredSelection) {
    vq::Prefs::SetInt("Ship_1_Unlocked", 1);
    vq::Prefs::SetInt("Ship_2_Unlocked", 1);
    BuildWorld();
    ships->SelectShip(2);
    ships->ResetAllShips();
    EXPECT_EQ(ships->currentShipIndex, 0);
    EXPECT_TRUE(ships->availableShips[0].isUnlocked);
    EXPECT_FALSE(ships->availableShips[1].isUnlocked);
    EXPECT_FALSE(ships->availableShips[2].isUnlocked);
    EXPECT_EQ(StoredIntOnDisk("Ship_2_Unlocked"), 0);
    EXPECT_EQ(StoredIntOnDisk("SelectedShip"), 2);
}

TEST_F(ShipTest, TheModelLoaderRetriesUntilTheManagerExists) {
    // Only the run is built, with no ship manager, so the loader starts without what it needs.
    run = Build();
    auto* display = vq::SceneObject::Create("Display");
    auto* loader = display->AddComponent<ShipModelLoader>();
    vq::LogCapture cap;
    Step();
    EXPECT_TRUE(cap.Contains("ShipModelLoader: ShipManager not found! Retrying..."));
    EXPECT_FALSE(loader->IsModelLoaded());
    // The container is there while the loader still waits; only the model is missing.
    ASSERT_NE(display->transform().Find("ShipModel"), nullptr);

    // Stored before the manager is activated below, since it reads ownership and selection on
    // waking.
    vq::Prefs::SetInt("Ship_1_Unlocked", 1);
    vq::Prefs::SetInt("SelectedShip", 1);
    auto* o = vq::SceneObject::Create("ShipManager");
    o->SetActive(false);
    ships = o->AddComponent<ShipManager>();
    ships->availableShips = Catalogue();
    o->SetActive(true);
    // Long enough for the loader's next try to come round and find the manager.
    StepSeconds(0.6);
    EXPECT_TRUE(loader->IsModelLoaded());
    EXPECT_TRUE(cap.Contains("Loaded ship model: Loaded"));
    vq::Transform* container = display->transform().Find("ShipModel");
    // One child only, so the repeated tries did not add further copies. The position below is zero
    // although this ship has an offset, which applies only to the model under the player.
    ASSERT_EQ(container->childCount(), 1);
    // A display copy: at the container's origin, nothing stripped.
    EXPECT_EQ(container->GetChild(0)->localPosition(), vq::Vector3(0));
}

// ---------------------------------------------------------------- the shop screen

namespace {

// Adds the shop screen to the ship fixture. BuildShop wires a panel by hand and keeps pointers to
// the parts the tests read. Tests then call the screen's handlers directly, so a handler must hold
// its rules even where its button would be disabled.
class ShopTest : public ShipTest {
protected:
    ShipSelectionUI* shop = nullptr;
    vq::Text *name = nullptr, *price = nullptr, *total = nullptr;
    vq::Button *select = nullptr, *purchase = nullptr, *next = nullptr, *previous = nullptr, *back = nullptr;
    vq::SceneObject *overlay = nullptr, *indicator = nullptr, *panel = nullptr, *spot = nullptr;

    // The child Text is what GetLabel returns, and so what Caption reads. It starts without a
    // caption, so any text found later came from the screen.
    vq::Button* MakeButtonObject(const char* n) {
        auto* o = vq::SceneObject::Create(n, panel);
        auto* b = o->AddComponent<vq::Button>();
        auto* label = vq::SceneObject::Create("Text", o)->AddComponent<vq::Text>();
        (void)label;
        return b;
    }
    void BuildShop() {
        // The world comes first, so the ship manager already exists when the shop screen wakes.
        BuildWorld();
        auto* o = vq::SceneObject::Create("ShipSelection");
        // Held inactive until all fields are set, so the screen does not wake with missing buttons
        // or labels.
        o->SetActive(false);
        shop = o->AddComponent<ShipSelectionUI>();
        panel = vq::SceneObject::Create("ShopPanel", o);
        shop->shipSelectionPanel = panel;
        shop->shipNameText = name = Label("ShipNameText");
        shop->shipDescriptionText = Label("ShipDescriptionText");
        shop->shipPriceText = price = Label("ShipPriceText");
        shop->playerCollectiblesText = total = Label("ShopCollectiblesText");
        shop->selectButton = select = MakeButtonObject("Select");
        shop->purchaseButton = purchase = MakeButtonObject("Purchase");
        shop->nextButton = next = MakeButtonObject("Next");
        shop->previousButton = previous = MakeButtonObject("Previous");
        shop->backButton = back = MakeButtonObject("Back");
        shop->lockedOverlay = overlay = vq::SceneObject::Create("LockedOverlay", panel);
        shop->selectedIndicator = indicator = vq::SceneObject::Create("SelectedIndicator", panel);
        spot = vq::SceneObject::Create("ShipPreviewPosition");
        // High above the run and outside the panel, so the preview stands apart from the ship in
        // play.
        spot->transform().SetPosition({0, 500, 0});
        shop->shipPreviewPosition = spot;
        o->SetActive(true);
        Step();
    }
    // A missing label gives a marker text, which fails the comparison instead of crashing the
    // test.
    static std::string Caption(vq::Button* b) { return b->GetLabel() ? b->GetLabel()->text : "<none>"; }
};

// Red, green and blue may differ by rounding, up to one millionth; alpha must match exactly.
bool SameColour(const vq::Color& a, const vq::Color& b) {
    return std::abs(a.r - b.r) < 1e-6f && std::abs(a.g - b.g) < 1e-6f && std::abs(a.b - b.b) < 1e-6f && a.a == b.a;
}

}  // namespace

// The first ship is owned and selected, so the select button stays visible but disabled and the
// purchase button is hidden. Paging back is off, because there is nothing before index 0.
TEST_F(ShopTest, OpeningShowsTheSelectedShipAsSelected) {
    vq::Prefs::SetInt("TotalCollectibles", 42);
    BuildShop();
    shop->ShowShipSelection();
    EXPECT_TRUE(panel->activeSelf());
    EXPECT_EQ(name->text, "Starter");
    EXPECT_EQ(price->text, "OWNED");
    EXPECT_TRUE(SameColour(price->color, {0, 1, 0, 1}));
    EXPECT_EQ(total->text, "Collectibles: 42");
    EXPECT_TRUE(select->gameObject()->activeSelf());
    EXPECT_EQ(Caption(select), "SELECTED");
    EXPECT_FALSE(select->interactable);
    EXPECT_FALSE(purchase->gameObject()->activeSelf());
    EXPECT_FALSE(overlay->activeSelf());
    EXPECT_TRUE(indicator->activeSelf());
    EXPECT_FALSE(previous->interactable);
    EXPECT_TRUE(next->interactable);
}

TEST_F(ShopTest, PriceLabelAndPurchaseButtonFollowTheTotal) {
    // The yellow is 235/255 for green and 4/255 for blue, which is why the comparison allows for
    // rounding.
    const vq::Color red{1, 0, 0, 1}, yellow{1, 0.92156863f, 0.015686275f, 1};
    struct Case {
        int total;
        bool affordable;
    };
    // 299 and 300 stand on both sides of the price: one short is refused, the exact amount is
    // enough. At 250 the label asks for 50 more.
    for (Case c : {Case{250, false}, Case{299, false}, Case{300, true}, Case{1000, true}, Case{0, false}}) {
        SCOPED_TRACE(c.total);
        // Both resets come before BuildShop, so each case starts from its own total with no screen
        // left over from the last one.
        vq::Engine::Get().Reset();
        vq::Prefs::ResetForTests();
        vq::Prefs::SetInt("TotalCollectibles", c.total);
        BuildShop();
        shop->ShowShipSelection();
        shop->OnNextShip();
        EXPECT_EQ(shop->GetCurrentViewingIndex(), 1);
        // Too little says how much is missing.
        EXPECT_EQ(price->text, c.affordable ? std::string("Price: 300")
                                            : "Price: 300 (need " + std::to_string(300 - c.total) + " more)");
        EXPECT_TRUE(SameColour(price->color, c.affordable ? yellow : red));
        EXPECT_TRUE(purchase->gameObject()->activeSelf());
        EXPECT_EQ(purchase->interactable, c.affordable);
        EXPECT_FALSE(select->gameObject()->activeSelf());
        // The overlay means not owned, not too expensive, so it shows even when the total is large
        // enough.
        EXPECT_TRUE(overlay->activeSelf());
        EXPECT_FALSE(indicator->activeSelf());
    }
}

TEST_F(ShopTest, APurchaseShowsOwnedAndFlashesTheOverlay) {
    vq::Prefs::SetInt("TotalCollectibles", 1000);
    BuildShop();
    shop->ShowShipSelection();
    shop->OnNextShip();
    shop->OnPurchaseShip();
    // Read straight after the call with no frame between, so the purchase itself refreshes the
    // labels. 1000 less 300 leaves 700.
    EXPECT_EQ(price->text, "OWNED");
    EXPECT_TRUE(SameColour(price->color, {0, 1, 0, 1}));
    EXPECT_EQ(Caption(select), "SELECT");
    EXPECT_TRUE(select->interactable);
    EXPECT_EQ(total->text, "Collectibles: 700");
    // The flash, on real time: shown, hidden, shown, then hidden for good.
    std::vector<bool> seen;
    for (int i = 0; i < 60; ++i) {
        // Notes a state only when it differs from the last one, so the list holds the order of the
        // flashes whatever their length in frames. The check runs before the step, so the state
        // right after the purchase is the first entry.
        if (seen.empty() || seen.back() != overlay->activeSelf()) seen.push_back(overlay->activeSelf());
        Step();
    }
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, false}));
    // Buying does not select, so the choice is made separately and only then changes the caption.
    shop->OnSelectShip();
    EXPECT_EQ(ships->currentShipIndex, 1);
    EXPECT_EQ(Caption(select), "SELECTED");
}

TEST_F(ShopTest, AFailedPurchaseShakesThePriceAndPutsItBack) {
    vq::Prefs::SetInt("TotalCollectibles", 100);
    BuildShop();
    shop->ShowShipSelection();
    shop->OnNextShip();
    // Taken before the failed purchase, as the shake moves the label away from this position.
    const vq::Vector3 rest = price->transform().localPosition();
    vq::LogCapture cap;
    shop->OnPurchaseShip();
    EXPECT_TRUE(cap.Contains("Not enough collectibles! Need 300, have 100"));
    // Shakes on real time, so also while the game is paused.
    vq::Time::timeScale = 0.0f;
    float furthest = 0.0f;
    for (int i = 0; i < 30; ++i) {
        Step();
        const vq::Vector3 p = price->transform().localPosition();
        furthest = std::max(furthest, std::abs(p.x - rest.x));
        // The shake is sideways only, at most 5 units to either side, while the height stays
        // exactly the same.
        EXPECT_LE(std::abs(p.x - rest.x), 5.0f);
        EXPECT_EQ(p.y, rest.y);
    }
    // Without a lower limit, a label that never moved would pass the checks in the loop.
    EXPECT_GT(furthest, 0.5f);
    StepSeconds(0.5);
    // An exact comparison: the shake must end by putting the saved position back, not merely close
    // to it.
    EXPECT_EQ(price->transform().localPosition(), rest);
    // The scale is static and shared with the rest of the engine, so it is put back to the normal
    // value here.
    vq::Time::timeScale = 1.0f;
}

TEST_F(ShopTest, PagingStopsAtBothEndsAndTheBackButtonRestoresTime) {
    BuildShop();
    shop->ShowShipSelection();
    shop->OnPreviousShip();
    EXPECT_EQ(shop->GetCurrentViewingIndex(), 0);
    // Six steps are more than the four ships allow. The index must stop at 3 and not wrap round to
    // the first ship.
    for (int i = 0; i < 6; ++i) shop->OnNextShip();
    EXPECT_EQ(shop->GetCurrentViewingIndex(), 3);
    EXPECT_FALSE(next->interactable);
    EXPECT_TRUE(previous->interactable);
    // Time is stopped by hand first, so the 1 found after OnBack was set by that call.
    vq::Time::timeScale = 0.0f;
    shop->OnBack();
    EXPECT_FALSE(panel->activeSelf());
    EXPECT_EQ(vq::Time::timeScale, 1.0f);
}

TEST_F(ShopTest, ThePreviewTurnsOnTheUiLayerAndIsReplacedWhenPaging) {
    BuildShop();
    shop->ShowShipSelection();
    // A Ref and not a raw pointer: it turns false once the object is destroyed, and the test
    // relies on that after paging.
    vq::Ref<vq::SceneObject> first = shop->GetCurrentPreviewShip();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->layer, vq::Layers::UI);
    EXPECT_EQ(first->transform().position(), vq::Vector3(0, 500, 0));
    const float y0 = first->transform().eulerAngles().y;
    StepSeconds(1.0);
    float turned = first->transform().eulerAngles().y - y0;
    // The angle wraps at 360. Going from 350 to 20 gives -330, and adding 360 makes it the 30
    // degrees really turned.
    if (turned < 0) turned += 360.0f;
    EXPECT_NEAR(turned, 30.0f, 0.5f);

    shop->OnNextShip();  // a model with a controller: stripped before it wakes, colliders kept
    // The old preview is gone only after a frame, so the Ref is checked after this step.
    Step();
    EXPECT_FALSE(first);
    vq::Ref<vq::SceneObject> second = shop->GetCurrentPreviewShip();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->name, "LoadedModel");
    // Inactive objects are counted too, so one controller means only the run's own is left and the
    // preview's copy was removed.
    EXPECT_EQ(vq::FindObjectsOfType<PlayerController>(true).size(), 1u);
    EXPECT_EQ(PlayerController::Instance.Get(), run.pc);
    EXPECT_FALSE(second->GetComponentsInChildren<vq::Collider>(true).empty());
    // The colliders sit on a child of the model, so this shows that the layer is set on the whole
    // tree and not just on the root.
    for (auto* c : second->GetComponentsInChildren<vq::Collider>(true))
        EXPECT_EQ(c->gameObject()->layer, vq::Layers::UI);
    // From index 1, two steps reach index 3, the entry without a model. The name must still change
    // although there is nothing to preview.
    shop->OnNextShip();
    shop->OnNextShip();  // "Ghost" has no model: no preview, the rest works
    EXPECT_FALSE(shop->GetCurrentPreviewShip());
    EXPECT_EQ(name->text, "Ghost");
}
