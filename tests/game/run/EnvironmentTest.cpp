#include "tests/game/GameTestSupport.h"
#include "game/run/DestroyWhenPassed.h"
#include "game/run/EnvironmentBuilder.h"
#include "game/run/PlayerController.h"
#include "game/run/SimpleEnvironmentSpawner.h"
#include "platform/render/MeshRenderer.h"

using namespace gametest;

namespace {
vq::ObjectTemplate Piece(const std::string& name) {
    return vq::ObjectTemplate{name, [name] { return vq::SceneObject::Create(name); }};
}
}  // namespace

class EnvironmentTest : public World {
protected:
    vq::SceneObject* MakeShip() {
        auto* s = vq::SceneObject::Create("Ship");
        s->tag = "Player";
        return s;
    }
    static std::vector<float> ChildZ(vq::Behaviour* b) {
        std::vector<float> z;
        for (auto* c : b->transform().children()) z.push_back(c->position().z);
        return z;
    }
};

TEST_F(EnvironmentTest, TheBuilderKeepsTheTrackBuiltAThousandUnitsAhead) {
    auto* ship = MakeShip();
    auto* b = vq::SceneObject::Create("EnvironmentBuilder")->AddComponent<EnvironmentBuilder>();
    b->playerTransform = ship;
    b->platformEnvironments.push_back({Piece("Segment"), {0, -1, 0}, {0, 0, 0}, 50.0f, true});
    b->platformEnvironments.push_back({Piece("Never"), {0, 0, 0}, {0, 0, 0}, 10.0f, false});
    // One segment per physics step: 20 steps of 0.02 s.
    StepSeconds(0.2);
    EXPECT_EQ(b->transform().childCount(), 10);
    StepSeconds(0.6);
    auto z = ChildZ(b);
    ASSERT_EQ(z.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(z[static_cast<size_t>(i)], 50.0f * static_cast<float>(i));
    for (auto* c : b->transform().children()) {
        EXPECT_EQ(c->gameObject()->name, "Segment");
        EXPECT_EQ(c->position().y, -1.0f);
    }
    EXPECT_EQ(b->nextSpawnZ, 1000.0f);
    EXPECT_EQ(b->lastLength, 50.0f);
    ship->transform().SetPosition({0, 0, 30});
    StepSeconds(0.1);
    EXPECT_EQ(b->transform().childCount(), 21);
}

TEST_F(EnvironmentTest, DecorIsPlacedBesideTheTrackAndRemovedBehindTheShip) {
    auto* ship = MakeShip();
    auto* d = vq::SceneObject::Create("DecorSpawner")->AddComponent<SimpleEnvironmentSpawner>();
    d->environmentPrefabs = {Piece("Rock"), Piece("Ring")};
    Step(200);
    const auto& objs = d->GetSpawnedObjects();
    ASSERT_GE(objs.size(), 4u);
    float lastZ = 0.0f;
    for (size_t i = 0; i < objs.size(); ++i) {
        vq::Vector3 p = objs[i]->transform().position();
        float ax = std::fabs(p.x);
        EXPECT_GE(ax, 6.0f);
        EXPECT_LE(ax, 8.0f);
        EXPECT_GE(p.y, -5.0f);
        EXPECT_LE(p.y, 15.0f);
        float s = objs[i]->transform().localScale().x;
        EXPECT_GE(s, 0.5f);
        EXPECT_LE(s, 2.0f);
        if (i == 0) {
            EXPECT_EQ(p.z, 20.0f);
        } else {
            EXPECT_GE(p.z - lastZ, 10.0f);
            EXPECT_LE(p.z - lastZ, 30.0f);
        }
        lastZ = p.z;
    }
    EXPECT_LT(objs.back()->transform().position().z, 100.0f + 30.0f);

    // The first object sits at z = 20: it goes on the first frame the ship is more than 50 past it.
    vq::Ref<vq::SceneObject> first = objs.front();
    ship->transform().SetPosition({0, 0, 70});
    Step();
    EXPECT_TRUE(first);
    ship->transform().SetPosition({0, 0, 70.01f});
    Step();
    EXPECT_FALSE(first);

    d->ClearAllObjects();
    EXPECT_TRUE(d->GetSpawnedObjects().empty());
}

// A piece with a cube of `size` placed `offset` from its pivot (a part off centre, as a pebble
// beside a rock).
vq::ObjectTemplate Block(const std::string& name, vq::Vector3 size, vq::Vector3 offset) {
    return vq::ObjectTemplate{name, [=] {
        auto* root = vq::SceneObject::Create(name);
        auto* part = vq::Primitives::Create(vq::PrimitiveType::Cube, root);
        part->transform().SetLocalPosition(offset);
        part->transform().SetLocalScale(size);
        return root;
    }};
}

TEST_F(EnvironmentTest, BigDecorIsMovedOutOfTheClearCorridorWhateverItsTurn) {
    struct Case {
        const char* name;
        vq::Vector3 size, offset;
    };
    // A small piece (never moved), a big block and a small part far off its pivot.
    const Case cases[] = {{"Pebble", {0.2f, 0.2f, 0.2f}, {0, 0, 0}},
                          {"Boulder", {6.0f, 4.0f, 5.0f}, {0, 0, 0}},
                          {"Outrigger", {0.5f, 0.5f, 0.5f}, {3.0f, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vq::Engine::Get().Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::Random::InitState(7);
        auto* ship = MakeShip();
        auto* d = vq::SceneObject::Create("DecorSpawner")->AddComponent<SimpleEnvironmentSpawner>();
        d->environmentPrefabs = {Block(c.name, c.size, c.offset)};
        d->clearance.halfWidth = 5.5f;
        d->rotationSpeed = 97.0f;  // many orientations within the run below
        int seen = 0;
        for (int f = 0; f < 1200; ++f) {
            ship->transform().SetPosition({0, 0, static_cast<float>(f) * 0.25f});
            Step();
            for (const auto& o : d->GetSpawnedObjects()) {
                if (!o) continue;
                ++seen;
                const float x = o->transform().position().x;
                EXPECT_GE(std::fabs(x), 6.0f);  // never nearer than drawn
                // Every corner of the box, however it is turned now, stays outside the corridor.
                for (auto* r : o->GetComponentsInChildren<vq::MeshRenderer>())
                    for (float cx : {-0.5f, 0.5f})
                        for (float cy : {-0.5f, 0.5f})
                            for (float cz : {-0.5f, 0.5f}) {
                                const vq::Vector3 corner(r->transform().localToWorldMatrix() *
                                                         vq::Vector4(cx, cy, cz, 1.0f));
                                EXPECT_GE(std::fabs(corner.x), 5.5f - 1e-3f) << "x " << x;
                            }
            }
        }
        EXPECT_GT(seen, 100);
        if (std::string(c.name) == "Pebble") {
            // Small enough to stay where drawn: 6 to 8 units out.
            for (const auto& o : d->GetSpawnedObjects()) EXPECT_LE(std::fabs(o->transform().position().x), 8.0f);
        }
    }
}

TEST_F(EnvironmentTest, DecorWaitsForAShipTaggedPlayer) {
    vq::LogCapture cap;
    auto* d = vq::SceneObject::Create("DecorSpawner")->AddComponent<SimpleEnvironmentSpawner>();
    d->environmentPrefabs = {Piece("Rock")};
    Step(3);
    EXPECT_TRUE(cap.Contains("SimpleEnvironmentSpawner: No player found! Make sure player is tagged 'Player'"));
    EXPECT_TRUE(d->GetSpawnedObjects().empty());
    auto* ship = MakeShip();
    ship->transform().SetPosition({0, 0, 500});
    Step(2);
    EXPECT_EQ(d->GetNextSpawnZ() > 520.0f, true);
    EXPECT_EQ(d->GetSpawnedObjects().front()->transform().position().z, 520.0f);
}

// Track objects go once the ship is more than their distance past their far end: all of them in
// one sweep after the ship's move, each only while the engine would update it.
TEST_F(EnvironmentTest, PassedTrackObjectsGoInOneSweepAfterTheShipMoves) {
    auto* ship = MakeShip();
    auto* pc = ship->AddComponent<PlayerController>();
    ASSERT_NE(ship->GetComponent<PassedObjectSweeper>(), nullptr) << "the controller brings its sweeper";
    pc->SetEnabled(false);  // the ship is moved by hand here
    struct Case {
        const char* name;
        float z, length, distance;
        bool gone;  // with the ship at z = 100
    };
    const Case cases[] = {
        {"far behind", 0, 0, 50, true},        {"just within its distance", 50, 0, 50, false},
        {"long segment still under the ship", 0, 60, 50, false}, {"short distance", 80, 0, 10, true},
        {"ahead", 150, 0, 50, false},
    };
    std::vector<vq::Ref<vq::SceneObject>> made;
    for (const Case& c : cases) {
        auto* o = vq::SceneObject::Create(c.name);
        o->transform().SetPosition({0, 0, c.z});
        auto* d = o->AddComponent<DestroyWhenPassed>();
        d->length = c.length;
        d->distance = c.distance;
        made.emplace_back(o);
    }
    // Not swept: a disabled one and one on an inactive object.
    auto* off = vq::SceneObject::Create("disabled");
    off->AddComponent<DestroyWhenPassed>()->SetEnabled(false);
    auto* hidden = vq::SceneObject::Create("inactive");
    hidden->AddComponent<DestroyWhenPassed>();
    hidden->SetActive(false);
    Step();
    ship->transform().SetPosition({0, 0, 100});
    Step();
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(!made[i], cases[i].gone) << cases[i].name;
    vq::Ref<vq::SceneObject> offRef(off), hiddenRef(hidden);
    EXPECT_TRUE(offRef);
    EXPECT_TRUE(hiddenRef);
    // Enabled and shown again, they go at the next sweep; the list forgets what was freed.
    off->GetComponent<DestroyWhenPassed>()->SetEnabled(true);
    hidden->SetActive(true);
    Step(2);
    EXPECT_FALSE(offRef);
    EXPECT_FALSE(hiddenRef);
    EXPECT_EQ(DestroyWhenPassed::Listed(), 3u);
}
