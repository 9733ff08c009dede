#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/physics/Physics.h"

namespace vqtest {

// A clean engine with physics installed; Step() runs whole frames of exactly one fixed step each.
class PhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vq::Engine::Get().Reset();
        vq::Physics::gravity = vq::Vector3(0, -9.81f, 0);
        module = vq::InstallPhysics();
    }
    void TearDown() override { vq::Engine::Get().Reset(); }
    static void Step(int steps = 1) {
        for (int i = 0; i < steps; ++i) vq::Engine::Get().Frame(vq::Time::fixedDeltaTime);
    }
    static vq::SceneObject* Make(const std::string& name, vq::Vector3 pos = vq::Vector3(0)) {
        auto* o = vq::SceneObject::Create(name);
        o->transform().SetPosition(pos);
        return o;
    }
    vq::PhysicsModule* module = nullptr;
};

// Writes "<me> <- <other object>" for every trigger enter it receives; an optional action runs after.
class Contacts : public vq::Behaviour {
public:
    explicit Contacts(std::vector<std::string>* j, std::string me = "") : journal(j), id(std::move(me)) {}
    std::vector<std::string>* journal;
    std::string id;
    std::function<void(vq::Collider&)> action;
    int count = 0;
    void OnTriggerEnter(vq::Collider& other) override {
        ++count;
        journal->push_back((id.empty() ? gameObject()->name : id) + " <- " + other.gameObject()->name);
        if (action) action(other);
    }
};

}  // namespace vqtest
