/*
 * Simulates particles on the CPU, with Update feeding Simulate the scaled or unscaled frame time.
 * Simulate first ages and moves the living particles, then walks the emission clock and spawns new
 * ones, so a particle is not moved in the step that creates it. Play sets up the delay and the
 * cycle state; Stop ends emission, yet Update goes on until the last particle is gone. Spawn draws
 * its random numbers from state held in the system itself, which makes the order of draws part of
 * the result.
 */
#include "platform/render/ParticleSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Time.h"
#include "platform/render/RenderWorld.h"

namespace vq {

ParticleSystem::ParticleSystem() { detail::RegisterParticles(this, true); }
ParticleSystem::~ParticleSystem() { detail::RegisterParticles(this, false); }

void ParticleSystem::Awake() {
    if (main.playOnAwake) Play();
}

void ParticleSystem::Update() {
    if (!playing_ && particles_.empty()) return;
    Simulate(main.useUnscaledTime ? Time::unscaledDeltaTime : Time::deltaTime);
}

std::uint32_t ParticleSystem::NextRandom() {
    // Seeding waits for the first draw, so randomSeed can be set after construction but has no
    // effect once a number was drawn.
    if (!seeded_) {
        // splitmix32 spreads small seeds over the whole state.
        std::uint32_t s = randomSeed != 0 ? randomSeed : static_cast<std::uint32_t>(instanceId() * 2654435761u + 1u);
        for (auto& w : rng_) {
            s += 0x9E3779B9u;
            std::uint32_t z = s;
            z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
            z = (z ^ (z >> 13)) * 0xC2B2AE35u;
            w = z ^ (z >> 16);
        }
        // An all-zero xorshift state would yield nothing but zeros.
        if ((rng_[0] | rng_[1] | rng_[2] | rng_[3]) == 0) rng_[0] = 1;
        seeded_ = true;
    }
    std::uint32_t t = rng_[3];
    std::uint32_t s = rng_[0];
    rng_[3] = rng_[2];
    rng_[2] = rng_[1];
    rng_[1] = s;
    t ^= t << 11;
    t ^= t >> 8;
    rng_[0] = t ^ s ^ (s >> 19);
    return rng_[0];
}

// Uses the top 24 bits, which a float holds exactly, so the result is at least 0 and always below
// 1.
float ParticleSystem::Random01() { return static_cast<float>(NextRandom() >> 8) * (1.0f / 16777216.0f); }

void ParticleSystem::ResetCycle() {
    burstFired_.assign(emission.bursts.size(), 0);
    time_ = 0.0f;
    emitAccumulator_ = 0.0f;
}

void ParticleSystem::Play() {
    paused_ = false;
    if (playing_) return;
    playing_ = true;
    emitting_ = true;
    delayLeft_ = std::max(0.0f, main.startDelay);
    ResetCycle();
}

void ParticleSystem::Stop(bool clear) {
    playing_ = false;
    emitting_ = false;
    // Cleared because Simulate returns early while paused, and the remaining particles still have
    // to age.
    paused_ = false;
    if (clear) particles_.clear();
}

void ParticleSystem::Clear() { particles_.clear(); }

void ParticleSystem::Emit(int count) { Spawn(count); }

void ParticleSystem::Spawn(int count) {
    // room is negative if maxParticles was lowered below the living count; nothing is spawned
    // then.
    int room = std::max(0, main.maxParticles) - static_cast<int>(particles_.size());
    count = std::min(count, room);
    if (count <= 0) return;
    const bool world = main.simulationSpace == ParticleSimulationSpace::World;
    const Vector3 origin = world && gameObject() ? transform().position() : Vector3(0);
    for (int i = 0; i < count; ++i) {
        // A uniform direction, then a radius with cube-root spread for a uniform ball.
        float z = Random01() * 2.0f - 1.0f;
        float a = Random01() * 6.28318530718f;
        float rxy = std::sqrt(std::max(0.0f, 1.0f - z * z));
        Vector3 dir{rxy * std::cos(a), rxy * std::sin(a), z};
        float radius = shape.enabled && shape.shapeType == ParticleShapeType::Sphere ? shape.radius : 0.0f;
        // The radius draw happens even for a point, so each particle takes three numbers whatever
        // the shape.
        float r = radius * std::cbrt(Random01());
        Particle p;
        p.position = origin + dir * r;
        p.velocity = dir * main.startSpeed;
        p.startColor = p.color = main.startColor;
        p.startSize = p.size = main.startSize;
        // The minimum keeps the age fraction in Simulate from dividing by zero.
        p.startLifetime = p.remainingLifetime = std::max(1e-4f, main.startLifetime);
        particles_.push_back(p);
    }
}

void ParticleSystem::Simulate(float dt) {
    if (paused_ || dt <= 0.0f) return;
    // Age and move what is alive (removal keeps order, so the result never depends on memory).
    const Vector3 gravity = Vector3(0, -9.81f, 0) * main.gravityModifier;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i) {
        Particle p = particles_[i];
        p.remainingLifetime -= dt;
        if (p.remainingLifetime <= 0.0f) continue;
        p.velocity += gravity * dt;
        p.position += p.velocity * dt;
        if (overLifetime.enabled) {
            // t runs from 0 towards 1: with a lifetime of 5 and 2 left it is 0.6, and endSize 0
            // then gives 0.4 of the start size.
            float t = 1.0f - p.remainingLifetime / p.startLifetime;
            p.color = p.startColor * Color::Lerp(Color::White(), overLifetime.endColor, t);
            p.size = p.startSize * (1.0f + (overLifetime.endSize - 1.0f) * t);
        }
        particles_[keep++] = p;
    }
    particles_.resize(keep);

    if (!playing_ || !emitting_) {
        if (playing_ && !emitting_ && particles_.empty()) playing_ = false;
        return;
    }
    if (delayLeft_ > 0.0f) {
        // The delay can end inside a step: 0.1 left and a dt of 0.25 leave 0.15 for emission.
        float used = std::min(delayLeft_, dt);
        delayLeft_ -= used;
        dt -= used;
        if (dt <= 0.0f) return;
    }
    const float duration = std::max(1e-3f, main.duration);
    float remaining = dt;
    // Walk the step in pieces that never cross the end of a loop, so bursts near the end still fire.
    while (remaining > 0.0f) {
        // With duration 5, time_ 4.9 and 0.3 remaining, this takes 0.1, wraps if looping, then
        // takes 0.2.
        float step = std::min(remaining, duration - time_);
        float from = time_, to = time_ + step;
        if (burstFired_.size() != emission.bursts.size()) burstFired_.resize(emission.bursts.size(), 0);
        if (emission.enabled) {
            for (std::size_t b = 0; b < emission.bursts.size(); ++b) {
                const ParticleBurst& burst = emission.bursts[b];
                int cycles = std::max(1, burst.cycles);
                while (burstFired_[b] < cycles) {
                    float at = burst.time + static_cast<float>(burstFired_[b]) * std::max(0.0f, burst.repeatInterval);
                    // A burst at time 0 fires on the very first step.
                    bool due = at < to || (at <= 0.0f && from <= 0.0f) || (to >= duration && at <= duration);
                    // Cycle times never decrease, as the interval is clamped to 0 or more, so
                    // later cycles are not due either.
                    if (!due) break;
                    Spawn(burst.count);
                    ++burstFired_[b];
                }
            }
            // The fraction carries over: rate 10 with steps of 0.016 adds 0.16 each, so the
            // seventh step reaches 1.12, spawns one and keeps 0.12. Particles refused by the cap
            // are not made up later.
            emitAccumulator_ += emission.rateOverTime * step;
            int n = static_cast<int>(std::floor(emitAccumulator_));
            if (n > 0) {
                emitAccumulator_ -= static_cast<float>(n);
                Spawn(n);
            }
        }
        time_ = to;
        remaining -= step;
        if (time_ >= duration) {
            if (main.loop) {
                ResetCycle();
            } else {
                emitting_ = false;
                time_ = duration;
                if (particles_.empty()) playing_ = false;
                break;
            }
        }
    }
}

Vector3 ParticleSystem::WorldPosition(const Particle& p) const {
    if (main.simulationSpace == ParticleSimulationSpace::World || !gameObject()) return p.position;
    return transform().TransformPoint(p.position);
}

}  // namespace vq
