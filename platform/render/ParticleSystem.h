#pragma once
// Particle effects simulated on the CPU, so that headless runs behave exactly like the desktop and a
// run stays a pure function of its seed. Each system has its own small generator (seeded from
// `randomSeed`, or from the object's creation order when that is 0) so that effects never take
// numbers from the game's generator and never change what the game rolls.
#include <cstdint>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/core/MathTypes.h"
#include "platform/render/Material.h"

namespace vq {

enum class ParticleSimulationSpace : std::uint8_t { Local, World };
enum class ParticleShapeType : std::uint8_t { Sphere, Point };

struct ParticleBurst {
    float time = 0.0f;
    int count = 10;
    int cycles = 1;          // how many times the burst repeats within one loop of the system
    float repeatInterval = 0.01f;
};

struct Particle {
    Vector3 position{0, 0, 0};  // in the simulation space
    Vector3 velocity{0, 0, 0};
    Color startColor = Color::White();
    Color color = Color::White();
    float startSize = 1.0f;
    float size = 1.0f;
    float startLifetime = 1.0f;
    float remainingLifetime = 1.0f;
};

class ParticleSystem : public Behaviour {
public:
    ParticleSystem();
    ~ParticleSystem() override;

    struct MainModule {
        float duration = 5.0f;
        bool loop = true;
        float startDelay = 0.0f;
        float startLifetime = 5.0f;
        float startSpeed = 5.0f;
        float startSize = 1.0f;
        Color startColor = Color::White();
        float gravityModifier = 0.0f;
        int maxParticles = 1000;
        bool playOnAwake = true;
        bool useUnscaledTime = false;  // the "real time" option: runs while the game is paused
        ParticleSimulationSpace simulationSpace = ParticleSimulationSpace::World;
    } main;
    struct EmissionModule {
        bool enabled = true;
        float rateOverTime = 10.0f;
        std::vector<ParticleBurst> bursts;
        void SetBursts(std::vector<ParticleBurst> b) { bursts = std::move(b); }
    } emission;
    struct ShapeModule {
        bool enabled = true;
        ParticleShapeType shapeType = ParticleShapeType::Sphere;
        float radius = 1.0f;
    } shape;
    // Multipliers reached at the end of a particle's life (linear from 1): fades and shrinks.
    struct OverLifetime {
        bool enabled = false;
        Color endColor{1, 1, 1, 0};
        float endSize = 1.0f;
    } overLifetime;

    // Drawn with this material; null: a soft additive dot.
    MaterialPtr material;
    std::uint32_t randomSeed = 0;

    void Play();
    // Stops emitting; living particles finish their lives unless `clear`.
    void Stop(bool clear = false);
    void Clear();
    void Pause() { paused_ = true; }
    // Emits `count` particles at once (even when stopped), limited by maxParticles.
    void Emit(int count);
    // Advances the simulation by `dt` seconds (the engine does this every frame).
    void Simulate(float dt);

    // True from Play until Stop, or, without loop, until the duration is over and the last particle died.
    bool isPlaying() const { return playing_; }
    bool isEmitting() const { return playing_ && emitting_; }
    bool isPaused() const { return paused_; }
    int particleCount() const { return static_cast<int>(particles_.size()); }
    float time() const { return time_; }
    const std::vector<Particle>& particles() const { return particles_; }
    // A particle's position in the world (applies the transform in local simulation space).
    Vector3 WorldPosition(const Particle& p) const;

protected:
    void Awake() override;
    void Update() override;

private:
    std::uint32_t NextRandom();
    float Random01();
    void Spawn(int count);
    void ResetCycle();

    std::vector<Particle> particles_;
    std::vector<int> burstFired_;  // per burst: cycles fired in the current loop
    float time_ = 0.0f;            // since the start of the current loop (after the delay)
    float delayLeft_ = 0.0f;
    float emitAccumulator_ = 0.0f;
    bool playing_ = false;
    bool emitting_ = false;
    bool paused_ = false;
    bool seeded_ = false;
    std::uint32_t rng_[4] = {0, 0, 0, 0};
};

}  // namespace vq
