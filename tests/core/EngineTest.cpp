/*
 * Drives the engine by hand through the fixture's Step and checks what objects, behaviours and
 * modules hear, and in which order. A typical test builds a small tree, steps, acts on it between
 * frames or from inside one through a Hook, and compares the strings its Recorders left, each of
 * the form "id:Callback". Where the action happens matters: Destroy works at once between frames
 * but waits for the frame's end when called during an Update. The expected numbers rest on a
 * default step of 1/120 s and fixed steps of 0.02 s, so changing either, or adding a Step, can
 * shift them.
 */
#include <functional>

#include "Fixture.h"
#include "platform/core/Log.h"
#include "platform/core/SceneObject.h"

using namespace vq;
using vqtest::EngineTest;
using vqtest::Recorder;

namespace {
// Keeps the entries of one recorder, in their order, and strips the prefix: with id "v",
// "v:OnDisable" gives "OnDisable" and "a:Start" is dropped. The colon is part of the match, so id
// "a" does not also pick up entries of an id such as "ab".
std::vector<std::string> Only(const std::vector<std::string>& j, const std::string& id) {
    std::vector<std::string> out;
    for (auto& e : j)
        if (e.rfind(id + ":", 0) == 0) out.push_back(e.substr(id.size() + 1));
    return out;
}

// Runs a function in its Update once.
class Hook : public Behaviour {
public:
    std::function<void(Hook&)> onUpdate;
    int updates = 0;

protected:
    void Update() override {
        ++updates;
        if (onUpdate) {
            // The function is moved to a local before the call, so it stays alive while it runs
            // even if it sets onUpdate again. A moved-from std::function has an unspecified value,
            // hence the explicit nullptr, without which it might run again next frame.
            auto f = std::move(onUpdate);
            onUpdate = nullptr;
            f(*this);
        }
    }
};

class Thrower : public Behaviour {
public:
    int updates = 0;

protected:
    void Update() override {
        // Counted before the throw, so the number shows how often the engine called Update
        // although no call returns normally.
        ++updates;
        throw std::runtime_error("boom");
    }
};
}  // namespace

TEST_F(EngineTest, LifecycleRunsInOrderAndStartPrecedesFirstUpdate) {

    auto* o = SceneObject::Create("A");
    o->AddComponent<Recorder>(&j, "a");
    // Awake and OnEnable have run by the time AddComponent returns on an active object; Start
    // waits for the next frame.
    EXPECT_EQ(j, (std::vector<std::string>{"a:Awake", "a:OnEnable"}));
    Step(1, 0.025);  // one fixed step fits
    EXPECT_EQ(j, (std::vector<std::string>{"a:Awake", "a:OnEnable", "a:Start", "a:FixedUpdate", "a:Update",
                                           "a:LateUpdate"}));
}

TEST_F(EngineTest, DestroyOutsideFrameTakesEffectAtOnceInsideFrameAtItsEnd) {

    auto* o = SceneObject::Create("A");
    o->AddComponent<Recorder>(&j, "a");
    Ref<SceneObject> ref(o);
    Step();
    Destroy(o);  // between frames: nothing left to wait for
    EXPECT_FALSE(ref);
    EXPECT_EQ(j.back(), "a:OnDestroy");
}

TEST_F(EngineTest, ObjectDestroyedDuringUpdateAnswersUntilEndOfFrame) {

    auto* victim = SceneObject::Create("Victim");
    victim->AddComponent<Recorder>(&j, "v");
    Ref<SceneObject> ref(victim);
    auto* killer = SceneObject::Create("Killer")->AddComponent<Hook>();
    bool answeredAfterDestroy = false;
    // The lambda runs inside the killer's Update, where the victim is only marked: the Ref still
    // answers and the name is readable, with IsDestroyPending telling the difference.
    killer->onUpdate = [&](Hook&) {
        Destroy(victim);
        answeredAfterDestroy = ref && ref->name == "Victim" && ref->IsDestroyPending();
    };
    Step();  // starts both
    EXPECT_TRUE(answeredAfterDestroy);
    EXPECT_FALSE(ref);
    auto v = Only(j, "v");
    ASSERT_GE(v.size(), 2u);
    EXPECT_EQ(v[v.size() - 2], "OnDisable");
    EXPECT_EQ(v.back(), "OnDestroy");
    // The victim got no LateUpdate after being destroyed in the same frame.
    EXPECT_EQ(std::count(v.begin(), v.end(), "LateUpdate"), 0);
    // Only the killer's object is left.
    EXPECT_EQ(Engine::Get().liveObjectCount(), 1u);
}

TEST_F(EngineTest, BehaviourAddedDuringUpdateStartsNextFrame) {

    auto* h = SceneObject::Create("H")->AddComponent<Hook>();
    // The recorder joins in mid-frame, so the first Step gives it Awake and OnEnable only. The
    // second gives Start and then Update at indices 2 and 3; two steps make 1/60 s, less than 0.02
    // s, so no FixedUpdate comes between them.
    h->onUpdate = [&](Hook& self) { self.gameObject()->AddComponent<Recorder>(&j, "n"); };
    Step();
    EXPECT_EQ(Only(j, "n"), (std::vector<std::string>{"Awake", "OnEnable"}));
    Step();
    auto n = Only(j, "n");
    ASSERT_GE(n.size(), 4u);
    EXPECT_EQ(n[2], "Start");
    EXPECT_EQ(n[3], "Update");
}

TEST_F(EngineTest, EnabledSwitchAndActivityDriveEnableDisable) {

    auto* parent = SceneObject::Create("P");
    auto* child = SceneObject::Create("C", parent);
    auto* r = child->AddComponent<Recorder>(&j, "c");
    Step();
    j.clear();
    r->SetEnabled(false);
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"c:OnDisable"}));
    j.clear();
    r->SetEnabled(true);
    // Switching the parent off disables the child's behaviour at once through the hierarchy, while
    // the child's own activeSelf flag stays true. That flag is what lets the parent's later
    // SetActive(true) bring the child back.
    parent->SetActive(false);
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_TRUE(child->activeSelf());
    Step();
    EXPECT_EQ(j, (std::vector<std::string>{"c:OnEnable", "c:OnDisable"}));
    j.clear();
    parent->SetActive(true);
    Step();
    // No second Start: it belongs to the first enabling only. There is no FixedUpdate either,
    // because the one fixed step due in these four Steps falls in the third (3/120 s = 0.025 s),
    // while the parent is inactive.
    EXPECT_EQ(j, (std::vector<std::string>{"c:OnEnable", "c:Update", "c:LateUpdate"}));
}

TEST_F(EngineTest, InactiveObjectAwakesOnFirstActivation) {

    auto* o = SceneObject::Create("O");
    o->SetActive(false);
    // On an inactive object AddComponent holds Awake back as well, so nothing is recorded until
    // SetActive(true), which then runs Awake and OnEnable without needing a Step.
    o->AddComponent<Recorder>(&j, "o");
    Step();
    EXPECT_TRUE(j.empty());
    o->SetActive(true);
    EXPECT_EQ(j, (std::vector<std::string>{"o:Awake", "o:OnEnable"}));
}

TEST_F(EngineTest, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    LogCapture cap;
    auto* o = SceneObject::Create("Bad");
    auto* t = o->AddComponent<Thrower>();
    auto* h = SceneObject::Create("Good")->AddComponent<Hook>();
    Step(2);
    // The thrower stays enabled after its exception and is called again in the second frame. The
    // log line names the callback, the object, the class and the exception's text.
    EXPECT_EQ(t->updates, 2);
    EXPECT_EQ(h->updates, 2);
    EXPECT_TRUE(cap.ContainsSubstring("Exception in Update of Bad (Thrower): boom"));
}

TEST_F(EngineTest, TimedDestroyUsesScaledTime) {
    auto* o = SceneObject::Create("T");
    Ref<SceneObject> ref(o);
    Destroy(o, 0.5f);
    // 59 steps make 59/120 s, about 0.492 s, just short of the 0.5 s delay. The 240 steps at scale
    // 0 add nothing, and two more at scale 1 reach 61/120 s, about 0.508 s, which is past it.
    Step(59);
    EXPECT_TRUE(ref);
    Time::timeScale = 0;
    Step(240);
    EXPECT_TRUE(ref) << "time scale 0 must hold a timed destroy";
    Time::timeScale = 1;
    Step(2);
    EXPECT_FALSE(ref);
}

TEST_F(EngineTest, DestroyingParentDestroysChildrenAndRefsGoEmpty) {
    auto* p = SceneObject::Create("P");
    auto* c = SceneObject::Create("C", p);
    auto* b = c->AddComponent<Hook>();
    Ref<SceneObject> cr(c);
    Ref<Hook> br(b);
    Step();
    Destroy(p);
    Step();
    EXPECT_FALSE(cr);
    EXPECT_FALSE(br);
    // Both the parent and its child are gone, though only the parent was passed to Destroy.
    EXPECT_EQ(Engine::Get().liveObjectCount(), 0u);
}

TEST_F(EngineTest, FixedStepsFollowScaledTime) {
    struct Counter : Behaviour {
        int fixed = 0;
        void FixedUpdate() override { ++fixed; }
    };
    auto* c = SceneObject::Create("C")->AddComponent<Counter>();
    Step(120);  // one second
    // 120 steps of 1/120 s make 1 s, which holds 50 fixed steps of 0.02 s.
    EXPECT_EQ(c->fixed, 50);
    Time::timeScale = 0;
    Step(120);
    EXPECT_EQ(c->fixed, 50);
    Time::timeScale = 0.5f;
    Step(120);
    // At half scale the same 120 steps give 0.5 s of game time, so 25 more: 50 + 25 = 75.
    EXPECT_EQ(c->fixed, 75);
}

TEST_F(EngineTest, DeltaTimeIsCappedAndScaled) {
    Time::timeScale = 2;
    Step(1, 1.0);
    // The 1 s frame is cut to 1/3 s first and scaled afterwards: 1/3 * 2 = 2/3. The real-time
    // clock takes the full second, uncut and unscaled.
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Time::deltaTime, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup, 1.0f);
}

TEST_F(EngineTest, FindByNameTagAndType) {
    auto* a = SceneObject::Create("Ship");
    a->tag = "Player";
    auto* hidden = SceneObject::Create("Hidden");
    hidden->AddComponent<Hook>();
    hidden->SetActive(false);
    EXPECT_EQ(SceneObject::Find("Ship"), a);
    EXPECT_EQ(SceneObject::FindWithTag("Player"), a);
    EXPECT_EQ(SceneObject::Find("Hidden"), nullptr);
    EXPECT_EQ(FindObjectOfType<Hook>(), nullptr);
    // Passing true includes inactive objects in the search; the default leaves them out, as Find
    // does.
    EXPECT_NE(FindObjectOfType<Hook>(true), nullptr);
}

TEST_F(EngineTest, TemplateAwakesAfterWholeTreeIsBuilt) {

    struct Seeker : Behaviour {
        bool sawChild = false;
        void Awake() override { sawChild = transform().Find("Child") != nullptr; }
    };
    ObjectTemplate t{"Thing", [&]() {
                         auto* root = SceneObject::Create("Thing");
                         // Seeker is added before the child exists, so it can see the child only
                         // if Instantiate holds every Awake until the builder has returned the
                         // whole tree.
                         root->AddComponent<Seeker>();
                         SceneObject::Create("Child", root)->AddComponent<Recorder>(&j, "c");
                         return root;
                     }};
    auto* o = Instantiate(t, Vector3(1, 2, 3), Quaternion(1, 0, 0, 0));
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->GetComponent<Seeker>()->sawChild);
    EXPECT_EQ(o->transform().position(), Vector3(1, 2, 3));
    EXPECT_EQ(j, (std::vector<std::string>{"c:Awake", "c:OnEnable"}));
}

TEST_F(EngineTest, PauseAndFocusReachOnlyActiveEnabledBehaviours) {
    struct Listener : Behaviour {
        std::vector<std::string> got;
        void OnApplicationPause(bool p) override { got.push_back(p ? "pause" : "resume"); }
        void OnApplicationFocus(bool f) override { got.push_back(f ? "focus" : "blur"); }
    };
    auto* on = SceneObject::Create("On")->AddComponent<Listener>();
    auto* off = SceneObject::Create("Off")->AddComponent<Listener>();
    off->SetEnabled(false);
    // These calls reach the listeners directly, with no Step in between.
    Engine::Get().SendApplicationPause(true);
    Engine::Get().SendApplicationFocus(false);
    Engine::Get().SendApplicationPause(false);
    EXPECT_EQ(on->got, (std::vector<std::string>{"pause", "blur", "resume"}));
    EXPECT_TRUE(off->got.empty());
}

// Objects and behaviours made around a destruction that is already under way.
TEST_F(EngineTest, ChildMadeAndDestroyedUnderADyingParentIsFreedOnce) {
    auto* p = SceneObject::Create("P");
    auto* h = SceneObject::Create("H")->AddComponent<Hook>();
    Ref<SceneObject> child;
    // The child is created under a parent already marked for destruction and then marked itself,
    // so the frame's end can reach it both through the parent and through its own request. The
    // live count of 1, for H, shows it was removed once.
    h->onUpdate = [&](Hook&) {
        Destroy(p);
        SceneObject* c = SceneObject::Create("C", p);
        child = c;
        c->AddComponent<Hook>();
        Destroy(c);
    };
    Step(2);
    EXPECT_FALSE(child);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 1u);
}

TEST_F(EngineTest, BehaviourAddedDuringAParentsOnDestroyLeavesNoDanglingSlot) {
    struct AddsToChild : Behaviour {
        SceneObject* child = nullptr;
        // Runs while the parent's tree is being torn down, so the new Hook lands on a child that
        // is itself about to go.
        void OnDestroy() override { child->AddComponent<Hook>(); }
    };
    auto* p = SceneObject::Create("P");
    auto* c = SceneObject::Create("C", p);
    p->AddComponent<AddsToChild>()->child = c;
    auto* other = SceneObject::Create("Other")->AddComponent<Hook>();
    Step();
    Destroy(p);
    Step(3);  // would touch the freed behaviour if its slot were left behind
    // One update from the Step before the destruction and three after it.
    EXPECT_EQ(other->updates, 4);
    EXPECT_EQ(Engine::Get().liveObjectCount(), 1u);
}

TEST_F(EngineTest, UpdateThatAddsManyBehavioursIsSafe) {
    // Enough to make the behaviour list reallocate while it is being walked.
    auto* h = SceneObject::Create("H")->AddComponent<Hook>();
    for (int i = 0; i < 100; ++i) SceneObject::Create("Filler")->AddComponent<Hook>();
    h->onUpdate = [](Hook&) {
        for (int i = 0; i < 5000; ++i) SceneObject::Create("Spawned")->AddComponent<Hook>();
    };
    Step(2);
    // 1 hook, 100 fillers and 5000 spawned: 5101.
    EXPECT_EQ(Engine::Get().behaviours().size(), 5101u);
}

TEST_F(EngineTest, TemplateInstantiatedFromAwakeDoesNotWakeTheOuterTreeEarly) {
    std::vector<std::string> order;
    struct Spawner : Behaviour {
        // A pointer is needed because a local struct cannot use the enclosing function's local
        // variables.
        std::vector<std::string>* order = nullptr;
        ObjectTemplate inner;
        void Awake() override {
            order->push_back("outer root awake");
            Instantiate(inner);
            order->push_back("outer root awake done");
        }
    };
    struct Marker : Behaviour {
        std::vector<std::string>* order = nullptr;
        std::string label;
        void Awake() override { order->push_back(label); }
    };
    ObjectTemplate inner{"Inner", [&] {
                             auto* o = SceneObject::Create("Inner");
                             auto* m = o->AddComponent<Marker>();
                             m->order = &order;
                             m->label = "inner awake";
                             return o;
                         }};
    ObjectTemplate outer{"Outer", [&] {
                             auto* o = SceneObject::Create("Outer");
                             auto* s = o->AddComponent<Spawner>();
                             // The fields are filled in after AddComponent, which works only
                             // because Awake is held until the builder returns. Run earlier, Awake
                             // would write through a null order.
                             s->order = &order;
                             s->inner = inner;
                             auto* m = SceneObject::Create("Child", o)->AddComponent<Marker>();
                             m->order = &order;
                             m->label = "outer child awake";
                             return o;
                         }};
    Instantiate(outer);
    // The inner tree wakes completely inside the outer root's Awake, while the outer child still
    // waits its turn.
    EXPECT_EQ(order, (std::vector<std::string>{"outer root awake", "inner awake", "outer root awake done",
                                               "outer child awake"}));
}

namespace {
struct CountingModule : EngineModule {
    std::vector<std::string>* log = nullptr;
    // Has no null check, so log must be set before any object is activated.
    void OnObjectActivated(SceneObject& obj) override { log->push_back(obj.name); }
};
// A second module type, to show that a lookup for one type does not answer for another.
struct OtherModule : EngineModule {};
// Records whether its object was already announced as active when it hears OnEnable.
class EnableProbe : public Behaviour {
public:
    std::vector<std::string>* log = nullptr;

protected:
    void OnEnable() override {
        // OnEnable already runs inside AddComponent, before the caller can set log, hence the
        // check.
        if (log) log->push_back("enable " + name());
    }
};
}  // namespace

// Module lookups are remembered per type until the module list changes.
TEST_F(EngineTest, ModuleLookupsFollowAddsRemovalsAndResets) {
    Engine& e = Engine::Get();
    EXPECT_EQ(e.GetModule<CountingModule>(), nullptr);
    auto* first = e.AddModule<CountingModule>();
    EXPECT_EQ(e.GetModule<CountingModule>(), first);
    // Asked twice so that the second answer can come from the remembered lookup; likewise, the
    // null found before AddModule must not survive it.
    EXPECT_EQ(e.GetModule<CountingModule>(), first);
    EXPECT_EQ(e.GetModule<OtherModule>(), nullptr);
    auto* other = e.AddModule<OtherModule>();
    EXPECT_EQ(e.GetModule<OtherModule>(), other);
    e.RemoveModule(first);
    EXPECT_EQ(e.GetModule<CountingModule>(), nullptr);
    EXPECT_EQ(e.GetModule<OtherModule>(), other);
    auto* second = e.AddModule<CountingModule>();
    EXPECT_EQ(e.GetModule<CountingModule>(), second);
    e.Reset();
    EXPECT_EQ(e.GetModule<CountingModule>(), nullptr);
    EXPECT_EQ(e.GetModule<OtherModule>(), nullptr);
}

// Modules hear of an object becoming active before any behaviour of the activated tree does.
TEST_F(EngineTest, ModulesHearOfActivationBeforeTheBehaviours) {
    std::vector<std::string> log;
    Engine::Get().AddModule<CountingModule>()->log = &log;
    auto* panel = SceneObject::Create("panel");
    auto* button = SceneObject::Create("button", panel);
    panel->AddComponent<EnableProbe>()->log = &log;
    button->AddComponent<EnableProbe>()->log = &log;
    panel->SetActive(false);
    log.clear();
    panel->SetActive(true);
    // The walk goes object by object, parent first: each object is announced just before its own
    // behaviours, so the panel's OnEnable comes before the button is announced.
    EXPECT_EQ(log, (std::vector<std::string>{"panel", "enable panel", "button", "enable button"}));
    log.clear();
    button->SetActive(false);
    panel->SetActive(false);
    panel->SetActive(true);  // the button stays inactive: nothing is said about it
    EXPECT_EQ(log, (std::vector<std::string>{"panel", "enable panel"}));
}
