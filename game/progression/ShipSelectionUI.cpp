/*
 * Drives the shop from one viewing index, kept apart from the manager's selection so that paging
 * changes nothing owned or stored. Button handlers change that index or call the manager, then
 * redraw the whole panel through UpdateDisplay, which also rebuilds the 3D preview. Two short
 * routines give feedback: a shake of the price when a purchase fails and a blink of the lock
 * overlay when it succeeds. Start must find a ShipManager first; otherwise no button is bound.
 */
#include "game/progression/ShipSelectionUI.h"

#include <algorithm>

#include "game/run/EngineBridge.h"
#include "game/run/GameManager.h"
#include "platform/core/Format.h"
#include "platform/core/Layers.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Time.h"
#include "platform/storage/Prefs.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace {

// Setting an object's layer does not reach its children, so the whole tree is walked. The object
// must not be null.
void SetLayerRecursively(vq::SceneObject* o, int layer) {
    o->layer = layer;
    vq::Transform& t = o->transform();
    for (int i = 0; i < t.childCount(); ++i) SetLayerRecursively(t.GetChild(i)->gameObject(), layer);
}

// The helpers below skip unset references, so a scene may leave out parts of the panel.
void Show(const vq::Ref<vq::SceneObject>& o, bool shown) {
    if (o) o->SetActive(shown);
}
void Show(const vq::Ref<vq::Button>& b, bool shown) {
    if (b) b->gameObject()->SetActive(shown);
}
// Switches only whether the button reacts; Show hides its whole object.
void Clickable(const vq::Ref<vq::Button>& b, bool on) {
    if (b) b->interactable = on;
}

}  // namespace

void ShipSelectionUI::Start() {
    shipManager = ShipManager::Instance();
    if (!shipManager) {
        vq::Log::Error("ShipManager not found!");
        return;
    }
    vq::Ref<ShipSelectionUI> self(this);
    auto bind = [&self](const vq::Ref<vq::Button>& b, void (ShipSelectionUI::*fn)()) {
        // The listener holds a reference and checks it before the call, because the button may
        // outlive this behaviour.
        if (b)
            b->onClick.AddListener([self, fn] {
                if (self) (self.Get()->*fn)();
            });
    };
    bind(selectButton, &ShipSelectionUI::OnSelectShip);
    bind(purchaseButton, &ShipSelectionUI::OnPurchaseShip);
    bind(nextButton, &ShipSelectionUI::OnNextShip);
    bind(previousButton, &ShipSelectionUI::OnPreviousShip);
    bind(backButton, &ShipSelectionUI::OnBack);
    currentViewingIndex = shipManager->currentShipIndex;
    UpdateDisplay();
}

void ShipSelectionUI::ShowShipSelection() {
    Show(shipSelectionPanel, true);
    if (!shipManager) return;  // inert without a manager (logged at start)
    // Every opening starts at the selected ship, not at the page last viewed.
    currentViewingIndex = shipManager->currentShipIndex;
    UpdateDisplay();
}

void ShipSelectionUI::UpdateDisplay() {
    // The empty check must come before the clamp below: with no ships its upper bound would be -1,
    // under the lower bound, which std::clamp does not allow.
    if (!shipManager || shipManager->availableShips.empty()) return;
    const auto& ships = shipManager->availableShips;
    const int count = static_cast<int>(ships.size());
    // The stored selection may name a ship past the end of a shorter catalogue.
    currentViewingIndex = std::clamp(currentViewingIndex, 0, count - 1);
    const ShipData& ship = ships[static_cast<std::size_t>(currentViewingIndex)];
    bridge::SetLabel(shipNameText, ship.shipName);
    bridge::SetLabel(shipDescriptionText, ship.description);
    const int total = vq::Prefs::GetInt("TotalCollectibles", 0);
    bridge::SetLabel(playerCollectiblesText, vq::Format("Collectibles: {0}", total));

    const bool selected = currentViewingIndex == shipManager->currentShipIndex;
    if (ship.isUnlocked) {
        bridge::SetLabel(shipPriceText, "OWNED");
        if (shipPriceText) shipPriceText->color = {0, 1, 0, 1};
        Show(selectButton, true);
        // The selected ship keeps its button visible as a "SELECTED" label, but it cannot be
        // clicked again.
        Clickable(selectButton, !selected);
        if (selectButton)
            if (vq::Text* label = selectButton->GetLabel()) label->text = selected ? "SELECTED" : "SELECT";
        Show(purchaseButton, false);
        Show(lockedOverlay, false);
        Show(selectedIndicator, selected);
    } else {
        // With 30 collectibles and a price of 100 this reads "Price: 100 (need 70 more)" in red;
        // once the total reaches the price, the plain price shows in yellow.
        bridge::SetLabel(shipPriceText, total < ship.price
                                            ? vq::Format("Price: {0} (need {1} more)", ship.price, ship.price - total)
                                            : vq::Format("Price: {0}", ship.price));
        if (shipPriceText)
            shipPriceText->color =
                total < ship.price ? vq::Color{1, 0, 0, 1} : vq::Color{1, 0.92156863f, 0.015686275f, 1};
        Show(selectButton, false);
        Show(purchaseButton, true);
        // The same limit as in PurchaseShip, so the button is clickable exactly when the total
        // covers the price.
        Clickable(purchaseButton, total >= ship.price);
        Show(lockedOverlay, true);
        Show(selectedIndicator, false);
    }
    // Paging stops at both ends instead of wrapping; with a single ship both buttons are off.
    Clickable(previousButton, currentViewingIndex > 0);
    Clickable(nextButton, currentViewingIndex < count - 1);
    if (shipIcon && ship.shipIcon) shipIcon->texture = ship.shipIcon;
    UpdateShipPreview();
}

void ShipSelectionUI::UpdateShipPreview() {
    // The old preview goes before any early return, so a ship without a model shows an empty stage
    // rather than the previous ship.
    if (currentPreviewShip) vq::Destroy(currentPreviewShip);
    currentPreviewShip.Reset();
    if (!shipManager) return;
    const auto& ships = shipManager->availableShips;
    if (currentViewingIndex < 0 || static_cast<std::size_t>(currentViewingIndex) >= ships.size()) return;
    const ShipData& ship = ships[static_cast<std::size_t>(currentViewingIndex)];
    if (!ship.shipModelPrefab || !shipPreviewPosition) return;
    // With no parent the copy stands at the top level of the scene, and it keeps its colliders.
    // Removing the player's controllers matters here because this copy becomes active beside the
    // real player.
    vq::SceneObject* copy = InstantiateStrippedModel(ship.shipModelPrefab, nullptr, false);
    if (!copy) return;
    const vq::Transform& at = shipPreviewPosition->transform();
    copy->transform().SetPositionAndRotation(at.position(), at.rotation());
    // Only the preview camera draws the "UI" layer; the main camera leaves it out.
    SetLayerRecursively(copy, vq::Layers::NameToLayer("UI"));
    currentPreviewShip = copy;
}

void ShipSelectionUI::Update() {
    // Scaling by frame time makes the turn independent of frame rate: 30 degrees per second is
    // half a degree in a 1/60 second frame.
    if (currentPreviewShip) currentPreviewShip->transform().Rotate({0, 1, 0}, rotationSpeed * vq::Time::deltaTime);
}

// Borrows the collect sound and audio source of the GameManager; without either the manager or the
// sound it stays silent.
void ShipSelectionUI::PlayConfirmSound() {
    if (auto gm = GameManager::Instance)
        if (gm->collectSound) bridge::PlayOneShot(gm->GetAudioSource(), gm->collectSound, 1.0f);
}

void ShipSelectionUI::OnSelectShip() {
    if (!shipManager) return;
    shipManager->SelectShip(currentViewingIndex);
    UpdateDisplay();
    PlayConfirmSound();
}

void ShipSelectionUI::OnPurchaseShip() {
    if (!shipManager) return;
    if (!shipManager->PurchaseShip(currentViewingIndex)) {
        StartRoutine(ShakePriceText());
        return;
    }
    // The redraw comes before the flash because it hides the overlay, which is the state
    // PurchaseFlash starts from.
    UpdateDisplay();
    PlayConfirmSound();
    StartRoutine(PurchaseFlash());
}

// Moves the label sideways by up to 5 units around its rest position for half a second. Unscaled
// time lets the shake finish even while the game's time scale is 0.
vq::Routine ShipSelectionUI::ShakePriceText() {
    if (!shipPriceText) co_return;
    vq::Ref<vq::Text> label = shipPriceText;
    const vq::Vector3 rest = label->transform().localPosition();
    float elapsed = 0.0f;
    while (elapsed < 0.5f) {
        // The label can be destroyed while the routine waits for the next frame, so it is checked
        // on every pass.
        if (!label) co_return;
        label->transform().SetLocalPosition({rest.x + vq::Random::Range(-5.0f, 5.0f), rest.y, rest.z});
        elapsed += vq::Time::unscaledDeltaTime;
        co_await vq::NextFrame{};
    }
    if (label) label->transform().SetLocalPosition(rest);
}

vq::Routine ShipSelectionUI::PurchaseFlash() {
    // Starting hidden, the three toggles give shown, hidden, shown, each for 0.1 seconds of real
    // time.
    for (int i = 0; i < 3; ++i) {
        if (lockedOverlay) lockedOverlay->SetActive(!lockedOverlay->activeSelf());
        co_await vq::WaitRealtime(0.1f);
    }
    // Ends hidden whatever state the toggles left, since the ship is now owned.
    if (lockedOverlay) lockedOverlay->SetActive(false);
}

void ShipSelectionUI::OnNextShip() {
    if (!shipManager) return;
    const int count = static_cast<int>(shipManager->availableShips.size());
    // An empty catalogue would give -1 here, but UpdateDisplay returns before using it and clamps
    // the index once there are ships.
    currentViewingIndex = std::min(currentViewingIndex + 1, count - 1);
    UpdateDisplay();
}

void ShipSelectionUI::OnPreviousShip() {
    // Needs no manager check of its own: the index is local and UpdateDisplay makes that check.
    currentViewingIndex = std::max(currentViewingIndex - 1, 0);
    UpdateDisplay();
}

void ShipSelectionUI::OnBack() {
    Show(shipSelectionPanel, false);
    if (GameManager::Instance) vq::Time::timeScale = 1.0f;
}
