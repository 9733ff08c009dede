/*
 * Generates the primitive shapes and maintains the arrays, bounds and identity of CPU meshes.
 * CreatePrimitive has Build run one shape function, which appends to a Builder, then moves the
 * finished arrays into a new Mesh; Primitive hands out a cached result of the same path. Each
 * setter ends in MarkChanged, and ids come from one process-wide counter. Array sizes are not
 * checked while editing: between setters they may disagree, and Validate reports the first
 * mismatch.
 */
#include "platform/render/Mesh.h"

#include <array>
#include <atomic>
#include <cmath>
#include <fmt/format.h>

namespace vq {

namespace {
// Starts at 1, and is atomic so that meshes constructed on different threads still get distinct
// ids.
std::atomic<std::uint64_t> g_nextMeshId{1};
constexpr float kPi = 3.14159265358979323846f;

// Builders append to these arrays; every triangle is clockwise seen from outside, which makes
// cross(b - a, c - a) point outwards in our left-handed world.
struct Builder {
    std::vector<Vector3> v;
    std::vector<Vector3> n;
    std::vector<Vector2> uv;
    std::vector<std::uint32_t> t;
    std::uint32_t Add(Vector3 p, Vector3 nn, Vector2 tc) {
        v.push_back(p);
        n.push_back(nn);
        uv.push_back(tc);
        return static_cast<std::uint32_t>(v.size() - 1);
    }
    // Quad a b c d in clockwise order seen from the front.
    void Quad(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        t.insert(t.end(), {a, b, c, a, c, d});
    }
};

// A flat rectangle centred at `c`, spanned by `right` and `up` (seen from the front, i.e. from the
// side `normal` points to, `right` goes right and `up` goes up).
void Face(Builder& b, Vector3 c, Vector3 right, Vector3 up, Vector3 normal) {
    // Corners go bottom left, top left, top right, bottom right. right and up are half edges, so
    // 0.5 gives a side of 1. normal is stored as given and has to point along cross(up, right), or
    // shading and winding would disagree.
    auto p0 = b.Add(c - right - up, normal, {0, 0});
    auto p1 = b.Add(c - right + up, normal, {0, 1});
    auto p2 = b.Add(c + right + up, normal, {1, 1});
    auto p3 = b.Add(c + right - up, normal, {1, 0});
    b.Quad(p0, p1, p2, p3);
}

// The six faces, each given as (centre, right, up) seen from outside.
void BuildCube(Builder& b) {
    const float h = 0.5f;
    Face(b, {0, 0, -h}, {h, 0, 0}, {0, h, 0}, {0, 0, -1});   // front (towards -z)
    Face(b, {0, 0, h}, {-h, 0, 0}, {0, h, 0}, {0, 0, 1});    // back
    Face(b, {h, 0, 0}, {0, 0, h}, {0, h, 0}, {1, 0, 0});     // right
    Face(b, {-h, 0, 0}, {0, 0, -h}, {0, h, 0}, {-1, 0, 0});  // left
    Face(b, {0, h, 0}, {h, 0, 0}, {0, 0, h}, {0, 1, 0});     // top
    Face(b, {0, -h, 0}, {h, 0, 0}, {0, 0, -h}, {0, -1, 0});  // bottom
}

// Latitude/longitude ring surface from the bottom pole to the top, each ring with `segments`+1
// vertices (the seam duplicated for texture coordinates). A capsule (halfCylinder > 0) repeats the
// equator ring, lowered and raised, so its straight middle has horizontal normals.
void BuildSphereLike(Builder& b, int segments, int rings, float radius, float halfCylinder) {
    struct Ring {
        float lat, offset, v;
    };
    std::vector<Ring> ringList;
    for (int r = 0; r <= rings; ++r) {
        float lat = -kPi / 2 + kPi * static_cast<float>(r) / static_cast<float>(rings);
        float v = static_cast<float>(r) / static_cast<float>(rings);
        // Only an even ring count has a ring exactly at the equator: with 16 it is r = 8, latitude
        // 0. Splitting it makes 18 rings out of 17.
        if (halfCylinder > 0.0f && r * 2 == rings) {
            ringList.push_back({lat, -halfCylinder, v});
            ringList.push_back({lat, halfCylinder, v});
        } else {
            ringList.push_back({lat, halfCylinder > 0.0f ? (r * 2 < rings ? -halfCylinder : halfCylinder) : 0.0f, v});
        }
    }
    const std::uint32_t base = static_cast<std::uint32_t>(b.v.size());
    for (const Ring& ring : ringList) {
        // At the poles cr is practically 0, so the whole ring falls on one point but keeps
        // separate texture coordinates.
        float y = std::sin(ring.lat), cr = std::cos(ring.lat);
        for (int s = 0; s <= segments; ++s) {
            float lon = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            Vector3 n{cr * std::sin(lon), y, cr * std::cos(lon)};
            b.Add(n * radius + Vector3(0, ring.offset, 0), n, {static_cast<float>(s) / static_cast<float>(segments), ring.v});
        }
    }
    const std::uint32_t stride = static_cast<std::uint32_t>(segments + 1);
    for (std::size_t r = 0; r + 1 < ringList.size(); ++r)
        for (int s = 0; s < segments; ++s) {
            // a and up share a longitude on neighbouring rings. With 32 segments the stride is 33,
            // so ring 2, segment 5 is base + 71. Next to a pole one of the two triangles has zero
            // area.
            std::uint32_t a = base + static_cast<std::uint32_t>(r) * stride + static_cast<std::uint32_t>(s);
            std::uint32_t up = a + stride;
            // Longitude grows from +z towards +x, which is rightwards seen from outside.
            b.t.insert(b.t.end(), {a, a + 1, up + 1, a, up + 1, up});
        }
}

void BuildCylinder(Builder& b, int segments) {
    const float r = 0.5f, h = 1.0f;
    // Side.
    std::uint32_t base = static_cast<std::uint32_t>(b.v.size());
    for (int s = 0; s <= segments; ++s) {
        float lon = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
        Vector3 n{std::sin(lon), 0, std::cos(lon)};
        float u = static_cast<float>(s) / static_cast<float>(segments);
        // Bottom and top alternate, so column s has its bottom at base + 2s and its top right
        // after; the index loop below depends on this.
        b.Add(n * r + Vector3(0, -h, 0), n, {u, 0});
        b.Add(n * r + Vector3(0, h, 0), n, {u, 1});
    }
    for (int s = 0; s < segments; ++s) {
        std::uint32_t a = base + static_cast<std::uint32_t>(s) * 2;
        b.t.insert(b.t.end(), {a, a + 2, a + 3, a, a + 3, a + 1});
    }
    // Caps.
    for (int cap = 0; cap < 2; ++cap) {
        float y = cap == 0 ? h : -h;
        Vector3 n{0, cap == 0 ? 1.0f : -1.0f, 0};
        std::uint32_t centre = b.Add({0, y, 0}, n, {0.5f, 0.5f});
        std::uint32_t first = static_cast<std::uint32_t>(b.v.size());
        for (int s = 0; s <= segments; ++s) {
            float lon = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            float x = std::sin(lon), z = std::cos(lon);
            b.Add({x * r, y, z * r}, n, {0.5f + x * 0.5f, 0.5f + z * 0.5f});
        }
        for (int s = 0; s < segments; ++s) {
            std::uint32_t a = first + static_cast<std::uint32_t>(s);
            // Growing longitude winds clockwise seen from above, so the bottom cap swaps the last
            // two indices to face down.
            if (cap == 0)
                b.t.insert(b.t.end(), {centre, a, a + 1});
            else
                b.t.insert(b.t.end(), {centre, a + 1, a});
        }
    }
}

void Build(PrimitiveType type, Builder& b) {
    switch (type) {
        case PrimitiveType::Cube: BuildCube(b); break;
        case PrimitiveType::Sphere: BuildSphereLike(b, 32, 16, 0.5f, 0.0f); break;
        case PrimitiveType::Capsule: BuildSphereLike(b, 32, 16, 0.5f, 0.5f); break;
        case PrimitiveType::Cylinder: BuildCylinder(b, 32); break;
        case PrimitiveType::Plane: {
            const int cells = 10;
            std::uint32_t base = 0;
            for (int z = 0; z <= cells; ++z)
                for (int x = 0; x <= cells; ++x) {
                    float fx = static_cast<float>(x) / cells, fz = static_cast<float>(z) / cells;
                    // Cells are 1 unit wide: x = 3 gives fx = 0.3 and position -2. The 11 × 11
                    // vertices make 200 triangles.
                    b.Add({-5 + 10 * fx, 0, -5 + 10 * fz}, {0, 1, 0}, {fx, fz});
                }
            for (int z = 0; z < cells; ++z)
                for (int x = 0; x < cells; ++x) {
                    std::uint32_t a = base + static_cast<std::uint32_t>(z * (cells + 1) + x);
                    std::uint32_t up = a + cells + 1;
                    b.Quad(a, up, up + 1, a + 1);
                }
            break;
        }
        case PrimitiveType::Quad: Face(b, {0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}, {0, 0, -1}); break;
    }
}
}  // namespace

const char* PrimitiveName(PrimitiveType type) {
    switch (type) {
        case PrimitiveType::Cube: return "Cube";
        case PrimitiveType::Sphere: return "Sphere";
        case PrimitiveType::Cylinder: return "Cylinder";
        case PrimitiveType::Capsule: return "Capsule";
        case PrimitiveType::Plane: return "Plane";
        case PrimitiveType::Quad: return "Quad";
    }
    return "Mesh";
}

bool Bounds::Contains(const Vector3& p) const {
    Vector3 lo = min(), hi = max();
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

void Bounds::Encapsulate(const Vector3& p) {
    // Both corners are computed before center and extents change, since min() and max() read both.
    // The old box still counts when it is empty: adding (2, 0, 0) to a default Bounds gives centre
    // (1, 0, 0) and extents (1, 0, 0).
    Vector3 lo = glm::min(min(), p), hi = glm::max(max(), p);
    center = (lo + hi) * 0.5f;
    extents = (hi - lo) * 0.5f;
}

Bounds Bounds::Transformed(const Matrix4& m) const {
    Vector3 c = Vector3(m * Vector4(center, 1.0f));
    Vector3 e{0, 0, 0};
    // m[j][i] is column j, row i. Absolute values add up the farthest reach on each world axis:
    // half extents of 1 turned 45 degrees about y reach 0.707 + 0.707 = 1.414 along x. The result
    // encloses the turned box but can be looser than bounds taken from the vertices.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) e[i] += std::fabs(m[j][i]) * extents[j];
    return {c, e};
}

Mesh::Mesh() : id_(g_nextMeshId++) {}
Mesh::Mesh(std::string n) : name(std::move(n)), id_(g_nextMeshId++) {}
Mesh::Mesh(const Mesh& o)
    : name(o.name), vertices_(o.vertices_), normals_(o.normals_), uv_(o.uv_), colors_(o.colors_),
      triangles_(o.triangles_), bounds_(o.bounds_), id_(g_nextMeshId++) {}
// Assignment keeps this mesh's id and advances its own version instead of taking the other's, so a
// renderer that cached it sees a change. Self-assignment changes nothing.
Mesh& Mesh::operator=(const Mesh& o) {
    if (this != &o) {
        name = o.name;
        vertices_ = o.vertices_;
        normals_ = o.normals_;
        uv_ = o.uv_;
        colors_ = o.colors_;
        triangles_ = o.triangles_;
        bounds_ = o.bounds_;
        MarkChanged();
    }
    return *this;
}

// Of the setters only this one refreshes the bounds, which depend on positions alone. The other
// arrays keep their old length until set too.
void Mesh::SetVertices(std::vector<Vector3> v) {
    vertices_ = std::move(v);
    RecalculateBounds();
    MarkChanged();
}
void Mesh::SetNormals(std::vector<Vector3> n) {
    normals_ = std::move(n);
    MarkChanged();
}
void Mesh::SetUVs(std::vector<Vector2> uv) {
    uv_ = std::move(uv);
    MarkChanged();
}
void Mesh::SetColors(std::vector<Color> c) {
    colors_ = std::move(c);
    MarkChanged();
}
void Mesh::SetTriangles(std::vector<std::uint32_t> t) {
    triangles_ = std::move(t);
    MarkChanged();
}
void Mesh::Clear() {
    vertices_.clear();
    normals_.clear();
    uv_.clear();
    colors_.clear();
    triangles_.clear();
    bounds_ = {};
    MarkChanged();
}

void Mesh::RecalculateNormals() {
    std::vector<Vector3> acc(vertices_.size(), Vector3(0));
    // A trailing incomplete triangle is ignored and one with an index out of range is skipped, so
    // a mesh that fails Validate can still be processed.
    for (std::size_t i = 0; i + 2 < triangles_.size(); i += 3) {
        std::uint32_t a = triangles_[i], b = triangles_[i + 1], c = triangles_[i + 2];
        if (a >= vertices_.size() || b >= vertices_.size() || c >= vertices_.size()) continue;
        // The cross product's length is twice the triangle's area, so adding it unnormalised is
        // what gives large triangles more weight.
        Vector3 n = glm::cross(vertices_[b] - vertices_[a], vertices_[c] - vertices_[a]);
        acc[a] += n;
        acc[b] += n;
        acc[c] += n;
    }
    for (auto& n : acc) {
        float len = glm::length(n);
        // Vertices without a triangle, or whose contributions cancel out, would divide by about
        // zero; they get straight up instead.
        n = len > 1e-12f ? n / len : Vector3(0, 1, 0);
    }
    normals_ = std::move(acc);
    MarkChanged();
}

void Mesh::RecalculateBounds() {
    if (vertices_.empty()) {
        bounds_ = {};
        return;
    }
    Vector3 lo = vertices_[0], hi = vertices_[0];
    for (const auto& v : vertices_) {
        lo = glm::min(lo, v);
        hi = glm::max(hi, v);
    }
    bounds_ = {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

std::string Mesh::Validate() const {
    if (triangles_.size() % 3 != 0)
        return fmt::format("mesh '{}': {} indices is not a whole number of triangles", name, triangles_.size());
    for (std::size_t i = 0; i < triangles_.size(); ++i)
        if (triangles_[i] >= vertices_.size())
            return fmt::format("mesh '{}': index {} at position {} is out of range ({} vertices)", name,
                               triangles_[i], i, vertices_.size());
    auto check = [&](std::size_t n, const char* what) -> std::string {
        // Zero means the attribute is absent and passes; any other size has to match the vertices
        // one to one.
        if (n != 0 && n != vertices_.size())
            return fmt::format("mesh '{}': {} {} for {} vertices", name, n, what, vertices_.size());
        return {};
    };
    if (auto e = check(normals_.size(), "normals"); !e.empty()) return e;
    if (auto e = check(uv_.size(), "texture coordinates"); !e.empty()) return e;
    if (auto e = check(colors_.size(), "colours"); !e.empty()) return e;
    return {};
}

MeshPtr Mesh::CreatePrimitive(PrimitiveType type) {
    Builder b;
    Build(type, b);
    auto m = std::make_shared<Mesh>(PrimitiveName(type));
    m->normals_ = std::move(b.n);
    m->uv_ = std::move(b.uv);
    m->triangles_ = std::move(b.t);
    // Comes last because it computes the bounds and marks the change once for all four arrays; the
    // others were filled directly.
    m->SetVertices(std::move(b.v));
    return m;
}

MeshPtr Mesh::Primitive(PrimitiveType type) {
    // Filled on first request and indexed by enum value, so the size has to grow with
    // PrimitiveType. Callers share one mesh, so an edit shows up wherever that primitive is used.
    static std::array<MeshPtr, 6> cache;
    auto& slot = cache[static_cast<std::size_t>(type)];
    if (!slot) slot = CreatePrimitive(type);
    return slot;
}

}  // namespace vq
