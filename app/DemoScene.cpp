/*
 * Sets up a demo scene where a timer keeps spawning moving cubes and the scene reloads itself
 * once. Build first creates the render demo's scenery, then the keeper and the spawner with its
 * cube template. The keeper outlives the reload, and its load count tells each new spawner whether
 * to schedule another.
 */
#include "app/DemoScene.h"

#include "platform/core/Engine.h"
#include "platform/core/Format.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Scene.h"
#include "platform/core/Time.h"
#include "app/RenderDemoScene.h"
#include "platform/render/MeshRenderer.h"

using namespace vq;

namespace velquor {
namespace {

class Drifter : public Behaviour {
public:
    Vector3 velocity{0, 0, 0};

protected:
    // The velocity is in units per second; multiplying by the frame time keeps the speed
    // independent of the frame rate.
    void Update() override { transform().Translate(velocity * Time::deltaTime, Space::World); }
};

// Lives across reloads and counts them.
class DemoKeeper : public Behaviour {
public:
    static inline Ref<DemoKeeper> Instance;
    int loads = 0;

protected:
    void Awake() override {
        // Build makes a new keeper on each load. The later one removes itself here, so the
        // surviving count carries on.
        if (Instance) {
            Destroy(gameObject());
            return;
        }
        Instance = this;
        DontDestroyOnLoad(gameObject());
    }
};

class DemoSpawner : public Behaviour {
public:
    ObjectTemplate drifter;
    int spawned = 0;

protected:
    void Start() override {
        // Stays 0 when there is no keeper. Otherwise the first load gives 1 and starts the reload
        // timer, while the load after it gives 2 and does not, which prevents an endless chain of
        // reloads.
        int load = 0;
        if (auto k = DemoKeeper::Instance) load = ++k->loads;
        Log::Info(Format("[Demo] scene loaded ({0})", load));
        StartRoutine(SpawnLoop());
        if (load == 1) StartRoutine(ReloadLater());
    }

    Routine SpawnLoop() {
        for (;;) {
            co_await WaitSeconds(0.5f);
            Vector3 at(static_cast<float>(Random::Range(-1, 2)) * 4.0f, 0.0f, Random::Range(20.0f, 40.0f));
            SceneObject* o = Instantiate(drifter, at, Quaternion(1, 0, 0, 0));
            if (!o) continue;
            o->name = Format("Drifter {0}", ++spawned);
            o->GetComponent<Drifter>()->velocity = Vector3(0, 0, -Random::Range(5.0f, 10.0f));
            // At 5 to 10 units per second, a two-second life lets a cube travel about 10 to 20
            // units. The removal is delayed, so the log line below can still read the object.
            Destroy(o, 2.0f);
            Log::Info(Format("[Demo] spawned {0} at ({1:F1}, {2:F1}, {3:F1})", o->name, at.x, at.y, at.z));
        }
    }

    Routine ReloadLater() {
        co_await WaitSeconds(3.0f);
        Log::Info(Format("[Demo] reloading after {0} spawns", spawned));
        SceneManager::ReloadActiveScene();
    }
};

void Build() {
    BuildRenderDemoScene();  // camera, sun, sky and a few lit primitives to look at
    auto* keeper = SceneObject::Create("DemoKeeper");
    keeper->AddComponent<DemoKeeper>();
    auto* spawner = SceneObject::Create("Spawner")->AddComponent<DemoSpawner>();
    // The template is filled in after the component is added; SpawnLoop first needs it half a
    // second after starting.
    spawner->drifter = ObjectTemplate{"Drifter", [] {
                                          auto* o = Primitives::Create(PrimitiveType::Cube);
                                          o->name = "Drifter";
                                          o->tag = "Obstacle";
                                          o->AddComponent<Drifter>();
                                          SceneObject::Create("Light", o)->transform().SetLocalPosition({0, 1, 0});
                                          return o;
                                      }};
}

}  // namespace

void RegisterDemoScene(int buildIndex) { SceneManager::Register(buildIndex, "Demo", Build); }

}  // namespace velquor
