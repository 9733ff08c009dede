#pragma once
// Scene hygiene after every load: one frame after the scene is built, duplicate powerup systems
// and stray pickups go, and the asset caches drop what nothing uses any more.
#include "platform/core/AssetCache.h"
#include "platform/core/Engine.h"
#include "platform/core/Scene.h"

class SceneCleanupManager : public vq::Behaviour {
public:
    static inline vq::Ref<SceneCleanupManager> instance;

    static void ForceCleanup();
    // What the last unload of unused assets freed (of any manager).
    static inline vq::UnloadReport lastUnload;

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void OnSceneLoaded(const vq::Scene& scene);
    void OnSceneUnloaded(const vq::Scene& scene);
    vq::Routine CleanupAfterLoad();
    void RemoveDuplicates();
    static void FreeMemory();
    int loadedId_ = 0, unloadedId_ = 0;
    bool subscribed_ = false;
};
