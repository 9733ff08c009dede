/*
 * Checks that a scene reload replaces the scene's objects, spares those marked DontDestroyOnLoad
 * and raises each event once. The registered builder creates a Manager and a Reloader; the
 * Reloader asks for the reload from inside its own Update, and the events record whether a Manager
 * existed when they were raised.
 */
#include "Fixture.h"
#include "platform/core/Scene.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;

namespace {
class Manager : public Behaviour {
public:
    static inline Ref<Manager> Instance;
    int value = 0;

protected:
    void Awake() override {
        // A second live Manager removes its own object and leaves Instance alone. After a reload
        // the old one is already gone, so the Ref tests false and the new Manager takes its place.
        if (Instance && Instance.Get() != this) {
            Destroy(gameObject());
            return;
        }
        Instance = this;
    }
};

class Survivor : public Behaviour {
public:
    int counter = 0;
};

class Reloader : public Behaviour {
public:
    bool reloadNow = false;

protected:
    void Update() override {
        if (reloadNow) SceneManager::ReloadActiveScene();
    }
};
}  // namespace

TEST_F(EngineTest, ReloadRebuildsSceneKeepsSurvivorsAndRaisesEventsOnce) {
    int builds = 0;
    SceneManager::Register(0, "Main", [&] {
        ++builds;
        SceneObject::Create("GameManager")->AddComponent<Manager>();
        SceneObject::Create("Reloader")->AddComponent<Reloader>();
    });
    ASSERT_TRUE(SceneManager::LoadSceneNow(0));
    auto* keep = SceneObject::Create("Keeper");
    auto* surv = keep->AddComponent<Survivor>();
    DontDestroyOnLoad(keep);
    surv->counter = 7;
    Manager::Instance->value = 5;

    std::vector<std::string> events;
    // Subscribing after the first load keeps that load out of events, so the two entries expected
    // below belong to the reload alone.
    int lid = SceneManager::SubscribeLoaded([&](const Scene& s) {
        events.push_back("loaded " + s.name + (Manager::Instance ? " with manager" : " without manager"));
    });
    int uid = SceneManager::SubscribeUnloaded([&](const Scene& s) {
        events.push_back("unloaded " + s.name + (Manager::Instance ? " with manager" : " without manager"));
    });
    Step();
    SceneObject::Find("Reloader")->GetComponent<Reloader>()->reloadNow = true;
    bool absentDuringFrame = false;
    // The rebuilt Reloader starts with reloadNow false, so the reload does not repeat itself on
    // later frames.
    Step();
    absentDuringFrame = !Manager::Instance || Manager::Instance->value == 0;
    EXPECT_TRUE(absentDuringFrame);
    EXPECT_EQ(builds, 2);
    EXPECT_EQ(events, (std::vector<std::string>{"unloaded Main without manager", "loaded Main with manager"}));
    ASSERT_TRUE(Manager::Instance);
    EXPECT_EQ(Manager::Instance->value, 0) << "the manager is a new one";
    Ref<Survivor> sref(surv);
    ASSERT_TRUE(sref);
    EXPECT_EQ(sref->counter, 7);
    SceneManager::Unsubscribe(lid);
    SceneManager::Unsubscribe(uid);
    SceneManager::ReloadActiveScene();
    Step();
    EXPECT_EQ(events.size(), 2u);
    // The builder captures the local builds by reference, so it must not stay registered once this
    // test returns.
    SceneManager::ClearRegistry();
}

TEST_F(EngineTest, UnknownSceneIsAnError) {
    EXPECT_FALSE(SceneManager::LoadSceneNow(42));
}
