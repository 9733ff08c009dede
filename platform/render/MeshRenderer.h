#pragma once
// Draws a mesh with one material per sub-mesh slot (the first is the one that matters for our
// single-sub-mesh primitives). `material()` gives this renderer its own copy on first use, so edits
// never leak into other objects sharing the material; `sharedMaterial()` is the shared one.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Behaviour.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"

namespace vq {

class MeshRenderer : public Behaviour {
public:
    MeshRenderer();
    MeshRenderer(MeshPtr m, MaterialPtr mat);
    ~MeshRenderer() override;

    MeshPtr mesh;

    // The renderer's own instance (copied from the shared material the first time it is asked for).
    Material* material();
    MaterialPtr materialPtr();
    void SetMaterial(MaterialPtr m);
    MaterialPtr sharedMaterial() const { return materials_.empty() ? nullptr : materials_[0]; }
    void SetSharedMaterial(MaterialPtr m);
    const std::vector<MaterialPtr>& sharedMaterials() const { return materials_; }
    void SetSharedMaterials(std::vector<MaterialPtr> m);

    // Off: the renderer is skipped (its object stays).
    bool castShadows = false;
    bool receiveShadows = false;

    // World-space bounds of the mesh.
    Bounds bounds() const;
    bool visible() const { return isActiveAndEnabled() && mesh && sharedMaterial(); }

private:
    std::vector<MaterialPtr> materials_;
    bool ownsFirst_ = false;
};

// An object with a primitive mesh and the default material, the game's "create a cube primitive".
// Other modules (physics) attach their collider through `onCreated`.
struct Primitives {
    static SceneObject* Create(PrimitiveType type, SceneObject* parent = nullptr);
    static inline std::function<void(SceneObject*, PrimitiveType)> onCreated;
};

}  // namespace vq
