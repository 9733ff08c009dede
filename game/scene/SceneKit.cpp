/*
 * Makes the materials and meshes the scene is assembled from, and hangs them under objects as
 * visible parts. Loft and the wing list triangles in no particular winding, split them into
 * separate faces with SetFaceted, let OrientOutwards fix the winding and only then compute
 * normals. The ring works out its own normals, and the rocks deform a sphere. Finished procedural
 * meshes are kept in function statics, so callers share them, and a change made to one shows on
 * each part that uses it.
 */
#include "game/scene/SceneKit.h"

#include "platform/core/AssetCache.h"

#include <cmath>
#include <map>

#include "platform/core/Mathf.h"
#include "platform/render/MeshRenderer.h"

namespace scene {

vq::MeshPtr Sphere() { return vq::Mesh::Primitive(vq::PrimitiveType::Sphere); }
vq::MeshPtr Cylinder() { return vq::Mesh::Primitive(vq::PrimitiveType::Cylinder); }

vq::MaterialPtr Lit(vq::Color color, float metallic, float gloss) {
    auto m = vq::Material::Create("Standard");
    m->SetColor(color);
    m->SetFloat("_Metallic", metallic);
    m->SetFloat("_Glossiness", gloss);
    return m;
}

// Metallic 0.1 and gloss 0.6 are fixed here; a caller who needs others has to set them on the
// returned material.
vq::MaterialPtr Glow(vq::Color base, vq::Color glow, float intensity) {
    auto m = Lit(base, 0.1f, 0.6f);
    m->EnableKeyword("_EMISSION");
    m->SetColor("_EmissionColor", glow);
    m->SetFloat("_EmissionIntensity", intensity);
    return m;
}

vq::MaterialPtr Transparent(vq::Color color, vq::Color glow, float intensity) {
    auto m = vq::Material::Create("Standard");
    m->SetAlphaBlended();
    m->SetColor(color);
    // The default black glow sums to 0, so the emission keyword stays off and the intensity
    // argument is not used.
    if (glow.r + glow.g + glow.b > 0.0f) {
        m->EnableKeyword("_EMISSION");
        m->SetColor("_EmissionColor", glow);
        m->SetFloat("_EmissionIntensity", intensity);
    }
    return m;
}

// Compares each face normal with the direction from the centre to the triangle's middle. For
// corners (1,0,0), (1,1,0), (1,0,1) around the origin the normal is (1,0,0) and the dot product is
// 1, so the order stays; listed the other way round it is -1 and two corners are swapped.
void OrientOutwards(vq::Mesh& mesh, vq::Vector3 centre) {
    auto tris = mesh.triangles();
    const auto& v = mesh.vertices();
    for (std::size_t i = 0; i + 2 < tris.size(); i += 3) {
        vq::Vector3 a = v[tris[i]], b = v[tris[i + 1]], c = v[tris[i + 2]];
        vq::Vector3 n = glm::cross(b - a, c - a);
        // A triangle without area has a zero normal, gives 0 here and is left as it is.
        if (glm::dot(n, (a + b + c) / 3.0f - centre) < 0.0f) std::swap(tris[i + 1], tris[i + 2]);
    }
    mesh.SetTriangles(std::move(tris));
}

namespace {

// One vertex per triangle corner, so that the faces read faceted and crisp (no shared normals).
void SetFaceted(vq::Mesh& m, const std::vector<vq::Vector3>& verts, const std::vector<std::uint32_t>& tris) {
    std::vector<vq::Vector3> fv;
    std::vector<std::uint32_t> ft;
    fv.reserve(tris.size());
    ft.reserve(tris.size());
    // Each corner gets its own copy of the vertex and index i points at the copy just pushed, so a
    // later normal calculation has no neighbouring face to average with.
    for (std::size_t i = 0; i < tris.size(); ++i) {
        fv.push_back(verts[tris[i]]);
        ft.push_back(static_cast<std::uint32_t>(i));
    }
    m.SetVertices(fv);
    m.SetTriangles(ft);
}

// A closed loft: rings of `sides` points along z, capped at both ends.
vq::MeshPtr Loft(const std::string& name, const std::vector<float>& zs, const std::vector<float>& widths,
                 const std::vector<float>& heights, const std::vector<float>& lifts, int sides) {
    std::vector<vq::Vector3> verts;
    std::vector<std::uint32_t> tris;
    // The lists run in parallel, one entry per ring: widths, heights and lifts must be at least as
    // long as zs, which must not be empty.
    const int rings = static_cast<int>(zs.size());
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            float a = 2.0f * vq::Mathf::PI * static_cast<float>(s) / static_cast<float>(sides);
            // A flattened octagon: wider than tall, with a keel.
            float x = std::cos(a) * widths[static_cast<size_t>(r)];
            float y = std::sin(a) * heights[static_cast<size_t>(r)] + lifts[static_cast<size_t>(r)];
            verts.emplace_back(x, y, zs[static_cast<size_t>(r)]);
        }
    // The side index wraps so that the last side joins the first: with 8 sides, idx(1, 8) is 8,
    // the same vertex as idx(1, 0). The ring index does not wrap.
    auto idx = [&](int r, int s) { return static_cast<std::uint32_t>(r * sides + (s % sides)); };
    for (int r = 0; r + 1 < rings; ++r)
        for (int s = 0; s < sides; ++s) {
            // Each four-cornered patch between two rings becomes two triangles that share the
            // diagonal from idx(r, s) to idx(r + 1, s + 1).
            tris.insert(tris.end(), {idx(r, s), idx(r + 1, s), idx(r + 1, s + 1)});
            tris.insert(tris.end(), {idx(r, s), idx(r + 1, s + 1), idx(r, s + 1)});
        }
    // Caps around a centre point at each end.
    for (int end : {0, rings - 1}) {
        vq::Vector3 c(0, lifts[static_cast<size_t>(end)], zs[static_cast<size_t>(end)]);
        auto ci = static_cast<std::uint32_t>(verts.size());
        verts.push_back(c);
        for (int s = 0; s < sides; ++s) tris.insert(tris.end(), {ci, idx(end, s), idx(end, s + 1)});
    }
    auto m = std::make_shared<vq::Mesh>(name);
    SetFaceted(*m, verts, tris);
    // Halfway along the z axis. The point has to lie inside the body for OrientOutwards to judge
    // the faces correctly; for the hull it is at z 0.125.
    vq::Vector3 centre(0, 0, (zs.front() + zs.back()) * 0.5f);
    OrientOutwards(*m, centre);
    // Must follow OrientOutwards, because the normals come from the winding it has just corrected.
    m->RecalculateNormals();
    m->RecalculateBounds();
    return m;
}

}  // namespace

// Six rings of 8 points, from a near-point at z 1.45 through the widest ring (half-width 0.5) at z
// -0.3 to the tail at z -1.2. That makes 80 side and 16 cap triangles, so 288 vertices once
// faceted.
vq::MeshPtr HullMesh() {
    static vq::MeshPtr mesh = Loft("ShipHull", {1.45f, 1.0f, 0.4f, -0.3f, -0.9f, -1.2f},
                                   {0.02f, 0.22f, 0.42f, 0.5f, 0.44f, 0.34f}, {0.02f, 0.14f, 0.24f, 0.28f, 0.26f, 0.2f},
                                   {0.0f, 0.02f, 0.05f, 0.06f, 0.06f, 0.06f}, 8);
    return mesh;
}

vq::MeshPtr WingMesh() {
    static vq::MeshPtr mesh = [] {
        // A thin swept slab: root along the body, tip swept back.
        std::vector<vq::Vector3> top = {{0.0f, 0.03f, 0.5f}, {1.25f, 0.02f, -0.55f}, {1.2f, 0.02f, -0.9f}, {0.0f, 0.03f, -0.9f}};
        std::vector<vq::Vector3> verts;
        for (auto p : top) verts.push_back(p);
        // The underside repeats the four outline points with y negated, so the point below corner
        // k has index k + 4; the side walls in the table join such pairs.
        for (auto p : top) verts.push_back({p.x, -p.y, p.z});
        std::vector<std::uint32_t> tris = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6,
                                           0, 4, 5, 0, 5, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
        auto m = std::make_shared<vq::Mesh>("ShipWing");
        SetFaceted(*m, verts, tris);
        OrientOutwards(*m, {0.5f, 0.0f, -0.35f});
        m->RecalculateNormals();
        m->RecalculateBounds();
        return m;
    }();
    return mesh;
}

vq::MeshPtr RockMesh(int variant) {
    static std::map<int, vq::MeshPtr> cache;
    // Rocks of a variant no scene object shows any more are dropped by an unload of unused assets.
    static const int sweep = vq::AssetCache::Register([](vq::UnloadReport& r) {
        vq::AssetCache::SweepMap(cache, vq::AssetKind::Mesh, r, [](const vq::Mesh& m) {
            return m.vertices().size() * sizeof(vq::Vector3) * 2 + m.uv().size() * sizeof(vq::Vector2) +
                   m.triangles().size() * sizeof(std::uint32_t);
        });
    });
    (void)sweep;
    // The reference lets the finished mesh be stored below without a second lookup. A variant seen
    // for the first time gets an empty slot and is built.
    auto& slot = cache[variant];
    if (slot) return slot;
    // A separate sphere rather than the shared one from Primitive, since its vertices are about to
    // be rewritten.
    auto m = vq::Mesh::CreatePrimitive(vq::PrimitiveType::Sphere);
    auto verts = m->vertices();
    // The seed depends only on the variant (0 gives 1.7, 1 gives 4.8), so a rock that was dropped
    // and is built again has the same shape.
    const float seed = 1.7f + static_cast<float>(variant) * 3.1f;
    for (auto& p : verts) {
        vq::Vector3 d = glm::length(p) > 0 ? glm::normalize(p) : vq::Vector3(0, 1, 0);
        // A few smooth bumps and dents: a sum of low-frequency waves over the direction.
        float k = 1.0f + 0.16f * std::sin(d.x * 4.1f + seed) * std::cos(d.y * 3.3f - seed) +
                  0.1f * std::sin(d.z * 5.7f + seed * 2.0f) + 0.06f * std::cos((d.x + d.y + d.z) * 9.0f + seed);
        // The waves add up to at most 0.32 either way, so the radius stays between 0.34 and 0.66.
        // As k depends on direction alone, vertices sharing a position on the sphere move together
        // and no seam opens.
        p = d * 0.5f * k;
    }
    m->SetVertices(verts);
    m->RecalculateNormals();
    m->RecalculateBounds();
    m->name = "Rock" + std::to_string(variant);
    slot = m;
    return slot;
}

vq::MeshPtr RingMesh() {
    static vq::MeshPtr mesh = [] {
        const int seg = 40, tube = 6;
        // R is the distance from the ring's centre to the middle of the tube and r the tube's
        // radius: 0.42 + 0.08 puts the outer edge at 0.5, and the hole has a radius of 0.34.
        const float R = 0.42f, r = 0.08f;
        std::vector<vq::Vector3> verts;
        std::vector<vq::Vector3> normals;
        for (int i = 0; i < seg; ++i) {
            float a = 2 * vq::Mathf::PI * static_cast<float>(i) / seg;
            vq::Vector3 c(std::cos(a) * R, std::sin(a) * R, 0);
            for (int j = 0; j < tube; ++j) {
                float b = 2 * vq::Mathf::PI * static_cast<float>(j) / tube;
                vq::Vector3 n = glm::normalize(c) * std::cos(b) + vq::Vector3(0, 0, 1) * std::sin(b);
                verts.push_back(c + n * r);
                normals.push_back(n);
            }
        }
        std::vector<std::uint32_t> tris;
        auto id = [&](int i, int j) { return static_cast<std::uint32_t>((i % seg) * tube + (j % tube)); };
        for (int i = 0; i < seg; ++i)
            for (int j = 0; j < tube; ++j) {
                vq::Vector3 a = verts[id(i, j)], b = verts[id(i + 1, j)], c = verts[id(i + 1, j + 1)];
                vq::Vector3 n = normals[id(i, j)];
                // OrientOutwards would not do here: faces on the inner side of a torus look
                // towards its centre. The winding is checked against the vertex's own normal
                // instead.
                if (glm::dot(glm::cross(b - a, c - a), n) >= 0) {
                    tris.insert(tris.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1)});
                    tris.insert(tris.end(), {id(i, j), id(i + 1, j + 1), id(i, j + 1)});
                } else {
                    tris.insert(tris.end(), {id(i, j), id(i + 1, j + 1), id(i + 1, j)});
                    tris.insert(tris.end(), {id(i, j), id(i, j + 1), id(i + 1, j + 1)});
                }
            }
        auto m = std::make_shared<vq::Mesh>("Ring");
        m->SetVertices(verts);
        m->SetNormals(normals);
        m->SetTriangles(tris);
        m->RecalculateBounds();
        return m;
    }();
    return mesh;
}

vq::MeshPtr SpikeMesh() {
    // The front ring has zero size, so its points meet in the tip at z 0.5 and the triangles lying
    // wholly on it have no area. The base corners are 0.2 from the axis.
    static vq::MeshPtr mesh = Loft("Spike", {0.5f, -0.5f}, {0.0f, 0.2f}, {0.0f, 0.2f}, {0.0f, 0.0f}, 4);
    return mesh;
}

vq::SceneObject* Part(vq::SceneObject* parent, const std::string& name, vq::MeshPtr mesh, vq::MaterialPtr material,
                      const PartPlace& at) {
    auto* o = vq::SceneObject::Create(name, parent);
    o->transform().SetLocalPosition(at.pos);
    o->transform().SetLocalScale(at.scale);
    o->transform().SetLocalEulerAngles(at.euler);
    o->AddComponent<vq::MeshRenderer>(std::move(mesh), std::move(material));
    return o;
}

// The cube has unit sides, so a size of {2, 1, 3} gives a box 2 wide, 1 tall and 3 deep, before
// any scale of the parent.
vq::SceneObject* Box(vq::SceneObject* parent, const std::string& name, vq::MaterialPtr material, const BoxPlace& at) {
    return Part(parent, name, vq::Mesh::Primitive(vq::PrimitiveType::Cube), std::move(material),
                {.pos = at.pos, .scale = at.size, .euler = at.euler});
}

}  // namespace scene
