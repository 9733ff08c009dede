#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"

namespace vqtest {

// Every test starts from an empty engine and steps it at 120 frames per second.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { vq::Engine::Get().Reset(); }
    void TearDown() override { vq::Engine::Get().Reset(); }
    std::vector<std::string> j;  // journal of Recorder callbacks; outlives the objects until TearDown
    static void Step(int frames = 1, double dt = 1.0 / 120.0) {
        for (int i = 0; i < frames; ++i) vq::Engine::Get().Frame(dt);
    }
};

// Records its callbacks into a shared journal as "name:Callback".
class Recorder : public vq::Behaviour {
public:
    Recorder(std::vector<std::string>* j, std::string tag) : journal(j), id(std::move(tag)) {}
    std::vector<std::string>* journal;
    std::string id;
    void Log(const char* what) { journal->push_back(id + ":" + what); }

protected:
    void Awake() override { Log("Awake"); }
    void OnEnable() override { Log("OnEnable"); }
    void Start() override { Log("Start"); }
    void Update() override { Log("Update"); }
    void FixedUpdate() override { Log("FixedUpdate"); }
    void LateUpdate() override { Log("LateUpdate"); }
    void OnDisable() override { Log("OnDisable"); }
    void OnDestroy() override { Log("OnDestroy"); }
};

}  // namespace vqtest
