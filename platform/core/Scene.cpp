/*
 * Keeps the scene registry, the active scene, one pending request and the listeners in a single
 * static state. LoadScene and ReloadActiveScene only record an index; ProcessPending later hands
 * it to LoadSceneNow, which tears down the old scene, announces that, runs the builder and
 * announces the new one. Exceptions from listeners and builders are reported and do not stop the
 * sequence.
 */
#include "Scene.h"

#include <map>

#include "Engine.h"
#include "Log.h"

namespace vq {

namespace {
struct Entry {
    std::string name;
    SceneManager::Builder build;
};
struct Subscription {
    int id;
    bool loaded;
    SceneManager::Listener fn;
};
struct State {
    std::map<int, Entry> registry;
    Scene active;
    int pending = -1;
    std::vector<Subscription> subs;
    int nextId = 0;
};
State& S() {
    static State s;
    return s;
}

void Raise(bool loaded, const Scene& scene) {
    auto subs = S().subs;  // listeners may unsubscribe while we call them
    // Walking the copy means a listener removed during this round is still called in it, and one
    // added waits for the next.
    for (auto& s : subs) {
        if (s.loaded != loaded) continue;
        try {
            s.fn(scene);
        } catch (...) {
            Engine::ReportException(loaded ? "sceneLoaded" : "sceneUnloaded", "listener", std::current_exception());
        }
    }
}
}  // namespace

void SceneManager::Register(int buildIndex, std::string name, Builder build) {
    S().registry[buildIndex] = Entry{std::move(name), std::move(build)};
}

void SceneManager::ClearRegistry() { S().registry.clear(); }

bool SceneManager::LoadSceneNow(int buildIndex) {
    auto& s = S();
    auto it = s.registry.find(buildIndex);
    if (it == s.registry.end()) {
        Log::Error("Scene with build index {} is not registered", buildIndex);
        return false;
    }
    Engine& e = Engine::Get();
    Scene old = s.active;
    e.DestroyAllExceptSurvivors();
    // Unload listeners and modules run with no active scene; listeners get the old one as an
    // argument.
    s.active = Scene{};
    if (old.IsValid()) Raise(false, old);
    for (auto& m : e.modules_) m->OnSceneUnloaded();
    Scene next{buildIndex, it->second.name};
    // Set before building so that the builder already sees its own scene as active.
    s.active = next;
    // Copied so that a builder which changes the registry does not destroy the function it is
    // running in.
    Builder build = it->second.build;
    e.BeginBuild();
    try {
        if (build) build();
    } catch (...) {
        // A failed build is not rolled back: the scene stays active, loaded listeners still run
        // and the result is true.
        Engine::ReportException(next.name, "scene build", std::current_exception());
    }
    e.EndBuild();
    Raise(true, next);
    return true;
}

// The latest request wins. The index is checked only when the load happens, and a negative one
// cancels a pending load.
void SceneManager::LoadScene(int buildIndex) { S().pending = buildIndex; }

void SceneManager::LoadScene(const std::string& name) {
    // The map is ordered by index, so the lowest one wins among equal names. An unknown name
    // leaves an earlier request in place.
    for (auto& [idx, entry] : S().registry)
        if (entry.name == name) {
            S().pending = idx;
            return;
        }
    Log::Error("Scene \"{}\" is not registered", name);
}

void SceneManager::ReloadActiveScene() {
    if (S().active.IsValid()) S().pending = S().active.buildIndex;
}

Scene SceneManager::GetActiveScene() { return S().active; }
bool SceneManager::loadPending() { return S().pending >= 0; }

int SceneManager::SubscribeLoaded(Listener l) {
    int id = ++S().nextId;
    S().subs.push_back({id, true, std::move(l)});
    return id;
}
int SceneManager::SubscribeUnloaded(Listener l) {
    int id = ++S().nextId;
    S().subs.push_back({id, false, std::move(l)});
    return id;
}
void SceneManager::Unsubscribe(int id) {
    auto& v = S().subs;
    std::erase_if(v, [id](const Subscription& s) { return s.id == id; });
}

void SceneManager::ProcessPending() {
    int p = S().pending;
    if (p < 0) return;
    // Cleared before loading, so a request made by a builder or listener survives for the next
    // call.
    S().pending = -1;
    LoadSceneNow(p);
}

// Registered scenes and the id counter are kept, so an old subscription id cannot match a new
// listener.
void SceneManager::ResetAll() {
    auto& s = S();
    s.active = Scene{};
    s.pending = -1;
    s.subs.clear();
}

}  // namespace vq
