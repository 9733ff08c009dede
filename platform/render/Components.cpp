// MeshRenderer, Light, Camera, RenderSettings and the registry that lists them.
#include <algorithm>
#include <cmath>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

#include "platform/core/Engine.h"
#include "platform/core/Screen.h"
#include "platform/render/Camera.h"
#include "platform/render/Light.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderSettings.h"
#include "platform/render/RenderWorld.h"

namespace vq {

namespace {
// One list per component type, built on first use, so a component created during static
// initialisation still finds a constructed list. Each call for the same T returns the same vector.
template <class T>
std::vector<T*>& List() {
    static std::vector<T*> list;
    return list;
}
// Adds or removes a raw, non-owning pointer. Constructors add and destructors remove, so the lists
// hold no dangling entries. Adding does not check for duplicates; removing a pointer that isn't
// listed does nothing.
template <class T>
void Register(T* p, bool add) {
    auto& l = List<T>();
    if (add) {
        l.push_back(p);
    } else if (auto it = std::find(l.begin(), l.end(), p); it != l.end()) {
        // erase keeps the remaining entries in registration order, which Camera::main() relies on
        // when it picks the first match.
        l.erase(it);
    }
}
}  // namespace

// These four return the live lists, not snapshots: creating or destroying a component of that type
// inside a loop over its list invalidates the iterators.
const std::vector<MeshRenderer*>& RenderWorld::renderers() { return List<MeshRenderer>(); }
const std::vector<Light*>& RenderWorld::lights() { return List<Light>(); }
const std::vector<Camera*>& RenderWorld::cameras() { return List<Camera>(); }
const std::vector<ParticleSystem*>& RenderWorld::particleSystems() { return List<ParticleSystem>(); }

namespace detail {
// Plain functions, because the Register template has internal linkage and can't be called from
// other source files.
void RegisterRenderer(MeshRenderer* r, bool add) { Register(r, add); }
void RegisterLight(Light* l, bool add) { Register(l, add); }
void RegisterCamera(Camera* c, bool add) { Register(c, add); }
void RegisterParticles(ParticleSystem* p, bool add) { Register(p, add); }
}  // namespace detail

// ---- MeshRenderer

MeshRenderer::MeshRenderer() { detail::RegisterRenderer(this, true); }
MeshRenderer::~MeshRenderer() { detail::RegisterRenderer(this, false); }
MeshRenderer::MeshRenderer(MeshPtr m, MaterialPtr mat) : mesh(std::move(m)) {
    detail::RegisterRenderer(this, true);
    // A null material leaves the list empty; materialPtr() then fills it with a standard one on
    // first access.
    if (mat) materials_.push_back(std::move(mat));
}

Material* MeshRenderer::material() {
    // Once the first material is this renderer's own, no copy of its shared pointer is needed.
    if (!materials_.empty() && ownsFirst_) return materials_[0].get();
    return materialPtr().get();
}

// Copy on first access: the shared material in slot 0 is swapped for a private copy, so edits
// through the result don't reach other renderers using the original. Later calls return that same
// copy until a shared setter clears ownsFirst_.
MaterialPtr MeshRenderer::materialPtr() {
    if (materials_.empty()) {
        materials_.push_back(Material::Standard());
        ownsFirst_ = true;
    } else if (!ownsFirst_) {
        auto copy = Material::Copy(*materials_[0]);
        copy->name = materials_[0]->name + " (Instance)";
        materials_[0] = std::move(copy);
        ownsFirst_ = true;
    }
    return materials_[0];
}

void MeshRenderer::SetMaterial(MaterialPtr m) {
    SetSharedMaterial(std::move(m));
    // Must follow SetSharedMaterial, which clears the flag. The material passed in counts as this
    // renderer's own, so material() hands it out without copying.
    ownsFirst_ = true;
}

// Replaces slot 0 only; further materials stay. Clearing the flag makes the next material() call
// copy again.
void MeshRenderer::SetSharedMaterial(MaterialPtr m) {
    if (materials_.empty())
        materials_.push_back(std::move(m));
    else
        materials_[0] = std::move(m);
    ownsFirst_ = false;
}

void MeshRenderer::SetSharedMaterials(std::vector<MaterialPtr> m) {
    materials_ = std::move(m);
    ownsFirst_ = false;
}

Bounds MeshRenderer::bounds() const {
    // Without a mesh, the result is a zero-size box at the object's position.
    if (!mesh) return {transform().position(), {0, 0, 0}};
    return mesh->bounds().Transformed(transform().localToWorldMatrix());
}

SceneObject* Primitives::Create(PrimitiveType type, SceneObject* parent) {
    SceneObject* o = SceneObject::Create(PrimitiveName(type), parent);
    o->AddComponent<MeshRenderer>(Mesh::Primitive(type), Material::DefaultMaterial());
    // The hook runs last, so it sees the object with its renderer already attached.
    if (onCreated) onCreated(o, type);
    return o;
}

// ---- Light

Light::Light() { detail::RegisterLight(this, true); }
Light::Light(LightType t) : type(t) { detail::RegisterLight(this, true); }
Light::~Light() { detail::RegisterLight(this, false); }

// Smooth falloff from 1 at the light to exactly 0 at the range and beyond. For d = 5 and range =
// 10, x is 0.5 and f is 0.75, giving 0.5625 / 2 = 0.28125.
float Light::Attenuation(float d, float range) {
    if (range <= 0.0f) return 0.0f;
    float x = std::clamp(d / range, 0.0f, 1.0f);
    float f = 1.0f - x * x;
    return f * f / (1.0f + 4.0f * x * x);
}

// ---- RenderSettings

void RenderSettings::Reset() {
    skybox.reset();
    ambientLight = {0.25f, 0.25f, 0.3f, 1};
    ambientIntensity = 1.0f;
    fog = false;
    fogMode = FogMode::ExponentialSquared;
    fogColor = {0.5f, 0.5f, 0.5f, 1};
    fogDensity = 0.01f;
    fogStartDistance = 0.0f;
    fogEndDistance = 300.0f;
}

// ---- Camera

Camera::Camera() { detail::RegisterCamera(this, true); }
Camera::~Camera() { detail::RegisterCamera(this, false); }

Camera* Camera::main() {
    Camera* fallback = nullptr;
    for (Camera* c : RenderWorld::cameras()) {
        // Cameras register in their constructor, so one may be listed before it has an object;
        // that test comes first because the tag check below dereferences it.
        if (!c->gameObject() || c->IsDestroyPending() || !c->isActiveAndEnabled()) continue;
        if (c->targetTexture) continue;
        if (c->gameObject()->CompareTag("MainCamera")) return c;
        if (!fallback) fallback = c;
    }
    return fallback;
}

// An explicit size wins, then the target texture, then the screen. Every path yields at least 1,
// so aspect() never divides by zero.
int Camera::pixelWidth() const {
    if (targetW_ > 0) return targetW_;
    return targetTexture && targetTexture->width > 0 ? targetTexture->width : std::max(1, Screen::width);
}
int Camera::pixelHeight() const {
    if (targetH_ > 0) return targetH_;
    return targetTexture && targetTexture->height > 0 ? targetTexture->height : std::max(1, Screen::height);
}
float Camera::aspect() const { return static_cast<float>(pixelWidth()) / static_cast<float>(pixelHeight()); }

// Built from position and directions only, so the object's scale doesn't affect the view.
// Left-handed: points in front have positive view z.
Matrix4 Camera::worldToCameraMatrix() const {
    const Transform& t = transform();
    Vector3 p = t.position();
    return glm::lookAtLH(p, p + t.forward(), t.up());
}

Matrix4 Camera::projectionMatrix() const {
    float n = std::max(1e-4f, nearClipPlane);
    // Keeps the far plane beyond the near one, since equal planes would divide by zero in the
    // projection: near 0.3 with far 0.1 gives far 0.3003.
    float f = std::max(n * 1.001f, farClipPlane);
    return glm::perspectiveLH_NO(glm::radians(std::clamp(fieldOfView, 0.01f, 179.0f)), aspect(), n, f);
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    Vector4 view = worldToCameraMatrix() * Vector4(world, 1.0f);
    Vector4 clip = projectionMatrix() * view;
    // Behind the camera w is negative; keep the projection (mirrored) as screens-space maths expect
    // and report the negative depth so callers can tell.
    float w = std::fabs(clip.w) > 1e-12f ? clip.w : 1e-12f;
    // Maps clip -1..1 to 0..1, with view-space distance as z rather than clip depth. A point 10
    // units straight ahead gives (0.5, 0.5, 10).
    return {clip.x / w * 0.5f + 0.5f, clip.y / w * 0.5f + 0.5f, view.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    Vector3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z};
}

Vector3 Camera::ViewportToWorldPoint(const Vector3& vp) const {
    // A point at view depth z: view-space x/y follow from the frustum's half extents.
    float tanHalf = std::tan(glm::radians(fieldOfView) * 0.5f);
    float z = vp.z;
    // With a 90 degree field of view (tanHalf 1), aspect 2 and viewport (1, 0.5, 10), x is 20 and
    // y is 0. At z = 0 every viewport point lands on the camera itself.
    float x = (vp.x * 2.0f - 1.0f) * tanHalf * aspect() * z;
    float y = (vp.y * 2.0f - 1.0f) * tanHalf * z;
    Matrix4 camToWorld = glm::inverse(worldToCameraMatrix());
    return Vector3(camToWorld * Vector4(x, y, z, 1.0f));
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& s) const {
    return ViewportToWorldPoint({s.x / static_cast<float>(pixelWidth()), s.y / static_cast<float>(pixelHeight()), s.z});
}

Ray Camera::ScreenPointToRay(const Vector2& s) const {
    Vector3 origin = transform().position();
    // Any positive depth gives the same direction; zero would return the origin and leave nothing
    // to normalize. The ray starts at the camera, not at the near plane.
    Vector3 far = ScreenToWorldPoint({s.x, s.y, 1.0f});
    return {origin, glm::normalize(far - origin)};
}

}  // namespace vq
