#pragma once
// Position, rotation and scale of a scene object, local to its parent, with cached world values.
//
// The world rotation, the world matrix and its inverse are each computed once after a change and
// then read from the cache. A change marks the transform and its subtree dirty; the walk stops at a
// node that is dirty already, because a dirty node's subtree always is. Moving or scaling leaves the
// world rotations of the subtree valid; only a rotation change dirties those. The world position is
// cached on its own: turning a transform does not move it, so reading its position after a turn
// costs nothing.
//
// Coordinates are left-handed like the game's world: x right, y up, z forward. Euler angles are in
// degrees and apply roll about z, then pitch about x, then yaw about y.
#include <string_view>
#include <vector>

#include "MathTypes.h"

namespace vq {

class SceneObject;

enum class Space { Self, World };

class Transform {
public:
    explicit Transform(SceneObject* owner) : owner_(owner) {}
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    SceneObject* gameObject() const { return owner_; }

    // World pose (read from the cache, inline, when nothing above changed since the last read).
    Vector3 position() const { return positionDirty_ ? ComputePosition() : worldPosition_; }
    void SetPosition(const Vector3& p);
    Quaternion rotation() const { return rotationDirty_ ? WorldRotation() : worldRotation_; }
    void SetRotation(const Quaternion& q);
    Vector3 eulerAngles() const;
    void SetEulerAngles(const Vector3& degrees);
    Vector3 lossyScale() const;

    // Local pose.
    const Vector3& localPosition() const { return localPosition_; }
    void SetLocalPosition(const Vector3& p) {
        localPosition_ = p;
        Changed(true, false);
    }
    const Quaternion& localRotation() const { return localRotation_; }
    void SetLocalRotation(const Quaternion& q) {
        localRotation_ = q;
        Changed(false, true);
    }
    Vector3 localEulerAngles() const;
    void SetLocalEulerAngles(const Vector3& degrees);
    const Vector3& localScale() const { return localScale_; }
    void SetLocalScale(const Vector3& s);
    void SetPositionAndRotation(const Vector3& p, const Quaternion& q);

    Vector3 forward() const;
    Vector3 right() const;
    Vector3 up() const;

    const Matrix4& localToWorldMatrix() const;
    Matrix4 worldToLocalMatrix() const;
    Vector3 TransformPoint(const Vector3& p) const;
    Vector3 InverseTransformPoint(const Vector3& p) const;
    Vector3 TransformDirection(const Vector3& d) const;

    void Translate(const Vector3& d, Space space = Space::Self);
    void Rotate(const Vector3& eulerDegrees, Space space = Space::Self);
    void Rotate(const Vector3& axis, float degrees, Space space = Space::Self);
    void LookAt(const Vector3& worldPoint, const Vector3& worldUp = Vector3(0, 1, 0));

    // Hierarchy.
    Transform* parent() const { return parent_; }
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    int childCount() const { return static_cast<int>(children_.size()); }
    Transform* GetChild(int i) const { return children_[static_cast<size_t>(i)]; }
    const std::vector<Transform*>& children() const { return children_; }
    // A direct child by name; "a/b" walks down the path.
    Transform* Find(std::string_view name) const;
    bool IsChildOf(const Transform* other) const;
    Transform* root();
    int GetSiblingIndex() const;
    void SetAsLastSibling();
    void SetAsFirstSibling();
    void SetSiblingIndex(int index);

    // Bumped whenever this transform's world pose may have changed; lets physics and renderers skip
    // work for objects that did not move.
    std::uint32_t version() const { return version_; }

    // The tree epoch: a count that a pass over a tree (the UI's) advances when it begins. Each
    // transform keeps the epoch of the last change at it or anywhere below it: its local pose, its
    // children and their order, its object's activity, components and their switches, and what a
    // module marks with MarkTreeChanged (the UI's rectangle fields). So a pass that kept a subtree's
    // result at epoch E may keep it while treeChangedAt() < E: one compare for the whole subtree.
    static std::uint32_t treeEpoch() { return treeEpoch_; }
    static void AdvanceTreeEpoch() { ++treeEpoch_; }
    std::uint32_t treeChangedAt() const { return treeChangedAt_; }
    // Marks a change at this transform and every parent (stopping where one was marked already in
    // this epoch: its parents were marked with it).
    void MarkTreeChanged() {
        if (treeChangedAt_ != treeEpoch_) MarkTreeChangedUp();
    }

private:
    friend class SceneObject;
    friend class Engine;
    // A change of this transform's own values. `moved`: its world position changes (a turn or a
    // scale of its own does not move it); `turned`: its world rotation changes. Either way the
    // subtree's matrices and positions change.
    // Inline: an object moved every frame (decor, pickups) has no children to tell.
    void Changed(bool moved, bool turned) {
        ++version_;
        matrixDirty_ = true;
        if (moved) positionDirty_ = true;
        if (turned) rotationDirty_ = true;
        MarkTreeChanged();
        if (!children_.empty()) TellChildren(turned);
    }
    void MarkTreeChangedUp();
    void TellChildren(bool turned);
    void InheritChange(bool turned);
    // Every cache of the subtree dirty: after a change of parent.
    void ForceDirty();
    void DetachFromParent();
    const Quaternion& WorldRotation() const;
    Vector3 ComputePosition() const;
    const Quaternion& WorldRotationInverse() const;

    SceneObject* owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vector3 localPosition_{0, 0, 0};
    Quaternion localRotation_{1, 0, 0, 0};
    Vector3 localScale_{1, 1, 1};
    mutable Matrix4 world_{1.0f};
    mutable Vector3 worldPosition_{0, 0, 0};
    mutable Matrix4 worldInverse_{1.0f};
    mutable Quaternion worldRotation_{1, 0, 0, 0};
    mutable Quaternion worldRotationInverse_{1, 0, 0, 0};
    mutable bool matrixDirty_ = true;
    mutable bool positionDirty_ = true;
    mutable bool rotationDirty_ = true;
    mutable bool inverseDirty_ = true;
    mutable bool rotationInverseDirty_ = true;
    std::uint32_t version_ = 0;
    std::uint32_t treeChangedAt_ = 0;
    static inline std::uint32_t treeEpoch_ = 1;
};

}  // namespace vq
