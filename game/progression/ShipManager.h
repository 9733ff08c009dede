#pragma once
// The ship catalogue and its ownership: which ships the player owns, which one is selected, buying
// ships for collectibles, and the visual copy of the selected ship's model under the player. The
// first ship is always owned and free.
#include <string>
#include <vector>

#include "platform/core/Engine.h"
#include "platform/render/Texture.h"

struct ShipData {
    std::string shipName = "Default Ship";
    vq::ObjectTemplate shipModelPrefab;
    int price = 0;
    bool isUnlocked = false;
    vq::TexturePtr shipIcon;
    std::string description = "A basic spacecraft";
    float speedBonus = 0.0f;
    // Kept in the record for the catalogue's authors; no rule of the game applies it.
    float collectibleBonus = 0.0f;
    vq::Vector3 offsetPos{0.0f, 0.0f, 0.0f};
};

class ShipManager : public vq::Behaviour {
public:
    static const vq::Ref<ShipManager>& Instance() { return instance_; }

    // "Ships"
    std::vector<ShipData> availableShips;
    int currentShipIndex = 0;

    // "References"
    vq::Ref<vq::SceneObject> playerGameObject;
    vq::Ref<vq::SceneObject> shipModelContainer;

    bool PurchaseShip(int shipIndex);
    void SelectShip(int shipIndex);
    ShipData* GetCurrentShip();
    void SpawnSelectedShipModel();
    void ResetAllShips();

    vq::Ref<vq::SceneObject> GetCurrentShipModel() const { return currentShipModel; }

    // Base forward speed that a ship's speed bonus adds to.
    static constexpr float kBaseForwardSpeed = 10.0f;

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    void LoadShipData();
    void SaveShipData();

    vq::Ref<vq::SceneObject> currentShipModel;
    static inline vq::Ref<ShipManager> instance_;
};

// Copies `model` under `parent` with every PlayerController and PlayerCollisionHandler removed (and,
// when `stripColliders`, every collider) before any of its behaviours wakes: a ship model that
// carries its own controller can never take the player's shared instance, not even for a frame.
vq::SceneObject* InstantiateStrippedModel(const vq::ObjectTemplate& model, vq::Transform* parent, bool stripColliders);

// Shows the selected ship's model under its own object (a display model elsewhere in the scene).
class ShipModelLoader : public vq::Behaviour {
public:
    void RefreshModel() { LoadModel(); }
    bool IsModelLoaded() const { return modelLoaded; }

protected:
    void Start() override;

private:
    void LoadModel();
    vq::Routine RetryLater();

    vq::Ref<vq::SceneObject> shipModelContainer;
    bool modelLoaded = false;
};
