// The ship shop: its panel, the 3D preview (a second camera drawing the "UI" layer into a texture
// shown on the panel) and the binding of the menu's "ShopButton".
#include "game/run/GameManager.h"
#include "game/progression/ShipSelectionUI.h"
#include "platform/core/Layers.h"
#include "platform/core/Mathf.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiFactory.h"
#include "game/scene/ProgressionKit.h"
#include "game/scene/ProgressionUI.h"
#include "game/scene/UIKit.h"

namespace scene {

namespace {

using namespace scene::ui;

// Where the preview ship turns: far from the track, and only the preview camera draws its layer.
constexpr vq::Vector3 kPreviewSpot{0.0f, 500.0f, 0.0f};
// 720 / 400 and 648 / 360 are both 1.8. The picture is stretched over its box, so a change to one
// pair needs the same ratio in the other or the ship looks squashed.
constexpr int kPreviewWidth = 720, kPreviewHeight = 400;
// The picture on the card, in canvas units (the texture's shape, a little smaller).
constexpr vq::Vector2 kPreviewBox{648.0f, 360.0f};

// Draws the preview only while the shop is open: a closed shop costs the renderer nothing.
class PreviewCameraSwitch : public vq::Behaviour {
public:
    // Both handles are tested before use. Without a camera nothing happens, and a missing panel
    // counts as a closed shop.
    vq::Ref<vq::Camera> previewCamera;
    vq::Ref<vq::SceneObject> panel;

protected:
    // Polls the panel instead of listening for open and close, so it does not matter which code
    // hides the shop. The component belongs on the camera's object, not on the panel, where it
    // would be hidden together with the thing it watches.
    void LateUpdate() override {
        // Asks about the whole hierarchy, so hiding a parent of the panel turns the camera off as
        // well.
        if (previewCamera) previewCamera->SetEnabled(panel && panel->activeInHierarchy());
    }
};

}  // namespace

// Without a canvas this returns before creating anything, and the manager's shop pointer and the
// menu button stay as they were. Otherwise gm must not be null, as it is written to at the end.
void BuildShopUI(GameManager* gm) {
    vq::SceneObject* canvas = CanvasRoot();
    if (!canvas) return;
    vq::SceneObject* root = Stretched("ShipSelection", canvas);
    // The controller sits on the outer root, while the modal panel below it is what opens and
    // closes. The menu button can therefore call the controller when the panel is hidden.
    auto* shop = root->AddComponent<ShipSelectionUI>();
    progression::ModalPanel m =
        progression::BuildModalPanel(root, "Shop", "SHIPS", {1000, 1000}, {0.35f, 0.9f, 1.0f, 1.0f});
    vq::SceneObject* card = m.card;
    shop->shipSelectionPanel = m.panel;
    shop->backButton = m.close;

    // The items on the card hang from its top edge, with y counting downwards as negative numbers.
    // This text ends at -160 - 56 = -216 and the picture starts at -225, so a change of height
    // here has to be carried on down the card.
    shop->playerCollectiblesText = Label(card, {.name = "ShopCollectiblesText",
                                                .text = "Collectibles: 0",
                                                .size = 40,
                                                .anchor = kTop,
                                                .pivot = {0.5f, 1.0f},
                                                .pos = {0, -160},
                                                .box = {800, 56},
                                                .color = kGold});

    // The preview: a render texture drawn by the preview camera, shown as a picture on the card.
    auto target = vq::Texture2D::CreateRenderTarget("ShipPreview", kPreviewWidth, kPreviewHeight);
    vq::Image* preview = Card(card, {.name = "ShipDisplayArea",
                                     .anchor = kTop,
                                     .pivot = {0.5f, 1.0f},
                                     .pos = {0, -225},
                                     .size = kPreviewBox,
                                     .color = {1, 1, 1, 1},
                                     .radius = 0});
    // The same texture is handed to the preview camera further down; this shared target is the
    // only link between the ship's remote spot and the card.
    preview->texture = target;
    preview->type = vq::ImageType::Simple;
    shop->shipDisplayArea = preview->gameObject();

    // A child of the picture, so it moves and hides with it. The alpha of 0.55 darkens the ship
    // but leaves it visible behind the word.
    auto* locked =
        Card(preview->gameObject(), {.name = "LockedOverlay", .color = {0.02f, 0.02f, 0.06f, 0.55f}, .radius = 0});
    vq::RectTransform::Of(locked->gameObject())->Stretch();
    Label(locked->gameObject(), {.name = "LockedText",
                                 .text = "LOCKED",
                                 .size = 70,
                                 .anchor = kCentre,
                                 .box = {600, 100},
                                 .color = {1.0f, 0.45f, 0.35f, 1.0f},
                                 .bold = true});
    shop->lockedOverlay = locked->gameObject();

    // Anchored to the picture's own corner, 16 units in. The radius of 30 is half the height of
    // 60, which makes the ends fully round.
    auto* indicator = Card(preview->gameObject(), {.name = "SelectedIndicator",
                                                   .anchor = kTopLeft,
                                                   .pivot = {0.0f, 1.0f},
                                                   .pos = {16, -16},
                                                   .size = {200, 60},
                                                   .color = {0.1f, 0.72f, 0.42f, 0.95f},
                                                   .radius = 30});
    Label(indicator->gameObject(),
          {.name = "SelectedIndicatorText", .text = "IN USE", .size = 36, .box = {200, 60}, .bold = true});
    shop->selectedIndicator = indicator->gameObject();

    // Both arrows sit at the height of the picture's middle: -225 - 360 / 2 = -405. If the picture
    // moves or changes height, this number follows.
    shop->previousButton = MakeButton(card, {.name = "ShopPreviousButton",
                                             .caption = "<",
                                             .anchor = kTop,
                                             .pos = {-430, -405},
                                             .size = {120, 150},
                                             .color = kPlain});
    shop->nextButton = MakeButton(card, {.name = "ShopNextButton",
                                         .caption = ">",
                                         .anchor = kTop,
                                         .pos = {430, -405},
                                         .size = {120, 150},
                                         .color = kPlain});

    // Centred at -640 and 110 high, the icon begins at -585, exactly where the picture ends (-225
    // - 360). Its right edge at -345 clears the name box, which starts at -320.
    vq::Image* icon = Card(card, {.name = "ShipIcon",
                                  .anchor = kTop,
                                  .pivot = {0.5f, 0.5f},
                                  .pos = {-400, -640},
                                  .size = {110, 110},
                                  .color = {1, 1, 1, 1},
                                  .radius = 0});
    icon->preserveAspect = true;
    // The icon is only decoration, so it must not catch taps.
    icon->SetRaycastTarget(false);
    shop->shipIcon = icon;
    shop->shipNameText = Label(card, {.name = "ShipNameText",
                                      .text = "",
                                      .size = 62,
                                      .anchor = kTop,
                                      .pivot = {0.5f, 0.5f},
                                      .pos = {0, -640},
                                      .box = {640, 80},
                                      .color = kInk,
                                      .bold = true});
    // The box of 100 leaves room for two lines at size 36; most of the catalogue's descriptions
    // contain one line break.
    shop->shipDescriptionText = Label(card, {.name = "ShipDescriptionText",
                                             .text = "",
                                             .size = 36,
                                             .anchor = kTop,
                                             .pivot = {0.5f, 1.0f},
                                             .pos = {0, -684},
                                             .box = {880, 100},
                                             .color = {0.78f, 0.84f, 0.95f, 1.0f}});
    shop->shipPriceText = Label(card, {.name = "ShipPriceText",
                                       .text = "",
                                       .size = 46,
                                       .anchor = kTop,
                                       .pivot = {0.5f, 0.5f},
                                       .pos = {0, -822},
                                       .box = {900, 64},
                                       .bold = true});
    shop->selectButton = MakeButton(card, {.name = "ShopSelectButton",
                                           .caption = "SELECT",
                                           .anchor = kTop,
                                           .pos = {0, -920},
                                           .size = {460, 120},
                                           .color = kGo});
    // Takes exactly the place and size of the select button, so the two have to be shown by turns.
    // This function hides neither; the shop object receives both.
    shop->purchaseButton = MakeButton(card, {.name = "ShopPurchaseButton",
                                             .caption = "BUY",
                                             .anchor = kTop,
                                             .pos = {0, -920},
                                             .size = {460, 120},
                                             .color = {0.85f, 0.55f, 0.1f, 1.0f}});

    // The preview's world: the spot the ship turns on and the camera that looks at it.
    auto* spot = vq::SceneObject::Create("ShipPreviewPosition");
    spot->transform().SetPosition(kPreviewSpot);
    // Models point along +z and the camera looks that way too, so 180 would show the nose head-on.
    // 140 turns the ship 40 degrees off that, giving a three-quarter view.
    spot->transform().SetEulerAngles({0, 140, 0});
    shop->shipPreviewPosition = spot;
    auto* camObj = vq::SceneObject::Create("ShipPreviewCamera");
    // The height and the tilt belong together. Over the 4.2 units to the spot, a view tilted down
    // by 21 degrees drops about 1.6, from 2.2 to 0.6, the height to which most ship bodies are
    // lifted. Moving the camera without changing the angle pushes the ship off centre.
    camObj->transform().SetPosition(kPreviewSpot + vq::Vector3(0.0f, 2.2f, -4.2f));
    camObj->transform().SetEulerAngles({21.0f, 0.0f, 0.0f});
    // A key light of its own: the scene's lights are set for the track, not for a studio shot.
    auto* keyObj = vq::SceneObject::Create("ShipPreviewLight");
    // About 4.2 units from the spot, so the range of 9 takes in the whole ship, while the track
    // some 500 units below stays out of reach.
    keyObj->transform().SetPosition(kPreviewSpot + vq::Vector3(-1.5f, 3.0f, -2.5f));
    auto* key = keyObj->AddComponent<vq::Light>(vq::LightType::Point);
    key->color = {0.85f, 0.9f, 1.0f, 1.0f};
    key->intensity = 2.2f;
    key->range = 9.0f;
    auto* cam = camObj->AddComponent<vq::Camera>();
    cam->fieldOfView = 34.0f;
    cam->nearClipPlane = 0.1f;
    cam->farClipPlane = 40.0f;
    // Clearing to a solid colour wipes the previous frame from the texture; otherwise the turning
    // ship would leave its old outlines behind.
    cam->clearFlags = vq::CameraClearFlags::SolidColor;
    cam->backgroundColor = {0.05f, 0.07f, 0.16f, 1.0f};
    // The mask holds the UI layer alone. A ship placed on the spot must have its parts on that
    // layer, or the picture shows nothing but the background.
    cam->cullingMask = vq::Layers::Mask(vq::Layers::UI);
    cam->targetTexture = target;
    // Starts switched off, so nothing is drawn before the switch below first finds the panel open.
    cam->SetEnabled(false);
    shop->previewCamera = cam;
    auto* sw = camObj->AddComponent<PreviewCameraSwitch>();
    sw->previewCamera = cam;
    // This has to be the panel that the shop opens and closes, the one stored as
    // shipSelectionPanel above.
    sw->panel = m.panel;

    gm->shipSelectionUI = shop;
    // The button's callback may outlive the shop, so it captures a handle that can be tested
    // instead of the bare pointer.
    vq::Ref<ShipSelectionUI> ref(shop);
    progression::BindMenuButton("ShopButton", [ref] {
        if (ref) ref->ShowShipSelection();
    });
}

}  // namespace scene
