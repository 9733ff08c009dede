#include "game/run/DestroyWhenPassed.h"

#include <algorithm>

std::vector<DestroyWhenPassed*>& DestroyWhenPassed::All() {
    // Never destroyed: behaviours freed at the process's end still reach it. Main thread only, as
    // every behaviour.
    static auto* all = new std::vector<DestroyWhenPassed*>();
    return *all;
}

DestroyWhenPassed::DestroyWhenPassed() {
    auto& all = All();
    // Where nothing sweeps (no ship: tests, tools) the nulls of freed ones are packed here once they
    // are half the list, so it stays within twice the live count.
    if (freed_ > 128 && freed_ * 2 > all.size()) Pack();
    listIndex_ = all.size();
    all.push_back(this);
}

DestroyWhenPassed::~DestroyWhenPassed() {
    All()[listIndex_] = nullptr;
    ++freed_;
}

std::size_t DestroyWhenPassed::Listed() { return All().size(); }

void DestroyWhenPassed::Pack() {
    auto& all = All();
    std::size_t kept = 0;
    for (DestroyWhenPassed* d : all)
        if (d) d->listIndex_ = kept, all[kept++] = d;
    all.resize(kept);
    freed_ = 0;
}

void DestroyWhenPassed::SweepPassed(float shipZ) {
    if (freed_ > 0) Pack();
    // In creation order, as the update pass called them one by one. A Destroy here frees nothing
    // before the frame ends, so the list does not change under the loop.
    for (DestroyWhenPassed* d : All()) {
        if (!d->IsRunning()) continue;
        if (shipZ - (d->transform().position().z + d->length) > d->distance) vq::Destroy(d->gameObject());
    }
}

void PassedObjectSweeper::Attach(vq::Behaviour& controller) {
    auto* sweeper = controller.GetComponent<PassedObjectSweeper>();
    if (!sweeper) sweeper = controller.AddComponent<PassedObjectSweeper>();
    sweeper->controller_ = &controller;
    active_ = sweeper;
}

void PassedObjectSweeper::Update() {
    if (active_ != this) return;
    if (vq::Behaviour* ship = controller_.Get()) DestroyWhenPassed::SweepPassed(ship->transform().position().z);
}
