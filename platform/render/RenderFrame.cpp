#include "platform/render/RenderFrame.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/core/Log.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderWorld.h"

namespace vq {

void RenderFrame::Clear() {
    sky = nullptr;
    hasCamera = false;
    hasDirectional = false;
    transparentBackground = false;
    directionalColor = Vector3(0);
    fog = false;
    pointLights.clear();
    instances.clear();
    batches.clear();
    particleVertices.clear();
    particleBatches.clear();
    culledObjects = 0;
}

namespace {

// One visible renderer on its way to the batches: the sort keys plus the finished instance. The
// keys have no initialisers, so BuildRenderFrame must set each one before sorting.
struct Item {
    int queue;
    bool transparent;
    std::uint64_t materialId, meshId;
    float depth;
    const Material* material;
    const Mesh* mesh;
    std::uint32_t order;  // creation order: the final tie-break keeps sorting stable and deterministic
    DrawInstance inst;
};

// The six planes of the view-projection frustum (a·x + b·y + c·z + d >= 0 inside), normalised.
struct Frustum {
    Vector4 planes[6];
    explicit Frustum(const Matrix4& vp) {
        // glm stores matrices by column, so a fixed second index collects a row. A point's clip x
        // is dot(r0, p) and its w is dot(r3, p), so -w <= x becomes dot(r3 + r0, p) >= 0; the
        // other planes follow the same pattern.
        auto row = [&](int r) { return Vector4(vp[0][r], vp[1][r], vp[2][r], vp[3][r]); };
        Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
        planes[0] = r3 + r0;
        planes[1] = r3 - r0;
        planes[2] = r3 + r1;
        planes[3] = r3 - r1;
        // This pair matches clip depth running from -w to w.
        planes[4] = r3 + r2;
        planes[5] = r3 - r2;
        // Dividing by the normal's length turns the plane value into a world-space distance, which
        // Sphere can compare with a radius.
        for (auto& p : planes) p /= glm::length(Vector3(p));
    }
    // Rejects only a sphere lying wholly behind one plane. A sphere near a frustum corner may pass
    // although none of it is visible, which costs a draw but loses no object.
    bool Sphere(const Vector3& c, float r) const {
        for (const auto& p : planes)
            if (glm::dot(Vector3(p), c) + p.w < -r) return false;
        return true;
    }
};

Vector3 Rgb(const Color& c, float k) { return {c.r * k, c.g * k, c.b * k}; }

std::vector<Item>& Scratch() {
    static std::vector<Item> items;
    return items;
}

// The renderers that `accept` takes and the frustum holds, lit by out's point lights, sorted and
// grouped into out's batches.
template <class Renderers, class Accept>
void GatherBatches(const Renderers& renderers, Accept accept, const Vector3& camForward, RenderFrame& out) {
    const Matrix4 vp = out.projection * out.view;
    const Frustum frustum(vp);
    auto& items = Scratch();
    items.clear();
    std::uint32_t order = 0;
    for (const MeshRenderer* r : renderers) {
        ++order;
        if (!accept(r)) continue;
        const Material* mat = r->sharedMaterial().get();
        if (r->sharedMaterials().size() > 1)
            Log::WarnOnce("render.submaterials", "Renderers with several materials draw with the first one only");
        if (mat->shaderInfo().sky) {
            Log::WarnOnce("render.renderer.sky", "A renderer uses a sky material; it is not drawn");
            continue;
        }
        const Mesh* mesh = r->mesh.get();
        if (mesh->triangles().empty()) continue;
        const Matrix4& model = r->transform().localToWorldMatrix();
        Bounds wb = mesh->bounds().Transformed(model);
        float radius = glm::length(wb.extents);
        if (!frustum.Sphere(wb.center, radius)) {
            ++out.culledObjects;
            continue;
        }
        Item it;
        it.queue = mat->renderQueue();
        it.transparent = it.queue >= RenderQueue::Transparent;
        it.materialId = mat->id();
        it.meshId = mesh->id();
        it.depth = glm::dot(wb.center - out.cameraPosition, camForward);
        it.material = mat;
        it.mesh = mesh;
        it.order = order;
        it.inst.model = model;
        it.inst.depth = it.depth;
        it.inst.lights.fill(-1);
        // Nearest point lights that reach the object's bounds.
        float dist[kMaxLightsPerObject];
        int n = 0;
        for (std::size_t li = 0; li < out.pointLights.size(); ++li) {
            const auto& pl = out.pointLights[li];
            float d = glm::distance(pl.position, wb.center);
            if (d - radius >= pl.range) continue;
            int pos = n < kMaxLightsPerObject ? n++ : kMaxLightsPerObject;
            if (pos == kMaxLightsPerObject) {
                if (d >= dist[kMaxLightsPerObject - 1]) continue;
                pos = kMaxLightsPerObject - 1;
            }
            while (pos > 0 && dist[pos - 1] > d) {
                dist[pos] = dist[pos - 1];
                it.inst.lights[static_cast<std::size_t>(pos)] = it.inst.lights[static_cast<std::size_t>(pos - 1)];
                --pos;
            }
            dist[pos] = d;
            it.inst.lights[static_cast<std::size_t>(pos)] = static_cast<std::int16_t>(li);
        }
        items.push_back(it);
    }

    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        if (a.transparent != b.transparent) return !a.transparent;
        if (a.queue != b.queue) return a.queue < b.queue;
        if (a.transparent) {
            if (a.depth != b.depth) return a.depth > b.depth;  // far first
            return a.order < b.order;
        }
        if (a.materialId != b.materialId) return a.materialId < b.materialId;
        if (a.meshId != b.meshId) return a.meshId < b.meshId;
        return a.order < b.order;
    });
    for (const Item& it : items) {
        if (out.batches.empty() || out.batches.back().material != it.material || out.batches.back().mesh != it.mesh ||
            out.batches.back().transparent != it.transparent) {
            DrawBatch b;
            b.material = it.material;
            b.mesh = it.mesh;
            b.firstInstance = static_cast<std::uint32_t>(out.instances.size());
            b.transparent = it.transparent;
            out.batches.push_back(b);
        }
        out.instances.push_back(it.inst);
        ++out.batches.back().instanceCount;
    }

}

}  // namespace

void BuildRenderFrame(const Camera* camera, int width, int height, RenderFrame& out) {
    out.Clear();
    out.width = width;
    out.height = height;
    out.clearColor = camera ? camera->backgroundColor : Color::Black();
    out.clearColor.a = 1.0f;
    if (!camera) return;
    out.hasCamera = true;
    out.view = camera->worldToCameraMatrix();
    out.projection = camera->projectionMatrix();
    out.cameraPosition = camera->transform().position();
    const Vector3 camForward = camera->transform().forward();

    if (camera->clearFlags == CameraClearFlags::Skybox && RenderSettings::skybox) {
        if (RenderSettings::skybox->shaderInfo().sky) {
            out.sky = RenderSettings::skybox.get();
        } else {
            Log::WarnOnce("render.sky.notsky", fmt::format("Sky material '{}' uses shader '{}', which is not a sky; "
                                                           "showing the camera's background colour",
                                                           RenderSettings::skybox->name, RenderSettings::skybox->shaderName()));
        }
    }

    const float ai = RenderSettings::ambientIntensity;
    out.ambient = Rgb(RenderSettings::ambientLight, ai);
    out.fog = RenderSettings::fog;
    out.fogMode = static_cast<int>(RenderSettings::fogMode);
    out.fogColor = Rgb(RenderSettings::fogColor, 1.0f);
    out.fogDensity = RenderSettings::fogDensity;
    out.fogStart = RenderSettings::fogStartDistance;
    out.fogEnd = RenderSettings::fogEndDistance;

    // Lights: the strongest directional one; point lights nearest the camera first when there are
    // more than the shader can hold.
    float bestDir = -1.0f;
    for (const Light* l : RenderWorld::lights()) {
        if (!l->gameObject() || !l->isActiveAndEnabled() || l->intensity <= 0.0f) continue;
        if (l->shadows != LightShadows::None)
            Log::WarnOnce("render.shadows", "Lights with shadows: this renderer draws no shadows");
        if (l->type == LightType::Directional) {
            float strength = l->intensity * (l->color.r + l->color.g + l->color.b);
            if (strength > bestDir) {
                bestDir = strength;
                out.hasDirectional = true;
                out.directionalDirection = glm::normalize(l->transform().forward());
                out.directionalColor = Rgb(l->color, l->intensity);
            }
        } else {
            out.pointLights.push_back({l->transform().position(), std::max(1e-3f, l->range), Rgb(l->color, l->intensity)});
        }
    }
    if (out.pointLights.size() > static_cast<std::size_t>(kMaxPointLights)) {
        const Vector3 cp = out.cameraPosition;
        std::stable_sort(out.pointLights.begin(), out.pointLights.end(), [&](const PointLightData& a, const PointLightData& b) {
            return glm::distance(a.position, cp) - a.range < glm::distance(b.position, cp) - b.range;
        });
        out.pointLights.resize(kMaxPointLights);
        Log::WarnOnce("render.lights.many", fmt::format("More than {} point lights: the farthest are left out", kMaxPointLights));
    }

    GatherBatches(
        RenderWorld::renderers(),
        [&](const MeshRenderer* r) {
            return r->gameObject() && r->visible() && (camera->cullingMask & (1u << (r->gameObject()->layer & 31))) != 0;
        },
        camForward, out);

    // Particles: camera-facing quads, one batch per material.
    const Vector3 right{out.view[0][0], out.view[1][0], out.view[2][0]};
    const Vector3 up{out.view[0][1], out.view[1][1], out.view[2][1]};
    static std::vector<const ParticleSystem*> systems;  // reused: steady frames allocate nothing
    systems.clear();
    for (const ParticleSystem* ps : RenderWorld::particleSystems())
        if (ps->gameObject() && ps->gameObject()->activeInHierarchy() && ps->particleCount() > 0 &&
            (camera->cullingMask & (1u << (ps->gameObject()->layer & 31))) != 0)
            systems.push_back(ps);
    std::stable_sort(systems.begin(), systems.end(), [](const ParticleSystem* a, const ParticleSystem* b) {
        std::uint64_t ia = a->material ? a->material->id() : 0, ib = b->material ? b->material->id() : 0;
        return ia < ib;
    });
    for (const ParticleSystem* ps : systems) {
        const Material* mat = ps->material.get();
        if (out.particleBatches.empty() || out.particleBatches.back().material != mat) {
            ParticleBatch pb;
            pb.material = mat;
            pb.firstVertex = static_cast<std::uint32_t>(out.particleVertices.size());
            out.particleBatches.push_back(pb);
        }
        for (const Particle& p : ps->particles()) {
            Vector3 c = ps->WorldPosition(p);
            Vector3 r = right * (p.size * 0.5f), u = up * (p.size * 0.5f);
            out.particleVertices.push_back({c - r - u, {0, 0}, p.color});
            out.particleVertices.push_back({c - r + u, {0, 1}, p.color});
            out.particleVertices.push_back({c + r + u, {1, 1}, p.color});
            out.particleVertices.push_back({c + r - u, {1, 0}, p.color});
            ++out.particleBatches.back().particleCount;
        }
    }
}

}  // namespace vq

namespace vq {

void BuildRenderFrameOf(const std::vector<const MeshRenderer*>& renderers, const Matrix4& view, const Matrix4& projection,
                        int width, int height, RenderFrame& out) {
    out.width = width;
    out.height = height;
    out.hasCamera = true;
    out.view = view;
    out.projection = projection;
    const Matrix4 camToWorld = glm::inverse(view);
    out.cameraPosition = Vector3(camToWorld[3]);
    const Vector3 camForward = glm::normalize(Vector3(camToWorld[2]));
    out.instances.clear();
    out.batches.clear();
    GatherBatches(
        renderers,
        [](const MeshRenderer* r) { return r->gameObject() && r->enabled() && r->mesh && r->sharedMaterial(); },
        camForward, out);
}

}  // namespace vq
