// Ref<T>: a weak handle that is plain data and never reads a reused slot as its old object.
#include <type_traits>

#include "Fixture.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;
using vqtest::Recorder;

namespace {

class Named : public Behaviour {
public:
    int value = 0;
};

TEST_F(EngineTest, RefIsPlainDataCopiedWithoutSharedState) {
    // Copies are memcpy-able values of two words at most: no reference count, no block per object.
    EXPECT_TRUE(std::is_trivially_copyable_v<Ref<SceneObject>>);
    EXPECT_TRUE(std::is_trivially_destructible_v<Ref<Named>>);
    EXPECT_LE(sizeof(Ref<SceneObject>), 8u);
}

TEST_F(EngineTest, StaleRefReadsEmptyAfterItsSlotIsReused) {
    std::vector<Ref<SceneObject>> dead;
    std::vector<Ref<SceneObject>> live;
    // Create and free in waves so that freed slots are handed out again while old handles exist.
    for (int wave = 0; wave < 50; ++wave) {
        std::vector<SceneObject*> made;
        for (int i = 0; i < 20; ++i) made.push_back(SceneObject::Create("W" + std::to_string(wave)));
        for (int i = 0; i < 20; ++i) {
            if (i % 4 == 0) {
                live.emplace_back(made[static_cast<size_t>(i)]);
            } else {
                dead.emplace_back(made[static_cast<size_t>(i)]);
                DestroyImmediate(made[static_cast<size_t>(i)]);
            }
        }
    }
    for (auto& r : dead) {
        EXPECT_FALSE(r);
        EXPECT_EQ(r.Get(), nullptr);
        EXPECT_TRUE(r == nullptr);
    }
    EXPECT_EQ(Engine::Get().liveObjectCount(), live.size());
    for (std::size_t i = 0; i < live.size(); ++i) {
        ASSERT_TRUE(live[i]);
        EXPECT_EQ(live[i]->name, "W" + std::to_string(i / 5));
        for (auto& d : dead) EXPECT_FALSE(d == live[i]);
    }

    // The simplest reuse: one freed, the next made takes its place.
    auto* a = SceneObject::Create("A");
    Ref<SceneObject> ra(a);
    Ref<Named> rb(a->AddComponent<Named>());
    DestroyImmediate(a);
    auto* b = SceneObject::Create("B");
    auto* nb = b->AddComponent<Named>();
    EXPECT_FALSE(ra);
    EXPECT_FALSE(rb);
    EXPECT_FALSE(ra == Ref<SceneObject>(b));
    EXPECT_FALSE(rb == Ref<Named>(nb));
    EXPECT_TRUE(Ref<SceneObject>(b));
}

TEST_F(EngineTest, RefConvertsComparesAndCastsLikeAPointer) {
    auto* o = SceneObject::Create("O");
    auto* n = o->AddComponent<Named>();
    auto* r = o->AddComponent<Recorder>(&j, "r");
    Ref<Named> rn(n);
    Ref<Behaviour> rbase = rn;  // upcast
    Ref<Object> robj = rbase;
    EXPECT_TRUE(rbase == rn);
    EXPECT_TRUE(robj == rn);
    EXPECT_TRUE(rn == n);
    EXPECT_FALSE(rbase == Ref<Behaviour>(r));
    EXPECT_EQ(RefCast<Named>(rbase).Get(), n);
    EXPECT_FALSE(RefCast<Recorder>(rbase));
    EXPECT_EQ(RefCast<Recorder>(Ref<Behaviour>(r)).Get(), r);
    rn->value = 3;
    EXPECT_EQ((*rn).value, 3);
    Ref<Named> empty;
    EXPECT_TRUE(empty == Ref<Behaviour>());
    EXPECT_FALSE(empty == rn);
    rn.Reset();
    EXPECT_FALSE(rn);
    EXPECT_TRUE(rbase);
    Ref<Named> assigned;
    assigned = n;
    EXPECT_EQ(assigned.Get(), n);
    assigned = nullptr;
    EXPECT_FALSE(assigned);
    // Destroyed but not yet freed (end of frame pending): still answers.
    struct Later : Behaviour {
        Ref<SceneObject> target;
        bool answeredAfterDestroy = false;
        void Update() override {
            if (!target) return;
            Destroy(target);
            answeredAfterDestroy = static_cast<bool>(target) && target->IsDestroyPending();
        }
    };
    auto* later = SceneObject::Create("L")->AddComponent<Later>();
    later->target = o;
    Step();
    EXPECT_TRUE(later->answeredAfterDestroy);
    EXPECT_FALSE(rbase);
    EXPECT_FALSE(robj);
}

#ifndef NDEBUG
TEST_F(EngineTest, ArrowOnAnEmptyRefStopsWithAClearMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto* o = SceneObject::Create("Gone");
    Ref<SceneObject> r(o);
    DestroyImmediate(o);
    EXPECT_DEATH({ (void)r->name.size(); }, "empty Ref");
    Ref<Named> never;
    EXPECT_DEATH({ (void)never->value; }, "empty Ref");
}
#endif

}  // namespace
