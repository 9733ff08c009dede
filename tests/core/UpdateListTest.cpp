// The per-pass update lists hold only behaviours whose class overrides that pass.
#include "Fixture.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;
using vqtest::Recorder;

namespace {

// Overrides no pass, so it counts among the engine's behaviours but joins none of the three lists.
struct Plain : Behaviour {};

class LateOnly : public Behaviour {
public:
    int calls = 0;

private:
    void LateUpdate() override { ++calls; }  // private overrides count too
};

class Mid : public Behaviour {
public:
    int calls = 0;

protected:
    void Update() override { ++calls; }
};
class Leaf : public Mid {};  // inherits its parent's override

struct FixedOnly : Behaviour {
    int calls = 0;
    void FixedUpdate() override { ++calls; }
};

TEST_F(EngineTest, OnlyOverridersJoinEachPassAndAreCalled) {
    auto* o = SceneObject::Create("O");
    o->AddComponent<Plain>();
    auto* late = o->AddComponent<LateOnly>();
    auto* leaf = o->AddComponent<Leaf>();
    auto* fixed = o->AddComponent<FixedOnly>();
    o->AddComponent<Recorder>(&j, "r");
    for (int i = 0; i < 500; ++i) SceneObject::Create("Still")->AddComponent<Plain>();
    auto sizes = Engine::Get().updateListSizes();
    // Leaf and the Recorder are the two updaters, LateOnly and the Recorder the late ones,
    // FixedOnly and the Recorder the fixed ones. The 500 Plain behaviours show up only in the
    // total: 5 + 500 = 505.
    EXPECT_EQ(sizes.update, 2u);
    EXPECT_EQ(sizes.lateUpdate, 2u);
    EXPECT_EQ(sizes.fixedUpdate, 2u);
    EXPECT_EQ(Engine::Get().behaviours().size(), 505u);
    // A frame of 0.02 seconds is long enough for one fixed pass, so all three counters are
    // expected to match the frame count.
    Step(3, 0.02);
    EXPECT_EQ(late->calls, 3);
    EXPECT_EQ(leaf->calls, 3);
    EXPECT_EQ(fixed->calls, 3);

    DestroyImmediate(leaf);
    DestroyImmediate(late);
    Step();
    sizes = Engine::Get().updateListSizes();
    EXPECT_EQ(sizes.update, 1u);
    EXPECT_EQ(sizes.lateUpdate, 1u);
    EXPECT_EQ(sizes.fixedUpdate, 2u);
    DestroyImmediate(o);
    // The 500 Still objects are alive at this point but add nothing to the sizes. No frame runs in
    // between, so the destroyed behaviours must drop out without waiting for one.
    sizes = Engine::Get().updateListSizes();
    EXPECT_EQ(sizes.update + sizes.lateUpdate + sizes.fixedUpdate, 0u);
}

TEST_F(EngineTest, UpdateOrderIsCreationOrderAcrossInterleavedNonUpdatingBehaviours) {
    for (int i = 0; i < 5; ++i) {
        auto* o = SceneObject::Create("O");
        if (i % 2 == 0) o->AddComponent<Plain>();
        o->AddComponent<Recorder>(&j, "r" + std::to_string(i));
        o->AddComponent<Plain>();
    }
    Step();
    // Drops what creation and the first frame logged, such as Awake and Start, so the journal
    // holds exactly one frame.
    j.clear();
    Step(1, 0.02);
    std::vector<std::string> updates, lates, fixeds;
    for (auto& e : j) {
        auto id = e.substr(0, e.find(':'));
        // The colon matters: "r0:LateUpdate" also ends with "Update", but not with ":Update".
        if (e.ends_with(":Update")) updates.push_back(id);
        if (e.ends_with(":LateUpdate")) lates.push_back(id);
        if (e.ends_with(":FixedUpdate")) fixeds.push_back(id);
    }
    std::vector<std::string> order{"r0", "r1", "r2", "r3", "r4"};
    EXPECT_EQ(updates, order);
    EXPECT_EQ(lates, order);
    EXPECT_EQ(fixeds, order);
}

}  // namespace
