#pragma once
// Triangle meshes on the CPU: positions, normals, texture coordinates, vertex colours and indices.
// Renderers upload a mesh on first use and again whenever `version()` changes, so code that edits
// the arrays calls MarkChanged() (the Set* helpers do it for you).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/MathTypes.h"

namespace vq {

enum class PrimitiveType : std::uint8_t { Cube, Sphere, Cylinder, Capsule, Plane, Quad };

// Axis-aligned box given by centre and half extents.
struct Bounds {
    Vector3 center{0, 0, 0};
    Vector3 extents{0, 0, 0};
    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    bool Contains(const Vector3& p) const;
    void Encapsulate(const Vector3& p);
    // The box around this one after `m` (a world matrix) is applied.
    Bounds Transformed(const Matrix4& m) const;
};

class Mesh {
public:
    Mesh();
    explicit Mesh(std::string n);
    // A copy gets its own identity, so renderers cache it separately.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);

    std::string name;

    const std::vector<Vector3>& vertices() const { return vertices_; }
    const std::vector<Vector3>& normals() const { return normals_; }
    const std::vector<Vector2>& uv() const { return uv_; }
    const std::vector<Color>& colors() const { return colors_; }
    const std::vector<std::uint32_t>& triangles() const { return triangles_; }

    void SetVertices(std::vector<Vector3> v);
    void SetNormals(std::vector<Vector3> n);
    void SetUVs(std::vector<Vector2> uv);
    void SetColors(std::vector<Color> c);
    // Three indices per triangle, clockwise seen from the front (left-handed world).
    void SetTriangles(std::vector<std::uint32_t> t);
    void Clear();

    // Smooth normals from the triangles (area weighted).
    void RecalculateNormals();
    void RecalculateBounds();
    const Bounds& bounds() const { return bounds_; }

    // Empty when the mesh is drawable; otherwise why not (index out of range, sizes that differ...).
    std::string Validate() const;

    std::uint64_t id() const { return id_; }
    std::uint32_t version() const { return version_; }
    void MarkChanged() { ++version_; }

    // Shared, immutable-by-convention primitive meshes (unit size, centred at the origin):
    // cube 1×1×1, sphere diameter 1, cylinder height 2 diameter 1, capsule height 2 diameter 1,
    // plane 10×10 in x/z facing +y, quad 1×1 in x/y facing −z (towards a default camera).
    static std::shared_ptr<Mesh> Primitive(PrimitiveType type);
    static std::shared_ptr<Mesh> CreatePrimitive(PrimitiveType type);  // a fresh, editable copy

private:
    std::vector<Vector3> vertices_;
    std::vector<Vector3> normals_;
    std::vector<Vector2> uv_;
    std::vector<Color> colors_;
    std::vector<std::uint32_t> triangles_;
    Bounds bounds_;
    std::uint64_t id_;
    std::uint32_t version_ = 1;
};

using MeshPtr = std::shared_ptr<Mesh>;

const char* PrimitiveName(PrimitiveType type);

}  // namespace vq
