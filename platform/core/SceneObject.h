#pragma once
// A node of the scene: name, tag, layer, active flag, a transform and the behaviours attached to it.
// Scene objects are owned by the engine (the active scene, or the process for survivors of a
// reload); game code holds them through Ref<SceneObject> or, within one call, raw pointers.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Object.h"
#include "Tag.h"
#include "Transform.h"
#include "internal/UpdatePasses.h"

namespace vq {

class Behaviour;

class SceneObject final : public Object {
public:
    // Creates an object in the scene (active, at the origin). The engine owns it.
    static SceneObject* Create(std::string name = "GameObject", SceneObject* parent = nullptr);
    ~SceneObject() override;

    std::string name;
    Tag tag{this};
    int layer = 0;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    void SetActive(bool active);
    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const { return activeInHierarchy_; }
    bool CompareTag(std::string_view t) const { return tag == t; }

    template <class T, class... A>
    T* AddComponent(A&&... args) {
        auto b = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = b.get();
        Attach(std::move(b), detail::UpdatePassesOf<T>());
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& b : behaviours_)
            if (auto* t = dynamic_cast<T*>(b.get()); t && !IsGone(b.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& b : behaviours_)
            if (auto* t = dynamic_cast<T*>(b.get()); t && !IsGone(b.get())) out.push_back(t);
        return out;
    }
    // Searches this object, then its descendants depth-first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (!includeInactive && !activeInHierarchy_) return nullptr;
        if (auto* t = GetComponent<T>()) return t;
        for (Transform* c : transform_.children())
            if (auto* t = c->gameObject()->GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        CollectInChildren<T>(out, includeInactive);
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const Transform* t = &transform_; t; t = t->parent())
            if (auto* c = t->gameObject()->GetComponent<T>()) return c;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }

    // Lookups over the whole scene (active objects only unless said otherwise), in creation order.
    static SceneObject* Find(std::string_view name);
    static SceneObject* FindWithTag(std::string_view tag);
    static std::vector<SceneObject*> FindGameObjectsWithTag(std::string_view tag);

    bool dontDestroyOnLoad() const { return dontDestroyOnLoad_; }

private:
    friend class Engine;
    friend class Behaviour;
    friend class Transform;
    friend void DontDestroyOnLoad(SceneObject* obj);
    explicit SceneObject(std::string n);
    void Attach(std::unique_ptr<Behaviour> b, std::uint8_t updatePasses);
    static bool IsGone(const Behaviour* b);
    void OnParentChanged();
    template <class T>
    void CollectInChildren(std::vector<T*>& out, bool includeInactive) const {
        if (!includeInactive && !activeInHierarchy_) return;
        for (auto* t : GetComponents<T>()) out.push_back(t);
        for (Transform* c : transform_.children()) c->gameObject()->CollectInChildren<T>(out, includeInactive);
    }

    Transform transform_;
    std::vector<std::unique_ptr<Behaviour>> behaviours_;
    bool activeSelf_ = true;
    bool activeInHierarchy_ = true;
    bool dontDestroyOnLoad_ = false;
    bool inTemplateStore_ = false;
    std::size_t sceneIndex_ = 0;  // slot in the engine's object list
};

// Destruction, deferred to the end of the frame (or after `seconds` of scaled time).
void Destroy(Object* obj);
void Destroy(Object* obj, float seconds);
void DestroyImmediate(Object* obj);
template <class T>
void Destroy(const Ref<T>& r) { Destroy(static_cast<Object*>(r.Get())); }
template <class T>
void Destroy(const Ref<T>& r, float seconds) { Destroy(static_cast<Object*>(r.Get()), seconds); }
// Keeps a root object (and its children) alive across scene loads.
void DontDestroyOnLoad(SceneObject* obj);

}  // namespace vq
