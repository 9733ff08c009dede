/*
 * Keeps ship ownership as one stored flag per catalogue position and the selection as a stored
 * index, and turns the selected entry into a model under the player. Awake loads the flags before
 * Start fills missing scene references, reads the selection and spawns the model. Buying takes the
 * price from the stored collectibles total and saves the new flag; selecting stores the index and
 * respawns. The display loader at the end reads the same stored index, but needs the live manager
 * for the catalogue, so it keeps retrying until one exists.
 */
#include "game/progression/ShipManager.h"

#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/run/RunEvents.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Mathf.h"
#include "platform/physics/Collider.h"
#include "platform/storage/Prefs.h"

namespace {

// The key follows the position in the list: index 2 gives "Ship_2_Unlocked". Reordering or
// inserting ships therefore moves stored ownership to other ships.
std::string UnlockKey(std::size_t index) { return vq::Format("Ship_{0}_Unlocked", static_cast<int>(index)); }

// Negative indices are caught before the cast, which would turn -1 into a huge unsigned value.
// With an empty catalogue every index is past the end.
bool IsPastEnd(int index, std::size_t count) { return index < 0 || static_cast<std::size_t>(index) >= count; }

}  // namespace

vq::SceneObject* InstantiateStrippedModel(const vq::ObjectTemplate& model, vq::Transform* parent, bool stripColliders) {
    if (!model) return nullptr;
    // Built under an inactive holder, so that nothing in the copy wakes before it is stripped.
    vq::SceneObject* holder = vq::SceneObject::Create("ShipModelStaging");
    holder->SetActive(false);
    vq::SceneObject* copy = vq::Instantiate(model, &holder->transform());
    if (copy) {
        // Removal is immediate because it has to be finished before the copy leaves the inactive
        // holder below; after that its behaviours may wake.
        for (auto* pc : copy->GetComponentsInChildren<PlayerController>(true)) vq::DestroyImmediate(pc);
        for (auto* h : copy->GetComponentsInChildren<PlayerCollisionHandler>(true)) vq::DestroyImmediate(h);
        if (stripColliders)
            for (auto* c : copy->GetComponentsInChildren<vq::Collider>(true)) vq::DestroyImmediate(c);
        // The copy must move out before the holder is destroyed, or it would go with it.
        copy->transform().SetParent(parent, false);
    }
    vq::DestroyImmediate(holder);
    return copy;
}

// ---------------------------------------------------------------- ShipManager

void ShipManager::Awake() {
    // A second manager removes its own object and returns before loading anything, so the first
    // stays the shared instance.
    if (instance_ && instance_.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    instance_ = this;
    LoadShipData();
}

void ShipManager::OnDestroy() {
    // The check keeps a discarded duplicate from clearing the reference to the manager still in
    // use.
    if (instance_.Get() == this) instance_.Reset();
}

void ShipManager::LoadShipData() {
    // A missing key reads as 0, which means locked; index 0 counts as owned whatever is stored.
    for (std::size_t i = 0; i < availableShips.size(); ++i)
        availableShips[i].isUnlocked = i == 0 || vq::Prefs::GetInt(UnlockKey(i), 0) == 1;
}

void ShipManager::SaveShipData() {
    for (std::size_t i = 0; i < availableShips.size(); ++i)
        vq::Prefs::SetInt(UnlockKey(i), availableShips[i].isUnlocked ? 1 : 0);
    // Prefs::Save also writes out other values set just before, such as the balance PurchaseShip
    // has changed.
    vq::Prefs::Save();
}

void ShipManager::Start() {
    if (!availableShips.empty()) {
        availableShips[0].isUnlocked = true;
        availableShips[0].price = 0;
    }
    // References already set in the scene win; the lookups fill only the empty ones. With neither
    // a container nor a player, no model is spawned.
    if (!playerGameObject) playerGameObject = vq::SceneObject::FindWithTag("Player");
    if (!shipModelContainer && playerGameObject) {
        if (vq::Transform* child = playerGameObject->transform().Find("ShipModel")) {
            shipModelContainer = child->gameObject();
        } else {
            auto* container = vq::SceneObject::Create("ShipModel", playerGameObject.Get());
            container->transform().SetLocalPosition({0, 0, 0});
            container->transform().SetLocalRotation(vq::Mathf::Identity());
            shipModelContainer = container;
        }
    }
    // Used as read: a stored index of a locked ship shows that ship, one past the end shows nothing.
    currentShipIndex = vq::Prefs::GetInt("SelectedShip", 0);
    SpawnSelectedShipModel();
}

// The pointer leads into availableShips, so adding or removing ships can invalidate it. Null when
// the selection is outside the catalogue.
ShipData* ShipManager::GetCurrentShip() {
    if (IsPastEnd(currentShipIndex, availableShips.size())) return nullptr;
    return &availableShips[static_cast<std::size_t>(currentShipIndex)];
}

// An index outside the catalogue leaves the present model alone, while a ship without a prefab
// removes it and shows none. The forward speed changes only after a new model has been placed.
void ShipManager::SpawnSelectedShipModel() {
    if (!shipModelContainer || IsPastEnd(currentShipIndex, availableShips.size())) return;
    if (currentShipModel) vq::Destroy(currentShipModel);
    currentShipModel.Reset();
    const ShipData& ship = availableShips[static_cast<std::size_t>(currentShipIndex)];
    if (!ship.shipModelPrefab) return;
    vq::SceneObject* copy = InstantiateStrippedModel(ship.shipModelPrefab, &shipModelContainer->transform(), true);
    if (!copy) return;
    copy->transform().SetLocalPosition(ship.offsetPos);
    copy->transform().SetLocalRotation(vq::Mathf::Identity());
    currentShipModel = copy;
    if (playerGameObject) {
        // The speed is set from the base, not added to the current value, so repeated selections
        // do not pile up: a bonus of 2 gives 12 each time.
        if (auto* pc = playerGameObject->GetComponent<PlayerController>())
            pc->forwardSpeed = kBaseForwardSpeed + ship.speedBonus;
    }
}

// Returns true only when a locked ship was paid for; it does not select the ship. A total equal to
// the price is enough: 120 collectibles and a price of 100 leave 20.
bool ShipManager::PurchaseShip(int shipIndex) {
    if (IsPastEnd(shipIndex, availableShips.size())) return false;
    ShipData& ship = availableShips[static_cast<std::size_t>(shipIndex)];
    if (ship.isUnlocked) return false;
    const int total = vq::Prefs::GetInt("TotalCollectibles", 0);
    if (total >= ship.price) {
        const int left = total - ship.price;
        vq::Prefs::SetInt("TotalCollectibles", left);
        ship.isUnlocked = true;
        // Saved after both the balance and the flag have changed, so the two are written together,
        // and before listeners hear of the purchase.
        SaveShipData();
        RunEvents::Get().purchase.Publish({ship.shipName, ship.price, left});
        vq::Log::Info(vq::Format("Purchased {0} for {1} collectibles!", ship.shipName, ship.price));
        return true;
    }
    vq::Log::Info(vq::Format("Not enough collectibles! Need {0}, have {1}", ship.price, total));
    return false;
}

// Out-of-range and locked ships are ignored without a message. The index is stored as well as kept
// in memory because ShipModelLoader reads the stored one.
void ShipManager::SelectShip(int shipIndex) {
    if (IsPastEnd(shipIndex, availableShips.size())) return;
    const ShipData& ship = availableShips[static_cast<std::size_t>(shipIndex)];
    if (!ship.isUnlocked) return;
    currentShipIndex = shipIndex;
    vq::Prefs::SetInt("SelectedShip", shipIndex);
    vq::Prefs::Save();
    SpawnSelectedShipModel();
    vq::Log::Info("Selected ship: " + ship.shipName);
}

void ShipManager::ResetAllShips() {
    // Starts at 1 so that the first ship keeps its flag; the save below then writes 0 for the
    // rest.
    for (std::size_t i = 1; i < availableShips.size(); ++i) availableShips[i].isUnlocked = false;
    currentShipIndex = 0;
    SaveShipData();
}

// ---------------------------------------------------------------- ShipModelLoader

void ShipModelLoader::Start() {
    // The container has to exist before LoadModel runs, which gives up without one.
    if (vq::Transform* child = transform().Find("ShipModel")) {
        shipModelContainer = child->gameObject();
    } else {
        auto* container = vq::SceneObject::Create("ShipModel", gameObject());
        container->transform().SetLocalPosition({0, 0, 0});
        container->transform().SetLocalRotation(vq::Mathf::Identity());
        shipModelContainer = container;
    }
    LoadModel();
}

// Waits half a second and tries once; LoadModel starts the next wait itself if the manager is
// still absent.
vq::Routine ShipModelLoader::RetryLater() {
    co_await vq::WaitSeconds(0.5f);
    LoadModel();
}

void ShipModelLoader::LoadModel() {
    vq::Log::Info("Loading selected ship model...");
    auto manager = ShipManager::Instance();
    if (!manager) {
        vq::Log::Warning("ShipModelLoader: ShipManager not found! Retrying...");
        StartRoutine(RetryLater());
        return;
    }
    if (!shipModelContainer) return;
    vq::Transform& container = shipModelContainer->transform();
    // Counting down keeps the remaining indices valid even if a child leaves the list. Old models
    // go before the checks below, so an unusable index leaves the container empty.
    for (int i = container.childCount() - 1; i >= 0; --i) vq::Destroy(container.GetChild(i)->gameObject());
    const int index = vq::Prefs::GetInt("SelectedShip", 0);
    if (IsPastEnd(index, manager->availableShips.size())) return;
    const ShipData& ship = manager->availableShips[static_cast<std::size_t>(index)];
    if (!ship.shipModelPrefab) return;
    // A display copy, placed as the catalogue made it: no offset, nothing stripped.
    vq::SceneObject* copy = vq::Instantiate(ship.shipModelPrefab, vq::Vector3(0), vq::Mathf::Identity(), &container);
    if (!copy) return;
    copy->transform().SetLocalPosition({0, 0, 0});
    copy->transform().SetLocalRotation(vq::Mathf::Identity());
    vq::Log::Info("Loaded ship model: " + ship.shipName);
    modelLoaded = true;
}
