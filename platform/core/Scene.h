#pragma once
// Scene management: builders registered by build index and name; a load or reload of the active
// scene happens at the end of the frame in which it was asked for.
#include <functional>
#include <string>
#include <vector>

namespace vq {

struct Scene {
    int buildIndex = -1;
    std::string name;
    bool IsValid() const { return buildIndex >= 0; }
};

class SceneManager {
public:
    using Builder = std::function<void()>;
    using Listener = std::function<void(const Scene&)>;

    static void Register(int buildIndex, std::string name, Builder build);
    static void ClearRegistry();

    // Builds the scene now (start-up) — destroying everything but survivors first.
    static bool LoadSceneNow(int buildIndex);
    // Deferred to the end of the current frame.
    static void LoadScene(int buildIndex);
    static void LoadScene(const std::string& name);
    static void ReloadActiveScene();
    static Scene GetActiveScene();
    static bool loadPending();

    // Subscriptions return an id for Unsubscribe.
    static int SubscribeLoaded(Listener l);
    static int SubscribeUnloaded(Listener l);
    static void Unsubscribe(int id);

    // Called by the engine at the end of the frame.
    static void ProcessPending();
    static void ResetAll();
};

}  // namespace vq
