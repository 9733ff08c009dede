#pragma once
// Scene data on everything laid along the track (spawned objects, track segments, decor): once the
// ship is more than `distance` units past the object's far end it destroys the object, so that a
// long run keeps a bounded scene.
//
// There are dozens of them at a time and each test is a compare, so they are not called one by one
// each frame: every one is kept in a list in creation order, and the ship's PassedObjectSweeper
// (which its PlayerController attaches when it wakes, so it updates after the controller and sees
// the ship where this frame's move left it) tests them all in one loop. One is tested only in a frame
// in which the engine would call its update: started, enabled on an active object, not on its way out.
#include <vector>

#include "platform/core/Engine.h"

class DestroyWhenPassed : public vq::Behaviour {
public:
    float distance = 50.0f;
    // How far the object reaches ahead of its own position along z (a track segment's length).
    float length = 0.0f;

    DestroyWhenPassed();
    ~DestroyWhenPassed() override;
    // Destroys the object of every running one whose far end the ship (at `shipZ`) is more than its
    // distance past.
    static void SweepPassed(float shipZ);
    // How many the list holds, freed ones not yet dropped included (they go at the next sweep).
    static std::size_t Listed();

private:
    // Every one that exists, in creation order; a freed one leaves a null until the list is packed.
    static std::vector<DestroyWhenPassed*>& All();
    static void Pack();
    static inline std::size_t freed_ = 0;  // nulls in the list
    std::size_t listIndex_ = 0;
};

// On the ship, beside its PlayerController: sweeps the track objects the ship has passed.
class PassedObjectSweeper : public vq::Behaviour {
public:
    // Called by the ship's controller when it wakes: adds the sweeper to its object (once) and makes
    // it the one that sweeps, with that controller's position, as the last controller to wake is
    // PlayerController::Instance. It sweeps until that controller is freed.
    static void Attach(vq::Behaviour& controller);

protected:
    void Update() override;

private:
    vq::Ref<vq::Behaviour> controller_;
    static inline vq::Ref<PassedObjectSweeper> active_;
};
