// Teardown that re-enters itself: OnDestroy callbacks that destroy relatives or make new objects,
// through each of the three ways an object goes (at once, at the end of a frame, with its scene).
#include <functional>

#include "Fixture.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;
using vqtest::Recorder;

namespace {

int Count(const std::vector<std::string>& j, const std::string& entry) {
    return static_cast<int>(std::count(j.begin(), j.end(), entry));
}

// A recorder whose OnDestroy also runs a hook.
class Doomed : public Recorder {
public:
    using Recorder::Recorder;
    std::function<void(Doomed&)> onDestroy;

protected:
    void OnDestroy() override {
        Recorder::OnDestroy();
        if (onDestroy) onDestroy(*this);
    }
};

class Killer : public Behaviour {
public:
    Ref<SceneObject> target;

protected:
    void Update() override {
        if (target) Destroy(target);
    }
};

enum class How { Immediate, EndOfFrame, Reload };

struct Tree {
    Ref<SceneObject> parent, child;
    Doomed* p = nullptr;
    Doomed* c = nullptr;
};

// Builds "P" with a child "C", both with a Doomed behaviour, ids prefixed by the build number.
Tree BuildTree(std::vector<std::string>* j, int build) {
    Tree t;
    auto* po = SceneObject::Create("P");
    auto* co = SceneObject::Create("C", po);
    t.parent = po;
    t.child = co;
    t.p = po->AddComponent<Doomed>(j, "p" + std::to_string(build));
    t.c = co->AddComponent<Doomed>(j, "c" + std::to_string(build));
    return t;
}

class LifetimeTest : public EngineTest, public ::testing::WithParamInterface<How> {
protected:
    void TearDown() override {
        SceneManager::ClearRegistry();
        EngineTest::TearDown();
    }

    // Builds the tree (as a scene for the reload case), lets `arm` set the hooks of the first build,
    // then takes the tree down the chosen way. Returns the first build's tree; its refs must be
    // empty afterwards.
    Tree Run(const std::function<void(Tree&)>& arm) {
        Tree first;
        int builds = 0;
        switch (GetParam()) {
            case How::Immediate:
                first = BuildTree(&j, 1);
                arm(first);
                Step();
                DestroyImmediate(first.parent.Get());
                break;
            case How::EndOfFrame: {
                first = BuildTree(&j, 1);
                arm(first);
                Step();
                auto* k = SceneObject::Create("Killer")->AddComponent<Killer>();
                k->target = first.parent;
                Step();
                Destroy(k->gameObject());
                break;
            }
            case How::Reload:
                SceneManager::Register(0, "Main", [&] {
                    Tree t = BuildTree(&j, ++builds);
                    if (builds == 1) {
                        first = t;
                        arm(first);
                    }
                });
                EXPECT_TRUE(SceneManager::LoadSceneNow(0));
                Step();
                SceneManager::ReloadActiveScene();
                Step();
                EXPECT_EQ(builds, 2);
                break;
        }
        return first;
    }

    // Objects left once the first tree is gone: the rebuilt scene's two on a reload, none otherwise.
    std::size_t Expected() const { return GetParam() == How::Reload ? 2u : 0u; }
};

TEST_P(LifetimeTest, ParentOnDestroyDestroyingItsChildAtOnceCallsEveryOnDestroyOnce) {
    Tree t = Run([](Tree& t) { t.p->onDestroy = [c = t.child](Doomed&) { DestroyImmediate(c.Get()); }; });
    EXPECT_EQ(Count(j, "c1:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "p1:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "c1:OnDisable"), 1);
    EXPECT_FALSE(t.parent);
    EXPECT_FALSE(t.child);
    EXPECT_EQ(Engine::Get().liveObjectCount(), Expected());
}

TEST_P(LifetimeTest, ChildOnDestroyDestroyingItsParentAtOnceEndsWithoutRecursion) {
    Tree t = Run([](Tree& t) { t.c->onDestroy = [p = t.parent](Doomed&) { DestroyImmediate(p.Get()); }; });
    EXPECT_EQ(Count(j, "c1:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "p1:OnDestroy"), 1);
    EXPECT_FALSE(t.parent);
    EXPECT_FALSE(t.child);
    EXPECT_EQ(Engine::Get().liveObjectCount(), Expected());
}

TEST_P(LifetimeTest, ObjectMadeInItsParentsOnDestroyGoesWithIt) {
    Ref<SceneObject> late;
    Ref<Behaviour> lateBehaviour;
    Tree t = Run([&](Tree& t) {
        t.p->onDestroy = [&](Doomed& self) {
            SceneObject* o = SceneObject::Create("Late", self.gameObject());
            late = o;
            lateBehaviour = o->AddComponent<Recorder>(&j, "late");
            EXPECT_TRUE(o->IsDestroyPending()) << "made under a dying parent: doomed from the start";
            Destroy(o);  // already doomed; must not be lost or run twice
        };
    });
    EXPECT_FALSE(t.parent);
    EXPECT_FALSE(late) << "still alive after its parent went";
    EXPECT_FALSE(lateBehaviour);
    EXPECT_EQ(Count(j, "late:Awake"), 0) << "a doomed object never wakes";
    EXPECT_EQ(SceneObject::Find("Late"), nullptr);
    EXPECT_EQ(Engine::Get().liveObjectCount(), Expected());
    Step(2);
    EXPECT_EQ(Engine::Get().liveObjectCount(), Expected());
}

TEST_P(LifetimeTest, GrandchildOnDestroyDestroyingTheRootAndItselfEnds) {
    Ref<SceneObject> grandchild;
    Tree t = Run([&](Tree& t) {
        auto* g = SceneObject::Create("G", t.child.Get());
        grandchild = g;
        g->AddComponent<Doomed>(&j, "g")->onDestroy = [p = t.parent, g = grandchild](Doomed& self) {
            DestroyImmediate(p.Get());
            DestroyImmediate(g.Get());
            DestroyImmediate(&self);
        };
    });
    EXPECT_EQ(Count(j, "g:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "c1:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "p1:OnDestroy"), 1);
    EXPECT_FALSE(grandchild);
    EXPECT_FALSE(t.parent);
    EXPECT_EQ(Engine::Get().liveObjectCount(), Expected());
}

INSTANTIATE_TEST_SUITE_P(EveryWay, LifetimeTest, ::testing::Values(How::Immediate, How::EndOfFrame, How::Reload),
                         [](const auto& info) {
                             switch (info.param) {
                                 case How::Immediate: return std::string("Immediate");
                                 case How::EndOfFrame: return std::string("EndOfFrame");
                                 case How::Reload: return std::string("Reload");
                             }
                             return std::string("?");
                         });

// A behaviour destroyed on its own whose OnDestroy takes its whole object down at once.
TEST_F(EngineTest, BehaviourOnDestroyDestroyingItsObjectAtOnce) {
    auto* o = SceneObject::Create("O");
    Ref<SceneObject> ref(o);
    auto* d = o->AddComponent<Doomed>(&j, "d");
    o->AddComponent<Recorder>(&j, "other");
    d->onDestroy = [](Doomed& self) { DestroyImmediate(self.gameObject()); };
    Step();
    DestroyImmediate(d);
    EXPECT_EQ(Count(j, "d:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "other:OnDestroy"), 1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 0u);
}

// A live object moved under a dying one during its teardown goes with it, with its own callbacks.
TEST_F(EngineTest, LiveObjectMovedUnderADyingParentGoesWithIt) {
    Tree t = BuildTree(&j, 1);
    auto* by = SceneObject::Create("Bystander");
    Ref<SceneObject> bystander(by);
    by->AddComponent<Recorder>(&j, "by");
    t.p->onDestroy = [&](Doomed& self) { bystander->transform().SetParent(&self.transform()); };
    Step();
    DestroyImmediate(t.parent.Get());
    EXPECT_FALSE(bystander);
    EXPECT_EQ(Count(j, "by:OnDestroy"), 1);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 0u);
}

// A child destroyed on its own whose OnDestroy takes its parent down at once: the parent goes, the
// child's own teardown finishes after it.
TEST_F(EngineTest, ChildDestroyedAloneDestroyingItsParentAtOnce) {
    Tree t = BuildTree(&j, 1);
    t.c->onDestroy = [p = t.parent](Doomed&) { DestroyImmediate(p.Get()); };
    Step();
    DestroyImmediate(t.child.Get());
    EXPECT_EQ(Count(j, "c1:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "p1:OnDestroy"), 1);
    EXPECT_FALSE(t.parent);
    EXPECT_FALSE(t.child);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 0u);
}

// One behaviour's OnDestroy destroying a sibling behaviour of the same dying object.
TEST_F(EngineTest, OnDestroyDestroyingASiblingBehaviourCallsItOnce) {
    auto* o = SceneObject::Create("O");
    auto* a = o->AddComponent<Doomed>(&j, "a");
    Ref<Behaviour> b = o->AddComponent<Doomed>(&j, "b");
    a->onDestroy = [b](Doomed&) { DestroyImmediate(b.Get()); };
    Step();
    DestroyImmediate(o);
    EXPECT_EQ(Count(j, "a:OnDestroy"), 1);
    EXPECT_EQ(Count(j, "b:OnDestroy"), 1);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 0u);
}

// An object created under a parent that is waiting for the end of the frame: doomed, and gone with
// the parent even when it is moved away from it before then.
TEST_F(EngineTest, ObjectMadeUnderAPendingParentIsFreedEvenIfMovedAway) {
    auto* p = SceneObject::Create("P");
    auto* keep = SceneObject::Create("Keep");
    auto* h = keep->AddComponent<Killer>();
    Ref<SceneObject> child;
    struct Maker : Behaviour {
        std::function<void()> f;
        void LateUpdate() override {
            if (f) std::exchange(f, nullptr)();
        }
    };
    h->target = p;
    keep->AddComponent<Maker>()->f = [&] {
        auto* c = SceneObject::Create("C", p);
        child = c;
        c->transform().SetParent(nullptr);
    };
    Step();
    EXPECT_FALSE(child);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 1u);
}

}  // namespace
