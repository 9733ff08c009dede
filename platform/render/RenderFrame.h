#pragma once
// What a renderer draws in one frame, gathered from the scene without any graphics API: the camera
// matrices, the lights, the batches (one draw call each), the particles and the sky. Backends turn
// a RenderFrame into draw calls; tests and benchmarks inspect it headless.
//
// Batching: visible renderers are grouped by (material, mesh). Opaque groups (queue < 3000) are
// drawn in queue order, then by material and mesh; blended ones (queue >= 3000) back to front by the
// distance of their bounds' centre from the camera, neighbours with the same material and mesh
// merged. Each object carries the indices of the nearest point lights that reach it (up to 8).
#include <array>
#include <cstdint>
#include <vector>

#include "platform/core/MathTypes.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace vq {

class Camera;
class MeshRenderer;

inline constexpr int kMaxLightsPerObject = 8;
inline constexpr int kMaxPointLights = 64;

struct PointLightData {
    Vector3 position{0, 0, 0};
    float range = 10.0f;
    Vector3 color{1, 1, 1};  // colour × intensity
};

struct DrawInstance {
    Matrix4 model{1.0f};
    std::array<std::int16_t, kMaxLightsPerObject> lights;  // indices into RenderFrame::pointLights, -1 = none
    float depth = 0;  // distance of the bounds' centre from the camera
};

struct DrawBatch {
    const Material* material = nullptr;
    const Mesh* mesh = nullptr;
    std::uint32_t firstInstance = 0;  // into RenderFrame::instances
    std::uint32_t instanceCount = 0;
    bool transparent = false;
};

struct ParticleVertex {
    Vector3 position;
    Vector2 uv;
    Color color;
};

struct ParticleBatch {
    const Material* material = nullptr;  // null: the built-in soft additive dot
    std::uint32_t firstVertex = 0;       // 4 vertices (a camera-facing quad) per particle
    std::uint32_t particleCount = 0;
};

struct RenderFrame {
    int width = 0, height = 0;
    Matrix4 view{1.0f}, projection{1.0f};
    Vector3 cameraPosition{0, 0, 0};
    Color clearColor{0, 0, 0, 1};
    const Material* sky = nullptr;  // drawn where nothing else is
    bool hasCamera = false;
    // Cleared to transparent, opaque surfaces writing alpha 1: a picture to lay over others (icons).
    bool transparentBackground = false;

    bool hasDirectional = false;
    Vector3 directionalDirection{0, -1, 0};  // the way the light travels
    Vector3 directionalColor{0, 0, 0};       // colour × intensity
    Vector3 ambient{0, 0, 0};
    bool fog = false;
    int fogMode = 0;
    Vector3 fogColor{0, 0, 0};
    float fogDensity = 0, fogStart = 0, fogEnd = 0;

    std::vector<PointLightData> pointLights;
    std::vector<DrawInstance> instances;
    std::vector<DrawBatch> batches;  // opaque ones first, then the blended ones
    std::vector<ParticleVertex> particleVertices;
    std::vector<ParticleBatch> particleBatches;
    int culledObjects = 0;

    void Clear();
};

// Fills `out` (its buffers are reused between frames) for `camera` rendering `width`×`height`
// pixels. Without a camera the frame only has a clear colour.
void BuildRenderFrame(const Camera* camera, int width, int height, RenderFrame& out);

// The frame of `renderers` alone (active or not), seen through `view` and `projection` at
// width × height pixels, lit by the lights set in `out` beforehand (BuildRenderFrame's batching and
// order). Used for pictures of objects that are not in the scene.
void BuildRenderFrameOf(const std::vector<const MeshRenderer*>& renderers, const Matrix4& view,
                        const Matrix4& projection, int width, int height, RenderFrame& out);

}  // namespace vq
