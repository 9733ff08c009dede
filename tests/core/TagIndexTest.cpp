// The tag index follows every tag assignment and every freed object, so a lookup by tag never needs
// a walk over the scene and never hands out a freed object.
#include <algorithm>
#include <sstream>

#include "Fixture.h"
#include "platform/core/Tag.h"

namespace {

using vqtest::EngineTest;

bool Holds(std::string_view tag, vq::SceneObject* o) {
    const auto& v = vq::ObjectsWithTag(tag);
    return std::find(v.begin(), v.end(), o) != v.end();
}

// Destroys its target during a frame and notes whether the index still listed it right after.
class Destroyer : public vq::Behaviour {
public:
    vq::SceneObject* target = nullptr;
    bool listedAfterDestroy = false;

protected:
    void Update() override {
        if (!target) return;
        vq::Destroy(target);
        listedAfterDestroy = Holds("Asteroid", target) && target->IsDestroyPending();
        target = nullptr;
    }
};

}  // namespace

TEST_F(EngineTest, TagIndexFollowsAssignmentsAndReassignments) {
    auto* a = vq::SceneObject::Create("a");
    auto* b = vq::SceneObject::Create("b");
    EXPECT_EQ(a->tag, "Untagged");
    EXPECT_TRUE(vq::ObjectsWithTag("Untagged").empty());

    a->tag = "Asteroid";
    b->tag = std::string("Asteroid");
    EXPECT_EQ(vq::ObjectsWithTag("Asteroid"), (std::vector<vq::SceneObject*>{a, b}));
    // Setting the same tag again does not list the object twice.
    a->tag = "Asteroid";
    EXPECT_EQ(vq::ObjectsWithTag("Asteroid").size(), 2u);

    // A new tag moves the object; copying one object's tag to another goes through the index too.
    a->tag = "Obstacle";
    EXPECT_FALSE(Holds("Asteroid", a));
    EXPECT_TRUE(Holds("Obstacle", a));
    b->tag = a->tag;
    EXPECT_TRUE(vq::ObjectsWithTag("Asteroid").empty());
    EXPECT_EQ(vq::ObjectsWithTag("Obstacle"), (std::vector<vq::SceneObject*>{a, b}));
    EXPECT_TRUE(b->CompareTag("Obstacle"));

    a->tag = "Untagged";
    EXPECT_EQ(vq::ObjectsWithTag("Obstacle"), (std::vector<vq::SceneObject*>{b}));
    EXPECT_TRUE(vq::ObjectsWithTag("NoSuchTag").empty());
}

TEST_F(EngineTest, TagIndexDropsObjectsWhenTheyAreFreedNotBefore) {
    auto* parent = vq::SceneObject::Create("parent");
    auto* child = vq::SceneObject::Create("child", parent);
    auto* other = vq::SceneObject::Create("other");
    parent->tag = "Asteroid";
    child->tag = "Asteroid";
    other->tag = "Asteroid";
    other->SetActive(false);
    // Inactive objects stay listed: activity is the caller's filter.
    EXPECT_TRUE(Holds("Asteroid", other));

    // Destruction within a frame is deferred to its end; until then the objects still answer.
    auto* destroyer = vq::SceneObject::Create("destroyer")->AddComponent<Destroyer>();
    destroyer->target = parent;
    Step();
    EXPECT_TRUE(destroyer->listedAfterDestroy);
    // The parent and the child it took with it are gone; the third object is untouched.
    EXPECT_EQ(vq::ObjectsWithTag("Asteroid"), (std::vector<vq::SceneObject*>{other}));

    vq::DestroyImmediate(other);
    EXPECT_TRUE(vq::ObjectsWithTag("Asteroid").empty());
}

TEST_F(EngineTest, TagIndexIsEmptiedByAnEngineReset) {
    for (int i = 0; i < 5; ++i) vq::SceneObject::Create("rock")->tag = "Asteroid";
    EXPECT_EQ(vq::ObjectsWithTag("Asteroid").size(), 5u);
    vq::Engine::Get().Reset();
    EXPECT_TRUE(vq::ObjectsWithTag("Asteroid").empty());
}

TEST_F(EngineTest, ATagReadsLikeTheStringItHolds) {
    auto* o = vq::SceneObject::Create("o");
    o->tag = "Asteroid";
    const std::string copy = o->tag;
    EXPECT_EQ(copy, "Asteroid");
    EXPECT_EQ("tag " + o->tag, "tag Asteroid");
    EXPECT_EQ(o->tag + "!", "Asteroid!");
    EXPECT_EQ(fmt::format("[{}]", o->tag), "[Asteroid]");
    std::ostringstream os;
    os << o->tag;
    EXPECT_EQ(os.str(), "Asteroid");
    EXPECT_EQ(o->tag.size(), 8u);
    EXPECT_TRUE(std::string("Asteroid") == o->tag);
    EXPECT_FALSE(o->tag == "Obstacle");
}
