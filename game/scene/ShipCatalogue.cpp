#include "game/scene/ShipCatalogue.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "platform/core/Mathf.h"
#include "platform/render/Light.h"
#include "platform/render/Material.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/TextureJobs.h"
#include "game/scene/GameTemplates.h"
#include "game/scene/SceneBehaviours.h"
#include "game/scene/SceneKit.h"

namespace scene {

namespace {

using vq::Color;
using vq::Vector3;


struct ShipPalette {
    // Manta: violet skin, magenta glow.
    vq::MaterialPtr mantaSkin = Lit({0.42f, 0.26f, 0.66f}, 0.5f, 0.8f);
    vq::MaterialPtr mantaBelly = Lit({0.1f, 0.06f, 0.16f}, 0.7f, 0.6f);
    vq::MaterialPtr mantaGlow = Glow({1.0f, 0.3f, 0.85f}, {1.0f, 0.25f, 0.8f}, 2.4f);
    // Twin Comet: orange pods, hot engines.
    vq::MaterialPtr cometPod = Lit({0.95f, 0.45f, 0.1f}, 0.5f, 0.7f);
    vq::MaterialPtr cometFrame = Lit({0.2f, 0.2f, 0.23f}, 0.85f, 0.6f);
    vq::MaterialPtr cometFire = Glow({1.0f, 0.75f, 0.2f}, {1.0f, 0.6f, 0.1f}, 3.2f);
    vq::MaterialPtr cometCanopy = Transparent({1.0f, 0.8f, 0.4f, 0.55f}, {0.6f, 0.3f, 0.05f}, 1.0f);
    // Halo Runner: emerald core inside a spinning ring.
    vq::MaterialPtr haloCore = Lit({0.1f, 0.55f, 0.4f}, 0.7f, 0.9f);
    vq::MaterialPtr haloRing = Glow({0.3f, 1.0f, 0.6f}, {0.2f, 1.0f, 0.55f}, 2.2f);
    vq::MaterialPtr haloStrut = Lit({0.75f, 0.8f, 0.78f}, 0.8f, 0.7f);
    // Void Spear: black hull, red edges.
    vq::MaterialPtr spearHull = Lit({0.2f, 0.2f, 0.24f}, 0.9f, 0.9f);
    vq::MaterialPtr spearEdge = Glow({1.0f, 0.12f, 0.1f}, {1.0f, 0.08f, 0.05f}, 3.0f);
    vq::MaterialPtr spearFin = Lit({0.35f, 0.05f, 0.06f}, 0.8f, 0.6f);
};

ShipPalette& SP() {
    static ShipPalette palette;
    return palette;
}

vq::SceneObject* EngineLight(vq::SceneObject* parent, Vector3 at, Color colour) {
    auto* o = vq::SceneObject::Create("EngineLight", parent);
    o->transform().SetLocalPosition(at);
    auto* l = o->AddComponent<vq::Light>(vq::LightType::Point);
    l->color = colour;
    l->intensity = 2.0f;
    l->range = 6.0f;
    return o;
}

// Every model: a root at the container's origin, its body lifted 0.6 and kept within the ship's
// trigger volume (about 1.6 wide, 2.6 long), nose along +z.

vq::SceneObject* Manta() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("Manta");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    Part(body, "Disc", Sphere(), p.mantaSkin, {.pos = {0, 0, 0}, .scale = {1.2f, 0.26f, 1.9f}});
    Part(body, "Belly", Sphere(), p.mantaBelly, {.pos = {0, -0.07f, -0.1f}, .scale = {0.9f, 0.2f, 1.6f}});
    for (float sx : {-1.0f, 1.0f}) {
        Part(body, "Wing", WingMesh(), p.mantaSkin, {.pos = {sx * 0.35f, 0, -0.1f}, .scale = {sx * 1.25f, 0.8f, 1.1f}});
        Box(body, "WingGlow", p.mantaGlow,
            {.pos = {sx * 0.95f, 0.04f, -0.55f}, .size = {0.55f, 0.03f, 0.07f}, .euler = {0, sx * -35.0f, 0}});
        Part(body, "Eye", Sphere(), p.mantaGlow, {.pos = {sx * 0.22f, 0.09f, 0.72f}, .scale = {0.12f, 0.06f, 0.16f}});
    }
    Part(body, "Tail", SpikeMesh(), p.mantaBelly,
         {.pos = {0, 0, -1.0f}, .scale = {0.18f, 0.1f, 0.9f}, .euler = {0, 180, 0}});
    Part(body, "Thruster", Sphere(), p.mantaGlow, {.pos = {0, 0.02f, -0.95f}, .scale = {0.35f, 0.1f, 0.1f}});
    EngineLight(body, {0, 0.1f, -1.4f}, {1.0f, 0.3f, 0.85f, 1.0f});
    return root;
}

vq::SceneObject* TwinComet() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("TwinComet");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    for (float sx : {-1.0f, 1.0f}) {
        Part(body, "Pod", Cylinder(), p.cometPod,
             {.pos = {sx * 0.55f, 0, 0}, .scale = {0.42f, 0.95f, 0.42f}, .euler = {90, 0, 0}});
        Part(body, "Nose", Sphere(), p.cometPod, {.pos = {sx * 0.55f, 0, 0.95f}, .scale = {0.42f, 0.42f, 0.5f}});
        Part(body, "Nozzle", Cylinder(), p.cometFrame,
             {.pos = {sx * 0.55f, 0, -1.0f}, .scale = {0.34f, 0.12f, 0.34f}, .euler = {90, 0, 0}});
        Part(body, "Fire", Sphere(), p.cometFire, {.pos = {sx * 0.55f, 0, -1.15f}, .scale = {0.3f, 0.3f, 0.16f}});
        Box(body, "Stripe", p.cometFrame, {.pos = {sx * 0.55f, 0.0f, 0.45f}, .size = {0.44f, 0.44f, 0.08f}});
    }
    Box(body, "Bridge", p.cometFrame, {.pos = {0, 0, 0.1f}, .size = {1.0f, 0.12f, 0.7f}});
    Part(body, "Cockpit", Sphere(), p.cometCanopy, {.pos = {0, 0.12f, 0.25f}, .scale = {0.42f, 0.3f, 0.6f}});
    Box(body, "Fin", p.cometFrame, {.pos = {0, 0.3f, -0.45f}, .size = {0.06f, 0.45f, 0.5f}});
    EngineLight(body, {0, 0.1f, -1.5f}, {1.0f, 0.65f, 0.2f, 1.0f});
    return root;
}

vq::SceneObject* HaloRunner() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("HaloRunner");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.65f, 0});
    Part(body, "Core", Sphere(), p.haloCore, {.pos = {0, 0, 0.1f}, .scale = {0.7f, 0.55f, 1.3f}});
    Part(body, "Nose", SpikeMesh(), p.haloStrut, {.pos = {0, 0, 0.75f}, .scale = {0.3f, 0.24f, 0.6f}});
    auto* ring = Part(body, "Ring", RingMesh(), p.haloRing, {.pos = {0, 0, -0.15f}, .scale = {1.5f, 1.5f, 1.5f}});
    auto* spin = ring->AddComponent<Spin>();
    spin->axis = {0, 0, 1};
    spin->degreesPerSecond = 90.0f;
    for (float a : {0.0f, 90.0f, 180.0f, 270.0f}) {
        float r = vq::Mathf::Deg2Rad * a;
        Box(body, "Strut", p.haloStrut,
            {.pos = {std::cos(r) * 0.5f, std::sin(r) * 0.5f, -0.15f},
             .size = {0.5f, 0.06f, 0.06f},
             .euler = {0, 0, a}});
    }
    Part(body, "Exhaust", Sphere(), p.haloRing, {.pos = {0, 0, -0.6f}, .scale = {0.3f, 0.3f, 0.14f}});
    EngineLight(body, {0, 0, -1.2f}, {0.3f, 1.0f, 0.6f, 1.0f});
    return root;
}

vq::SceneObject* VoidSpear() {
    auto& p = SP();
    auto* root = vq::SceneObject::Create("VoidSpear");
    auto* body = vq::SceneObject::Create("Body", root);
    body->transform().SetLocalPosition({0, 0.6f, 0});
    Part(body, "Lance", SpikeMesh(), p.spearHull, {.pos = {0, 0, 0.2f}, .scale = {0.45f, 0.35f, 2.2f}});
    Part(body, "Spine", SpikeMesh(), p.spearEdge, {.pos = {0, 0.12f, 0.2f}, .scale = {0.06f, 0.1f, 1.9f}});
    Part(body, "Aft", Cylinder(), p.spearHull,
         {.pos = {0, 0, -0.75f}, .scale = {0.5f, 0.35f, 0.5f}, .euler = {90, 0, 0}});
    for (float sx : {-1.0f, 1.0f}) {
        Box(body, "Blade", p.spearFin,
            {.pos = {sx * 0.55f, -0.02f, -0.55f}, .size = {0.8f, 0.04f, 0.6f}, .euler = {0, sx * 30.0f, sx * -8.0f}});
        Box(body, "BladeEdge", p.spearEdge,
            {.pos = {sx * 0.86f, -0.02f, -0.42f}, .size = {0.04f, 0.05f, 0.55f}, .euler = {0, sx * 30.0f, 0}});
        Box(body, "Fin", p.spearFin,
            {.pos = {sx * 0.18f, 0.28f, -0.7f}, .size = {0.04f, 0.45f, 0.45f}, .euler = {0, 0, sx * -20.0f}});
    }
    Part(body, "Core", Sphere(), p.spearEdge, {.pos = {0, 0, -1.1f}, .scale = {0.3f, 0.3f, 0.15f}});
    EngineLight(body, {0, 0.1f, -1.5f}, {1.0f, 0.15f, 0.1f, 1.0f});
    return root;
}

// ---------------------------------------------------------------- icon baking

struct Tri {
    Vector3 a, b, c;  // view space: x right, y up, z towards the viewer (bigger is nearer)
    Color colour;     // shaded, with alpha
};

Color ShadeFace(const vq::Material& m, const Vector3& worldNormal) {
    const Vector3 light = glm::normalize(Vector3(-0.4f, 0.8f, 0.45f));
    const float diffuse = std::abs(glm::dot(worldNormal, light));
    Color base = m.HasProperty("_Color") ? m.color() : Color::White();
    float k = 0.38f + 0.75f * diffuse;
    Color c{base.r * k, base.g * k, base.b * k, base.a};
    if (m.IsKeywordEnabled("_EMISSION")) {
        Color e = m.GetColor("_EmissionColor");
        float ei = m.HasProperty("_EmissionIntensity") ? m.GetFloat("_EmissionIntensity") : 1.0f;
        c.r += e.r * ei * 0.6f;
        c.g += e.g * ei * 0.6f;
        c.b += e.b * ei * 0.6f;
    }
    if (!m.transparent()) c.a = 1.0f;
    return c;
}

// The model's faces in the icon's view, shaded. Instantiates the model: main thread only.
std::vector<Tri> IconTriangles(const vq::ObjectTemplate& model) {
    // Built under an inactive holder: nothing in the model wakes, nothing is drawn by the scene.
    vq::SceneObject* holder = vq::SceneObject::Create("IconStaging");
    holder->SetActive(false);
    vq::SceneObject* copy = vq::Instantiate(model, &holder->transform());
    std::vector<Tri> tris;
    const glm::mat4 view = glm::mat4_cast(glm::inverse(vq::Mathf::Euler(28.0f, -145.0f, 0.0f)));
    if (copy) {
        for (vq::MeshRenderer* r : copy->GetComponentsInChildren<vq::MeshRenderer>(true)) {
            if (!r->mesh || !r->sharedMaterial()) continue;
            const glm::mat4 toWorld = r->transform().localToWorldMatrix();
            const auto& v = r->mesh->vertices();
            const auto& idx = r->mesh->triangles();
            for (std::size_t i = 0; i + 2 < idx.size(); i += 3) {
                if (idx[i] >= v.size() || idx[i + 1] >= v.size() || idx[i + 2] >= v.size()) continue;
                Vector3 w[3];
                for (int k = 0; k < 3; ++k)
                    w[k] = Vector3(toWorld * glm::vec4(v[idx[i + static_cast<std::size_t>(k)]], 1.0f));
                Vector3 n = glm::cross(w[1] - w[0], w[2] - w[0]);
                if (glm::length(n) < 1e-9f) continue;
                n = glm::normalize(n);
                Tri t;
                t.a = Vector3(view * glm::vec4(w[0], 1.0f));
                t.b = Vector3(view * glm::vec4(w[1], 1.0f));
                t.c = Vector3(view * glm::vec4(w[2], 1.0f));
                t.colour = ShadeFace(*r->sharedMaterial(), n);
                tris.push_back(t);
            }
        }
    }
    vq::DestroyImmediate(holder);
    return tris;
}

// Draws the faces into `icon` (square, transparent): touches nothing but its pixels, so it runs on
// any thread.
void RasteriseIcon(std::vector<Tri> tris, vq::Texture2D& icon) {
    const int size = icon.width;
    if (tris.empty() || size <= 0 || icon.height != size) return;
    // Fit the model's projected extent into the picture with a margin.
    Vector3 lo(1e9f), hi(-1e9f);
    for (const Tri& t : tris)
        for (const Vector3& p : {t.a, t.b, t.c}) {
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
    const int ss = 3;  // supersampling per axis
    const int n = size * ss;
    const float extent = std::max(hi.x - lo.x, hi.y - lo.y) * 1.12f;
    const float scale = static_cast<float>(n) / std::max(extent, 1e-4f);
    const Vector3 mid = (lo + hi) * 0.5f;
    auto toPx = [&](const Vector3& p) {
        return Vector3((p.x - mid.x) * scale + static_cast<float>(n) * 0.5f,
                       (p.y - mid.y) * scale + static_cast<float>(n) * 0.5f, p.z);
    };
    std::vector<float> depth(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), -1e9f);
    std::vector<Color> colour(depth.size(), Color{0, 0, 0, 0});
    // Opaque faces first with the depth buffer; see-through ones after, blended over what is nearer.
    std::stable_sort(tris.begin(), tris.end(), [](const Tri& a, const Tri& b) { return a.colour.a > b.colour.a; });
    for (const Tri& t : tris) {
        const Vector3 a = toPx(t.a), b = toPx(t.b), c = toPx(t.c);
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::abs(area) < 1e-6f) continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(n - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const float w2 = 1.0f - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float z = w0 * a.z + w1 * b.z + w2 * c.z;
                const std::size_t k =
                    static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x);
                if (z <= depth[k]) continue;
                if (t.colour.a >= 1.0f) {
                    depth[k] = z;
                    colour[k] = t.colour;
                } else {
                    const float al = t.colour.a;
                    Color& d = colour[k];
                    d = {t.colour.r * al + d.r * (1 - al), t.colour.g * al + d.g * (1 - al),
                         t.colour.b * al + d.b * (1 - al), al + d.a * (1 - al)};
                }
            }
    }
    // Box-filter down to the icon, premultiplied so that edges fade into the transparent ground.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float r = 0, g = 0, b = 0, al = 0;
            for (int j = 0; j < ss; ++j)
                for (int i = 0; i < ss; ++i) {
                    const Color& c = colour[static_cast<std::size_t>(y * ss + j) * static_cast<std::size_t>(n) +
                                            static_cast<std::size_t>(x * ss + i)];
                    r += std::min(c.r, 1.0f) * c.a;
                    g += std::min(c.g, 1.0f) * c.a;
                    b += std::min(c.b, 1.0f) * c.a;
                    al += c.a;
                }
            std::uint8_t* px = icon.At(x, y);
            const float inv = al > 0 ? 1.0f / al : 0.0f;
            px[0] = static_cast<std::uint8_t>(std::lround(std::clamp(r * inv, 0.0f, 1.0f) * 255.0f));
            px[1] = static_cast<std::uint8_t>(std::lround(std::clamp(g * inv, 0.0f, 1.0f) * 255.0f));
            px[2] = static_cast<std::uint8_t>(std::lround(std::clamp(b * inv, 0.0f, 1.0f) * 255.0f));
            px[3] = static_cast<std::uint8_t>(
                std::lround(std::clamp(al / static_cast<float>(ss * ss), 0.0f, 1.0f) * 255.0f));
        }
}

}  // namespace

vq::TexturePtr BakeModelIcon(const vq::ObjectTemplate& model, int size) {
    size = std::clamp(size, 8, 1024);
    auto icon = std::make_shared<vq::Texture2D>(model.name + "Icon", size, size);
    RasteriseIcon(IconTriangles(model), *icon);
    icon->MarkChanged();
    return icon;
}

vq::TexturePtr BakeModelIconInBackground(const vq::ObjectTemplate& model, int size) {
    size = std::clamp(size, 8, 1024);
    return vq::DrawTextureInBackground(model.name + "Icon", size, size,
                                       [tris = IconTriangles(model)](vq::Texture2D& icon) { RasteriseIcon(tris, icon); });
}

std::vector<ShipData> ShipCatalogue() {
    struct Entry {
        const char* name;
        vq::SceneObject* (*build)();
        int price;
        float speedBonus;
        const char* description;
    };
    static const Entry entries[] = {
        {"Arrow", BuildStarterShipModel, 0, 0.0f,
         "The scout every pilot starts in: light, honest and quick to answer the stick."},
        {"Manta", Manta, 500, 0.5f,
         "A flat flying wing that glides low over the track.\nA touch faster than the Arrow."},
        {"Twin Comet", TwinComet, 1500, 1.0f,
         "Two racing pods bolted to one bridge.\nTheir engines burn hot and fast."},
        {"Halo Runner", HaloRunner, 4000, 1.5f, "A core ship inside a spinning field ring,\nbuilt for long dark runs."},
        {"Void Spear", VoidSpear, 10000, 2.5f, "A black lance with red edges.\nThe fastest hull the yards have built."},
    };
    // Icons take a few milliseconds each: baked once, shared by every reload, on the texture workers
    // so that the first frame does not wait for pictures that only the shop shows.
    static std::map<std::string, vq::TexturePtr> icons;
    std::vector<ShipData> ships;
    for (const Entry& e : entries) {
        ShipData d;
        d.shipName = e.name;
        d.shipModelPrefab = vq::ObjectTemplate{e.name, e.build};
        d.price = e.price;
        d.description = e.description;
        d.speedBonus = e.speedBonus;
        auto& icon = icons[e.name];
        if (!icon) icon = BakeModelIconInBackground(d.shipModelPrefab, 160);
        d.shipIcon = icon;
        ships.push_back(std::move(d));
    }
    return ships;
}

}  // namespace scene
