#pragma once
// Every renderer, light, camera and particle system alive, in creation order, so that renderers and
// tools reach them without scanning all behaviours. Entries may be disabled or inactive: check
// isActiveAndEnabled().
#include <vector>

namespace vq {

class MeshRenderer;
class Light;
class Camera;
class ParticleSystem;

struct RenderWorld {
    static const std::vector<MeshRenderer*>& renderers();
    static const std::vector<Light*>& lights();
    static const std::vector<Camera*>& cameras();
    static const std::vector<ParticleSystem*>& particleSystems();
};

namespace detail {
void RegisterRenderer(MeshRenderer* r, bool add);
void RegisterLight(Light* l, bool add);
void RegisterCamera(Camera* c, bool add);
void RegisterParticles(ParticleSystem* p, bool add);
}  // namespace detail

}  // namespace vq
