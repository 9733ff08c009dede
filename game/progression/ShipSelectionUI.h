#pragma once
// The ship shop: pages through the catalogue one ship at a time with its name, description, price or
// ownership, the player's total and a slowly turning 3D preview; "SELECT" for owned ships and a
// purchase button for locked ones.
#include "game/progression/ShipManager.h"
#include "platform/core/Engine.h"

namespace vq {
class Button;
class Camera;
class Image;
class Text;
}  // namespace vq

class ShipSelectionUI : public vq::Behaviour {
public:
    // "UI References"
    vq::Ref<vq::SceneObject> shipSelectionPanel;
    vq::Ref<vq::SceneObject> shipDisplayArea;
    vq::Ref<vq::Text> shipNameText;
    vq::Ref<vq::Text> shipDescriptionText;
    vq::Ref<vq::Text> shipPriceText;
    vq::Ref<vq::Text> playerCollectiblesText;

    // "Buttons"
    vq::Ref<vq::Button> selectButton, purchaseButton, nextButton, previousButton, backButton;

    // "Visual Feedback"
    vq::Ref<vq::SceneObject> lockedOverlay;
    vq::Ref<vq::SceneObject> selectedIndicator;
    vq::Ref<vq::Image> shipIcon;

    // "3D Ship Preview"
    vq::Ref<vq::Camera> previewCamera;
    vq::Ref<vq::SceneObject> shipPreviewPosition;
    float rotationSpeed = 30.0f;  // degrees per second

    void ShowShipSelection();

    void OnSelectShip();
    void OnPurchaseShip();
    void OnNextShip();
    void OnPreviousShip();
    void OnBack();

    int GetCurrentViewingIndex() const { return currentViewingIndex; }
    vq::Ref<vq::SceneObject> GetCurrentPreviewShip() const { return currentPreviewShip; }

protected:
    void Start() override;
    void Update() override;

private:
    void UpdateDisplay();
    void UpdateShipPreview();
    vq::Routine ShakePriceText();
    vq::Routine PurchaseFlash();
    void PlayConfirmSound();

    int currentViewingIndex = 0;
    vq::Ref<vq::SceneObject> currentPreviewShip;
    vq::Ref<ShipManager> shipManager;
};
