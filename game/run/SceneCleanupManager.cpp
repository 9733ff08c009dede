/*
 * Tidies up after each scene load through the one registered instance. The load callback starts a
 * routine that waits a frame, removes surplus powerup systems and stray pickups, and then unloads
 * unused assets. ForceCleanup is a static shortcut that needs no instance and shares only the
 * unload step.
 */
#include "game/run/SceneCleanupManager.h"

#include "game/powerups/SimplePowerupPickup.h"
#include "game/powerups/SimplePowerupSystem.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"

// A second manager destroys its object before subscribing, so each scene load is handled once.
void SceneCleanupManager::Awake() {
    if (instance && instance.Get() != this) {
        vq::Destroy(gameObject());
        return;
    }
    instance = this;
    vq::Ref<SceneCleanupManager> self(this);
    // The handler tests its reference first, so a call that comes after the manager has gone does
    // nothing.
    loadedId_ = vq::SceneManager::SubscribeLoaded([self](const vq::Scene& s) {
        if (self) self->OnSceneLoaded(s);
    });
    unloadedId_ = vq::SceneManager::SubscribeUnloaded([self](const vq::Scene& s) {
        if (self) self->OnSceneUnloaded(s);
    });
    subscribed_ = true;
}

void SceneCleanupManager::OnDestroy() {
    // A rejected duplicate also ends up here; without this check it would clear the reference to
    // the manager still in use.
    if (instance.Get() != this) return;
    if (subscribed_) {
        vq::SceneManager::Unsubscribe(loadedId_);
        vq::SceneManager::Unsubscribe(unloadedId_);
        subscribed_ = false;
    }
    instance.Reset();
}

void SceneCleanupManager::OnSceneLoaded(const vq::Scene& scene) {
    vq::Log::Info("[CLEANUP] Scene loaded: " + scene.name);
    StartRoutine(CleanupAfterLoad());
}

void SceneCleanupManager::OnSceneUnloaded(const vq::Scene& scene) {
    vq::Log::Info("[CLEANUP] Scene unloaded: " + scene.name);
}

vq::Routine SceneCleanupManager::CleanupAfterLoad() {
    // Every behaviour of the new scene has been created and started by then.
    co_await vq::NextFrame();
    RemoveDuplicates();
    FreeMemory();
}

void SceneCleanupManager::RemoveDuplicates() {
    auto systems = vq::FindObjectsOfType<SimplePowerupSystem>();
    if (systems.size() > 1) {
        vq::Log::Warning(vq::Format("[CLEANUP] Found {0} SimplePowerupSystem instances, cleaning up duplicates",
                                    static_cast<int>(systems.size())));
        // Keeps the last one in the list: of three found, 0 and 1 go.
        for (std::size_t i = 0; i + 1 < systems.size(); ++i) vq::Destroy(systems[i]->gameObject());
    }
    for (SimplePowerupPickup* p : vq::FindObjectsOfType<SimplePowerupPickup>()) {
        vq::SceneObject* o = p->gameObject();
        // A pickup counts as stray if it has no parent or is inactive, itself or through an
        // ancestor.
        if (!o->transform().parent() || !o->activeInHierarchy()) {
            vq::Log::Info("[CLEANUP] Destroying orphaned powerup: " + o->name);
            vq::Destroy(o);
        }
    }
}

void SceneCleanupManager::FreeMemory() {
    // Memory is owned, not collected, here: the unload step is all there is to do.
    lastUnload = vq::AssetCache::UnloadUnusedAssets();
    vq::Log::Info(vq::Format("[CLEANUP] Unloaded unused assets: {0} meshes, {1} textures, {2} clips, {3} bytes",
                             lastUnload.meshes, lastUnload.textures, lastUnload.clips,
                             static_cast<std::int64_t>(lastUnload.bytes)));
}

// Acts at once, without the frame's wait, and does not look for duplicates.
void SceneCleanupManager::ForceCleanup() {
    vq::Log::Info("[CLEANUP] Force cleanup requested");
    for (vq::SceneObject* o : vq::SceneObject::FindGameObjectsWithTag("ShieldVisual")) vq::Destroy(o);
    if (auto ps = SimplePowerupSystem::Instance) ps->CleanupPowerups();
    FreeMemory();
}
