/*
 * Creates scene objects, attaches behaviours to them, and offers searches, destroy requests and an
 * index from tags to objects. A new object is handed to the engine, while its behaviours are held
 * by the object itself. Waking and activation changes go through the engine, after the code here
 * has set the links and flags involved. The index is kept in step by tag assignment and by the
 * object's destructor.
 */
#include "SceneObject.h"

#include <algorithm>
#include <ostream>
#include <unordered_map>

#include "Behaviour.h"
#include "Engine.h"

namespace vq {

namespace {

// The tag index: tag → the objects carrying it. Main thread only, like the rest of the scene.
struct TagIndex {
    // The transparent hash, with std::equal_to<>, lets find take a string_view without building a
    // std::string for each lookup.
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::vector<SceneObject*>, Hash, std::equal_to<>> lists;

    void Add(std::string_view tag, SceneObject* o) {
        if (tag == Tag::kUntagged) return;
        auto it = lists.find(tag);
        if (it == lists.end()) it = lists.emplace(std::string(tag), std::vector<SceneObject*>{}).first;
        it->second.push_back(o);
    }
    void Remove(std::string_view tag, SceneObject* o) {
        if (tag == Tag::kUntagged) return;
        auto it = lists.find(tag);
        if (it == lists.end()) return;
        auto& v = it->second;
        // An emptied list stays in the map, so a reference returned earlier by ObjectsWithTag
        // remains valid.
        v.erase(std::remove(v.begin(), v.end(), o), v.end());
    }
};

// Never destroyed: objects the engine frees during process exit still leave their lists.
TagIndex& Index() {
    static auto* index = new TagIndex;
    return *index;
}

}  // namespace

Tag& Tag::operator=(std::string_view value) {
    if (value == value_) return *this;
    // Must come before the assign, because the old value is the key of the list to leave.
    Index().Remove(value_, owner_);
    value_.assign(value);
    Index().Add(value_, owner_);
    return *this;
}

std::ostream& operator<<(std::ostream& os, const Tag& tag) { return os << tag.str(); }

// The result is the live list, which changes as objects are retagged or freed; copy it before
// doing either in a loop. Inactive and pending objects are included, and kUntagged yields an empty
// list because it is not indexed.
const std::vector<SceneObject*>& ObjectsWithTag(std::string_view tag) {
    static const std::vector<SceneObject*> none;
    auto& lists = Index().lists;
    auto it = lists.find(tag);
    return it == lists.end() ? none : it->second;
}

SceneObject::SceneObject(std::string n) : name(std::move(n)), transform_(this) {}

// Without this the index would keep a dangling pointer to the freed object.
SceneObject::~SceneObject() { Index().Remove(tag.str(), this); }

SceneObject* SceneObject::Create(std::string name, SceneObject* parent) {
    std::unique_ptr<SceneObject> o(new SceneObject(std::move(name)));
    SceneObject* raw = o.get();
    Engine::Get().AdoptObject(std::move(o));
    if (parent) {
        raw->transform_.parent_ = &parent->transform_;
        parent->transform_.children_.push_back(&raw->transform_);
        raw->activeInHierarchy_ = parent->activeInHierarchy_;
        // Made under a parent on its way out (waiting for the end of the frame, or in its teardown):
        // it goes with it and never wakes.
        if (parent->IsDestroyPending()) Engine::Get().Doom(raw);
    }
    return raw;
}

void SceneObject::Attach(std::unique_ptr<Behaviour> b, std::uint8_t updatePasses) {
    Behaviour* raw = b.get();
    raw->owner_ = this;
    raw->updatePasses_ = updatePasses;
    transform_.MarkTreeChanged();
    // Joining an object that is on its way out: it goes with it and never wakes.
    if (IsDestroyPending()) raw->state_ = LifeState::Pending;
    // The move leaves raw valid, since only ownership changes hands. Owner, passes and state are
    // set before the engine sees the behaviour, and waking comes last, once it is stored and
    // registered.
    behaviours_.push_back(std::move(b));
    Engine::Get().RegisterBehaviour(raw);
    if (activeInHierarchy_ && !IsDestroyPending()) Engine::Get().AwakeAndEnable(raw);
}

bool SceneObject::IsGone(const Behaviour* b) { return b->IsDestroyPending(); }

void SceneObject::SetActive(bool active) {
    if (activeSelf_ == active) return;
    activeSelf_ = active;
    transform_.MarkTreeChanged();
    // A root counts as having an active parent. Under an inactive parent, activeSelf_ still
    // records the request, but false is passed down.
    bool parentActive = !transform_.parent_ || transform_.parent_->owner_->activeInHierarchy_;
    Engine::Get().SetActiveRecursive(this, parentActive);
}

void SceneObject::OnParentChanged() {
    bool parentActive = !transform_.parent_ || transform_.parent_->owner_->activeInHierarchy_;
    Engine::Get().SetActiveRecursive(this, parentActive);
}

SceneObject* SceneObject::Find(std::string_view n) {
    for (SceneObject* o : Engine::Get().objects())
        if (o && !o->IsDestroyPending() && o->activeInHierarchy_ && o->name == n) return o;
    return nullptr;
}

SceneObject* SceneObject::FindWithTag(std::string_view t) {
    for (SceneObject* o : Engine::Get().objects())
        if (o && !o->IsDestroyPending() && o->activeInHierarchy_ && o->tag == t) return o;
    return nullptr;
}

// Walks the engine's object list instead of the tag index, so matches come in that list's order,
// not in the order they were tagged.
std::vector<SceneObject*> SceneObject::FindGameObjectsWithTag(std::string_view t) {
    std::vector<SceneObject*> out;
    for (SceneObject* o : Engine::Get().objects())
        if (o && !o->IsDestroyPending() && o->activeInHierarchy_ && o->tag == t) out.push_back(o);
    return out;
}

void Destroy(Object* obj) {
    if (obj) Engine::Get().QueueDestroy(obj, 0.0f);
}
void Destroy(Object* obj, float seconds) {
    if (obj) Engine::Get().QueueDestroy(obj, seconds);
}
void DestroyImmediate(Object* obj) {
    if (obj) Engine::Get().DestroyNow(obj);
}

void DontDestroyOnLoad(SceneObject* obj) {
    if (!obj) return;
    // Only whole trees survive: marking a child keeps its root.
    Transform* r = obj->transform().root();
    r->gameObject()->dontDestroyOnLoad_ = true;
}

}  // namespace vq
