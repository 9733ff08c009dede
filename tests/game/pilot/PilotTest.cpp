// Every pattern of the game leaves a way through, in both mirrorings and from every lane, for a ship
// at speed 25 with the default lane change, jump and slide: the pilot finds one on the model and the
// real controller and contact handler fly it without a single hit. Every pickup of a pattern can be
// taken on such a way through as well.
#include <sstream>

#include "tests/game/GameTestSupport.h"
#include "game/pilot/Pilot.h"
#include "game/combos/ComboSystem.h"
#include "game/run/PlayerCollisionHandler.h"
#include "game/run/PlayerController.h"
#include "game/powerups/SimplePowerupPickup.h"
#include "platform/anim/Animator.h"
#include "platform/physics/Collider.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/PowerupTemplates.h"

using namespace gametest;

namespace {

struct Flight {
    bool planned = false;
    bool hit = false;
    bool taken = false;  // the pickup asked for was collected by the real ship
    long nodes = 0;
    std::string plan;
    int nearMisses = 0;  // counted by a combo system riding along
};

}  // namespace

class PilotTest : public World {
protected:
    // The pickups of a pattern, in entry order.
    static int PickupCount(const ObstaclePattern& p) {
        int n = 0;
        for (auto& e : p.obstacleRelationalData) n += e.objectType == ObjectType::Powerup;
        return n;
    }

    // One pattern, spawned 40 units ahead (the closest any pattern ever appears), flown at `speed`;
    // with `take` >= 0 the way through must also take that pickup (by entry order).
    Flight Fly(const ObstaclePattern& pattern, bool mirror, pilot::Act leadIn, float speed, long budget = 400000,
               int take = -1) {
        vq::Engine::Get().Reset();
        vq::Input::Reset();
        vq::InstallInput();
        vq::InstallPhysics();
        vq::Random::InitState(99);

        vq::SceneObject* ship = scene::BuildShip();
        // The combo system counts the close passes; without a run manager it only does so when asked.
        auto* combo = vq::SceneObject::Create("ComboSystem")->AddComponent<ComboSystem>();
        auto* pc = ship->GetComponent<PlayerController>();
        auto* handler = ship->GetComponent<PlayerCollisionHandler>();
        pc->forwardSpeed = speed;
        auto* spawner = vq::SceneObject::Create("ObstacleSpawner")->AddComponent<ObstacleSpawner>();
        spawner->SetEnabled(false);
        spawner->playerTransform = ship;
        // Every look of a kind shares the kind's collision footprint (checked by the scene tests),
        // so the first template of each kind stands for all of them.
        auto templates = scene::SpawnerTemplates();
        for (auto& p : scene::PowerupPickupTemplates()) templates.push_back(p);
        for (auto& p : templates)
            if (spawner->objectParametersDict[p.type].empty()) spawner->objectParametersDict[p.type].push_back(p);
        spawner->SpawnObstaclePattern(pattern, 40.0f, mirror);
        // The lead-in swipe begins in the first frame and ends in the first planned one.
        pilot::FeedBegin(leadIn);
        Step();

        std::vector<pilot::Hazard> hazards;
        std::vector<SimplePowerupPickup*> pickups;
        float endZ = 0.0f;
        for (auto* c : spawner->transform().children()) {
            vq::SceneObject* o = c->gameObject();
            auto* col = o->GetComponent<vq::Collider>();
            if (auto* pickup = o->GetComponent<SimplePowerupPickup>()) {
                pickups.push_back(pickup);
                continue;
            }
            if (!col || o->CompareTag("Collectible")) continue;
            auto b = col->bounds();
            hazards.push_back(pilot::HazardOf(*o, *col));
            endZ = std::max(endZ, b.max().z + 3.0f);
        }

        pilot::ShipModel model;
        model.speed = speed;
        auto* anim = ship->GetComponentInChildren<vq::Animator>();
        pilot::ShipState start = pilot::ReadShip(*pc, anim && anim->GetCurrentStateName(0) == "Slide");
        Flight flight;
        std::optional<pilot::Plan> plan;
        vq::Ref<SimplePowerupPickup> wanted;
        if (take >= 0) {
            if (take >= static_cast<int>(pickups.size())) return flight;
            wanted = pickups[static_cast<std::size_t>(take)];
            // The pickup bobs by its height around where it was placed; its trigger is its sphere.
            vq::Vector3 at = wanted->transform().position();
            at.y = scene::kPickupHeight;
            vq::Vector3 bob(0, wanted->bobHeight, 0);
            pilot::Goal goal{at - bob, at + bob, scene::kPickupRadius};
            endZ = std::max(endZ, at.z + scene::kPickupRadius + 3.0f);
            plan = pilot::SearchTaking(model, start, hazards, goal, endZ, 12, leadIn, budget);
        } else {
            plan = pilot::Search(model, start, hazards, endZ, 12, leadIn, budget);
        }
        if (!plan) return flight;
        flight.planned = true;
        flight.nodes = plan->nodes;
        std::ostringstream text;
        for (auto& [f, a] : plan->actions) text << f << ":" << pilot::ActName(a) << " ";
        flight.plan = text.str();

        // Fly it for real. An action planned for model frame f is read by the controller in the
        // engine's frame f + 1 (the model starts after the first frame).
        std::size_t next = 0;
        for (int f = 0; f <= plan->frames; ++f) {
            // Touch began one frame ahead of the frame that reads its end.
            if (next < plan->actions.size() && plan->actions[next].first == f + 1) pilot::FeedBegin(plan->actions[next].second);
            if (next < plan->actions.size() && plan->actions[next].first == f) {
                pilot::FeedEnd(plan->actions[next].second);
                ++next;
            }
            Step();
            combo->CheckNearMisses();
            if (handler->GetIsCriticalCondition() || handler->HasIFrame() || handler->HasCollided()) {
                flight.hit = true;
                break;
            }
        }
        flight.taken = take >= 0 && (!wanted || !wanted->IsCollectable());
        flight.nearMisses = combo->GetNearMissCount();
        return flight;
    }
};

TEST_F(PilotTest, EveryPatternHasAWayThroughInBothMirroringsFromEveryLane) {
    std::string error;
    auto set = scene::LoadPatternSet(&error);
    ASSERT_TRUE(set) << error;
    int counts[3] = {0, 0, 0};
    for (const auto& p : set->obstaclePatterns) counts[static_cast<int>(p.difficulty)]++;
    EXPECT_GE(counts[0], 12);
    EXPECT_GE(counts[1], 10);
    EXPECT_GE(counts[2], 8);

    // 25 is the cap plus a speed boost; the start speed and a mid-run speed are flown as well.
    int nearMisses = 0;
    for (float speed : {25.0f, 10.0f, 17.5f})
        for (const auto& pattern : set->obstaclePatterns)
            for (bool mirror : {false, true})
                for (pilot::Act lead : {pilot::Act::Left, pilot::Act::None, pilot::Act::Right}) {
                    SCOPED_TRACE(testing::Message() << pattern.name << (mirror ? " mirrored" : "") << ", lead-in "
                                                    << pilot::ActName(lead) << ", speed " << speed);
                    Flight f = Fly(pattern, mirror, lead, speed);
                    EXPECT_TRUE(f.planned) << "no way through found";
                    EXPECT_FALSE(f.hit) << "the real ship was hit flying: " << f.plan;
                    nearMisses += f.nearMisses;
                }
    // The rocks are placed to be passed close: the pilot, which only avoids contact, passes some.
    EXPECT_GT(nearMisses, 0);
}

TEST_F(PilotTest, RockPatternsGiveNearMissesToAShipThatKeepsItsLine) {
    std::string error;
    auto set = scene::LoadPatternSet(&error);
    ASSERT_TRUE(set) << error;
    auto find = [&](const std::string& name) -> const ObstaclePattern& {
        for (const auto& p : set->obstaclePatterns)
            if (p.name == name) return p;
        ADD_FAILURE() << "no pattern " << name;
        return set->obstaclePatterns.front();
    };
    struct Case {
        const char* pattern;
        int atLeast;  // near misses of a ship that flies the line the rocks are laid along
    };
    // Down the alley and through the arches the way through is to stay in the middle lane (the
    // walls beside the arches leave no other); in the corridor a slow ship may also hop the hurdle
    // clean over the rock behind it; in the field the pilot weaves past the hanging rocks.
    const Case cases[] = {{"Asteroid Alley", 6}, {"Rock Arch", 4}, {"Meteor Corridor", 4}, {"Asteroid Field", 3}};
    for (const Case& c : cases)
        for (bool mirror : {false, true})
            for (float speed : {10.0f, 25.0f}) {
                SCOPED_TRACE(testing::Message() << c.pattern << (mirror ? " mirrored" : "") << ", speed " << speed);
                Flight f = Fly(find(c.pattern), mirror, pilot::Act::None, speed);
                ASSERT_TRUE(f.planned);
                EXPECT_FALSE(f.hit) << f.plan;
                EXPECT_GE(f.nearMisses, c.atLeast) << "plan: " << f.plan;
            }
}

TEST_F(PilotTest, AClosedWallHasNoWayThroughAndAnOpenOneNeedsTheRightMove) {
    using E = ObstaclePattern::ObstacleRelationalData;
    auto make = [](std::vector<E> entries) {
        ObstaclePattern p;
        p.obstacleRelationalData = std::move(entries);
        return p;
    };
    // Tall blocks in every lane: no decision gets past.
    Flight closed = Fly(make({{ObjectType::LargeObstacle, 0, 2}, {ObjectType::LargeObstacle, 1, 2},
                              {ObjectType::LargeObstacle, 2, 2}}),
                        false, pilot::Act::None, 25.0f, 20000);
    EXPECT_FALSE(closed.planned);
    // A hurdle wall: the way through is a slide or a jump.
    auto hurdles = make({{ObjectType::Tunnel, 0, 2}, {ObjectType::Tunnel, 1, 2}, {ObjectType::Tunnel, 2, 2}});
    Flight open = Fly(hurdles, false, pilot::Act::None, 25.0f);
    ASSERT_TRUE(open.planned);
    EXPECT_FALSE(open.hit);
    EXPECT_TRUE(open.plan.find("slide") != std::string::npos || open.plan.find("jump") != std::string::npos)
        << open.plan;
}

TEST_F(PilotTest, EveryPickupInAPatternCanBeTakenWithoutAHit) {
    std::string error;
    auto set = scene::LoadPatternSet(&error);
    ASSERT_TRUE(set) << error;
    int withPickups = 0;
    for (float speed : {25.0f, 10.0f, 17.5f})
        for (const auto& pattern : set->obstaclePatterns) {
            int n = PickupCount(pattern);
            withPickups += speed == 25.0f && n > 0;
            for (int take = 0; take < n; ++take)
                for (bool mirror : {false, true})
                    for (pilot::Act lead : {pilot::Act::Left, pilot::Act::None, pilot::Act::Right}) {
                        SCOPED_TRACE(testing::Message()
                                     << pattern.name << " pickup " << take << (mirror ? " mirrored" : "")
                                     << ", lead-in " << pilot::ActName(lead) << ", speed " << speed);
                        Flight f = Fly(pattern, mirror, lead, speed, 400000, take);
                        EXPECT_TRUE(f.planned) << "no way through that takes the pickup";
                        EXPECT_FALSE(f.hit) << "the real ship was hit flying: " << f.plan;
                        EXPECT_TRUE(f.taken) << "the real ship missed the pickup flying: " << f.plan;
                    }
        }
    // Pickups are rare but present in every class.
    EXPECT_GE(withPickups, 9);
    for (PatternDifficulty d : {PatternDifficulty::Easy, PatternDifficulty::Medium, PatternDifficulty::Hard}) {
        int total = 0, holding = 0;
        for (const auto& p : set->obstaclePatterns)
            if (p.difficulty == d) ++total, holding += PickupCount(p) > 0;
        SCOPED_TRACE(PatternDifficultyName(d));
        EXPECT_GT(holding, 0);
        EXPECT_LE(holding * 2, total);
    }
}

TEST_F(PilotTest, APickupBehindAWallCannotBeTakenAndOneInTheOpenMust) {
    using E = ObstaclePattern::ObstacleRelationalData;
    auto make = [](std::vector<E> entries) {
        ObstaclePattern p;
        p.obstacleRelationalData = std::move(entries);
        return p;
    };
    // Boxed in by tall blocks on every side it can be reached from: no way takes it.
    Flight boxed = Fly(make({{ObjectType::LargeObstacle, 0, 3},
                             {ObjectType::LargeObstacle, 1, 2},
                             {ObjectType::LargeObstacle, 2, 3},
                             {ObjectType::Powerup, 1, 3}}),
                       false, pilot::Act::None, 25.0f, 20000, 0);
    EXPECT_FALSE(boxed.planned);
    // In the open beside a block: the ship changes lane for it and really collects it.
    Flight open = Fly(make({{ObjectType::Obstacle, 1, 4}, {ObjectType::Powerup, 2, 3}}), false, pilot::Act::None, 25.0f,
                      400000, 0);
    ASSERT_TRUE(open.planned);
    EXPECT_FALSE(open.hit);
    EXPECT_TRUE(open.taken) << open.plan;
    EXPECT_NE(open.plan.find("right"), std::string::npos) << open.plan;
}
