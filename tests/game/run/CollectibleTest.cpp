/*
 * Follows collectibles from their idle motion to their removal, by the player's touch or by a
 * sweep of what the ship has left behind. Objects are built by hand with the tags the components
 * look for, then the world is stepped frame by frame. Touches are made by calling the trigger
 * handler directly, so no test depends on two colliders really meeting. Removal is watched through
 * references that turn false once their object is gone, and is checked after a further frame.
 */
#include "tests/game/GameTestSupport.h"
#include "game/run/CollectibleAutoDestroyer.h"
#include "game/run/CollectibleBehavior.h"
#include "game/run/CollectibleCleanupManager.h"
#include "platform/physics/Collider.h"
#include "platform/render/MeshRenderer.h"

using namespace gametest;

class CollectibleTest : public World {
protected:
    vq::SceneObject* MakeShip(float z = 0.0f) {
        auto* s = vq::SceneObject::Create("Ship");
        s->tag = "Player";
        s->transform().SetPosition({0, 0, z});
        shipCollider = s->AddComponent<vq::SphereCollider>();
        return s;
    }
    // Without `glow` the behaviour's glowEffect is left as it was created; with it, a child
    // sphere, which brings its own renderer, is assigned.
    vq::SceneObject* MakeCoin(vq::Vector3 at, bool glow = false) {
        auto* c = vq::SceneObject::Create("Coin");
        c->tag = "Collectible";
        c->transform().SetPosition(at);
        auto* b = c->AddComponent<CollectibleBehavior>();
        if (glow) {
            auto* g = vq::Primitives::Create(vq::PrimitiveType::Sphere, c);
            g->name = "Glow";
            b->glowEffect = g;
        }
        return c;
    }
    // Null until MakeShip runs; belongs to the ship made last.
    vq::Collider* shipCollider = nullptr;
};

TEST_F(CollectibleTest, ACollectibleSpinsBobsAndPulsesUntilTouched) {
    MakeShip();
    auto* coin = MakeCoin({0, 1, 30}, true);
    auto* b = coin->GetComponent<CollectibleBehavior>();
    Step();
    auto glow = b->GetGlowMaterial();
    ASSERT_TRUE(glow);
    // The glow material is the renderer's own instance, not the shared default.
    auto* r = b->glowEffect->GetComponent<vq::MeshRenderer>();
    EXPECT_NE(glow, vq::Material::DefaultMaterial());
    EXPECT_EQ(glow.get(), r->material());
    // The limits start outside the possible range, so the first sample replaces both. The 300
    // frames have to take in both extremes of the bob and of the pulse, or the 0.01 tolerances
    // below fail.
    float lo = 10, hi = -10, ylo = 10, yhi = -10;
    for (int i = 0; i < 300; ++i) {
        Step();
        float e = glow->GetFloat("_EmissionIntensity");
        lo = std::min(lo, e), hi = std::max(hi, e);
        float y = coin->transform().position().y;
        ylo = std::min(ylo, y), yhi = std::max(yhi, y);
    }
    EXPECT_NEAR(lo, 0.5f, 0.01f);
    EXPECT_NEAR(hi, 1.0f, 0.01f);
    // The bob is 0.3 to either side of the height the coin was placed at: 1 - 0.3 and 1 + 0.3.
    EXPECT_NEAR(ylo, 0.7f, 0.01f);
    EXPECT_NEAR(yhi, 1.3f, 0.01f);
    EXPECT_EQ(coin->transform().position().z, 30.0f);

    // A touch disables the behaviour but leaves the object in place, so its position and rotation
    // can be compared exactly over the next 20 frames.
    b->OnTriggerEnter(*shipCollider);
    EXPECT_TRUE(b->IsCollected());
    EXPECT_FALSE(b->enabled());
    vq::Vector3 p = coin->transform().position();
    vq::Quaternion q = coin->transform().rotation();
    Step(20);
    EXPECT_EQ(coin->transform().position(), p);
    EXPECT_EQ(coin->transform().rotation(), q);
}

TEST_F(CollectibleTest, TheMenuFreezesCollectiblesAndAGlowNeedsARenderer) {
    MakeShip();
    auto* gm = vq::SceneObject::Create("GameManager")->AddComponent<GameManager>();
    auto* coin = MakeCoin({0, 1, 30});
    auto* noRenderer = vq::SceneObject::Create("GlowWithoutRenderer", coin);
    coin->GetComponent<CollectibleBehavior>()->glowEffect = noRenderer;
    // A new GameManager starts in the menu, so the coin must not move at all until isInMenu is
    // cleared below.
    Step(20);
    EXPECT_EQ(coin->transform().position(), vq::Vector3(0, 1, 30));
    gm->isInMenu = false;
    Step(20);
    EXPECT_NE(coin->transform().position().y, 1.0f);
    EXPECT_FALSE(coin->GetComponent<CollectibleBehavior>()->GetGlowMaterial());
}

TEST_F(CollectibleTest, TheAutoDestroyerRemovesItsObjectOnlyForThePlayer) {
    auto* ship = MakeShip();
    auto* coin = MakeCoin({0, 1, 30});
    auto* d = coin->AddComponent<CollectibleAutoDestroyer>();
    vq::Ref<vq::SceneObject> ref(coin);
    auto* other = vq::SceneObject::Create("Rock")->AddComponent<vq::SphereCollider>();
    // The rock has a collider but no "Player" tag, so the coin must outlive this contact.
    d->OnTriggerEnter(*other);
    Step();
    EXPECT_TRUE(ref);
    d->OnTriggerEnter(*ship->GetComponent<vq::Collider>());
    Step();
    EXPECT_FALSE(ref);
}

TEST_F(CollectibleTest, TheCleanupManagerDestroysOnlyWhatFellBehind) {
    auto* ship = MakeShip(100.0f);
    auto* m = vq::SceneObject::Create("CollectibleCleanup")->AddComponent<CollectibleCleanupManager>();
    // The limit is 20 units behind the ship at z = 100: 80 is exactly on it and stays, 79.99 is
    // past it and goes.
    auto* atLimit = MakeCoin({0, 1, 80});
    auto* past = MakeCoin({0, 1, 79.99f});
    auto* ahead = MakeCoin({0, 1, 5000});
    auto* elsewhere = MakeCoin({0, 1, 0});
    // atLimit is registered twice, yet the count below is 4: a duplicate is not listed again.
    for (auto* c : {atLimit, past, ahead, elsewhere, atLimit}) m->RegisterCollectible(c);
    EXPECT_EQ(m->GetActiveCount(), 4u);
    vq::Ref<vq::SceneObject> a(atLimit), p(past), h(ahead), e(elsewhere);
    // Destroyed behind the manager's back. Its entry must drop out by itself: 4 listed, less this
    // one and `past`, leaves 2.
    vq::DestroyImmediate(elsewhere);
    // Collectibles bob; keep their z only.
    Step();
    Step();
    EXPECT_TRUE(a);
    EXPECT_FALSE(p);
    EXPECT_TRUE(h);
    EXPECT_EQ(m->GetActiveCount(), 2u);

    ship->transform().SetPosition({0, 0, -10000});
    Step(3);
    EXPECT_TRUE(h);
    // Clearing must cope with an entry whose object is already gone. The list is empty at once,
    // while the live objects are gone after the next frame.
    auto* doomed = MakeCoin({0, 1, 0});
    m->RegisterCollectible(doomed);
    vq::DestroyImmediate(doomed);
    m->ClearAllCollectibles();
    EXPECT_EQ(m->GetActiveCount(), 0u);
    Step();
    EXPECT_FALSE(a);
    EXPECT_FALSE(h);
}

TEST_F(CollectibleTest, WithoutAPlayerTheCleanupManagerNeverDestroys) {
    auto* m = vq::SceneObject::Create("CollectibleCleanup")->AddComponent<CollectibleCleanupManager>();
    // 500 units behind the origin, far beyond the limit, so only the lack of a known player keeps
    // it.
    auto* coin = MakeCoin({0, 1, -500});
    m->RegisterCollectible(coin);
    vq::Ref<vq::SceneObject> ref(coin);
    Step(5);
    MakeShip(1000.0f);  // found only at start, which has passed
    Step(5);
    EXPECT_TRUE(ref);
}
