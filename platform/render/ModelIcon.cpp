#include "platform/render/ModelIcon.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <memory>
#include <unordered_map>

#include "platform/core/Mathf.h"
#include "platform/core/SceneObject.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/RenderSettings.h"

namespace vq {

namespace {

struct IconJob {
    std::weak_ptr<Texture2D> texture;
    ObjectTemplate model;
    Quaternion view;
};

struct IconJobs {
    std::unordered_map<const Texture2D*, IconJob> pending;
};

IconJobs& J() {
    static IconJobs jobs;
    return jobs;
}

// A job whose texture is gone (or whose address now holds another texture) is dropped.
IconJob* Find(const Texture2D* t) {
    auto& p = J().pending;
    auto it = p.find(t);
    if (it == p.end()) return nullptr;
    if (it->second.texture.lock().get() != t) {
        p.erase(it);
        return nullptr;
    }
    return &it->second;
}

}  // namespace

TexturePtr ModelIcon::Request(std::string name, int size, ObjectTemplate model, Vector3 viewEuler) {
    size = std::clamp(size, 8, 2048);
    TexturePtr t = Texture2D::CreateRenderTarget(std::move(name), size, size);
    auto& p = J().pending;
    // Requests of textures freed since leave no entries behind.
    std::erase_if(p, [](const auto& e) { return e.second.texture.expired(); });
    p[t.get()] = IconJob{t, std::move(model), Mathf::Euler(viewEuler)};
    return t;
}

bool ModelIcon::AnyPending() { return !J().pending.empty(); }

bool ModelIcon::Pending(const Texture2D* texture) { return texture && Find(texture) != nullptr; }

void ModelIcon::ResetForTests() { J().pending.clear(); }

bool ModelIcon::Draw(const Texture2D* texture, RenderFrame& out, const std::function<void(const RenderFrame&)>& render) {
    IconJob* job = Find(texture);
    if (!job || !job->model) return false;
    const int size = texture->width;
    // Built under an inactive holder: nothing in the model wakes, the scene never draws it.
    SceneObject* holder = SceneObject::Create("IconStaging");
    holder->SetActive(false);
    SceneObject* copy = Instantiate(job->model, &holder->transform());
    std::vector<const MeshRenderer*> renderers;
    if (copy)
        for (MeshRenderer* r : copy->GetComponentsInChildren<MeshRenderer>(true))
            if (r->enabled() && r->mesh && r->sharedMaterial() && !r->mesh->triangles().empty()) renderers.push_back(r);
    if (renderers.empty()) {
        DestroyImmediate(holder);
        return false;
    }
    // The camera looks along its turn's forward axis at the centre of the model's bounds; an
    // orthographic view fits the bounds' projected extent with a margin.
    const Quaternion turn = job->view;
    const Matrix4 rotationOnly = glm::mat4_cast(glm::inverse(turn));
    Vector3 lo(1e30f), hi(-1e30f);
    for (const MeshRenderer* r : renderers) {
        const Matrix4 m = rotationOnly * r->transform().localToWorldMatrix();
        for (const Vector3& v : r->mesh->vertices()) {
            const Vector3 p(m * Vector4(v, 1.0f));
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    }
    const Vector3 mid = (lo + hi) * 0.5f;
    const float half = std::max(std::max(hi.x - lo.x, hi.y - lo.y) * 0.56f, 1e-3f);
    const float depth = std::max(hi.z - lo.z, 1e-3f);
    // View space of the picture: the rotated model moved so that its centre sits in front of the eye.
    Matrix4 view = glm::translate(Matrix4(1.0f), Vector3(-mid.x, -mid.y, -(mid.z - depth))) * rotationOnly;
    const Matrix4 projection = glm::orthoLH_NO(-half, half, -half, half, 0.01f, depth * 2.0f + 0.02f);
    out.Clear();
    out.clearColor = Color{0, 0, 0, 0};
    out.transparentBackground = true;
    // A fixed key light from the upper left, the scene's ambient light: the same picture whatever
    // the scene's lights do.
    out.hasDirectional = true;
    out.directionalDirection = -glm::normalize(Vector3(-0.4f, 0.8f, 0.45f));
    out.directionalColor = Vector3(1.15f);
    const Color amb = RenderSettings::ambientLight;
    const float ai = RenderSettings::ambientIntensity;
    out.ambient = glm::max(Vector3(amb.r, amb.g, amb.b) * ai, Vector3(0.35f));
    BuildRenderFrameOf(renderers, view, projection, size, size, out);
    // Drawn while the copy lives: the frame points at its materials and meshes.
    render(out);
    DestroyImmediate(holder);
    out.Clear();
    J().pending.erase(texture);
    return true;
}

}  // namespace vq
