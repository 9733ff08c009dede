#pragma once
// Building blocks of the game scene: the palette of materials, procedural meshes and small helpers
// that put a visual part (mesh + material) under an object.
#include <memory>
#include <string>

#include "platform/core/Engine.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace scene {

// Opaque lit material.
vq::MaterialPtr Lit(vq::Color color, float metallic = 0.2f, float gloss = 0.5f);
// Lit material that glows in `glow` (the renderer adds emission × intensity).
vq::MaterialPtr Glow(vq::Color base, vq::Color glow, float intensity = 1.5f);
// Translucent material: the standard shader switched to alpha blending.
vq::MaterialPtr Transparent(vq::Color color, vq::Color glow = vq::Color::Black(), float intensity = 1.0f);

// The engine's primitives, shared.
vq::MeshPtr Sphere();
vq::MeshPtr Cylinder();

// Procedural meshes (built once, shared).
vq::MeshPtr HullMesh();       // the ship's fuselage: a tapered, flattened body along +z
vq::MeshPtr WingMesh();       // a swept wing, right side (mirror with a negative x scale)
vq::MeshPtr RockMesh(int variant);  // a lumpy asteroid of diameter about 1
vq::MeshPtr RingMesh();       // a flat torus of outer diameter 1 in the x/y plane
vq::MeshPtr SpikeMesh();      // a four-sided spike along +z

// Where a part sits under its parent, written with designated initialisers
// (`{.pos = {0, 1, 0}, .scale = {2, 2, 2}}`) so that a position and a scale cannot trade places.
struct PartPlace {
    vq::Vector3 pos{0, 0, 0};
    vq::Vector3 scale{1, 1, 1};
    vq::Vector3 euler{0, 0, 0};  // local Euler angles, degrees
};
struct BoxPlace {
    vq::Vector3 pos{0, 0, 0};
    vq::Vector3 size{1, 1, 1};  // the unit cube's scale
    vq::Vector3 euler{0, 0, 0};
};

// A child named `name` showing `mesh` with `material`.
vq::SceneObject* Part(vq::SceneObject* parent, const std::string& name, vq::MeshPtr mesh, vq::MaterialPtr material,
                      const PartPlace& at);
vq::SceneObject* Box(vq::SceneObject* parent, const std::string& name, vq::MaterialPtr material, const BoxPlace& at);

// Turns every triangle of a star-shaped mesh so that it faces away from `centre`.
void OrientOutwards(vq::Mesh& mesh, vq::Vector3 centre);

}  // namespace scene
