#include "Transform.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <glm/gtc/matrix_transform.hpp>

#include "Mathf.h"
#include "SceneObject.h"

namespace vq {

namespace {
// Many objects are turned by the same step in a frame (a field of spinning decor): the last turns
// asked for are remembered. Keyed by the bits of the inputs, so the result is exactly what
// AngleAxis gives.
// A product of unit quaternions is unit up to rounding (a few 1e-8 per product). One Newton step
// towards length 1, q (3 - |q|²) / 2, takes that drift to its square: no square root and no
// division, where normalising each turn cost most of a spinning object's frame. The error stays
// within rounding however many turns are chained.
inline Quaternion Renormalised(const Quaternion& q) {
    const float n2 = q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z;
    return q * ((3.0f - n2) * 0.5f);
}

struct TurnEntry {
    std::uint32_t key[4];
    Quaternion q;
};
thread_local TurnEntry gTurns[2] = {{{0, 0, 0, 0}, Quaternion(1, 0, 0, 0)}, {{0, 0, 0, 0}, Quaternion(1, 0, 0, 0)}};
thread_local bool gTurnFilled[2] = {false, false};
thread_local int gTurnNext = 0;

[[gnu::noinline]] Quaternion NewTurn(const std::uint32_t key[4], const Vector3& axis, float degrees) {
    TurnEntry& e = gTurns[gTurnNext];
    gTurnFilled[gTurnNext] = true;
    gTurnNext ^= 1;
    std::copy(key, key + 4, e.key);
    e.q = Mathf::AngleAxis(degrees, axis);
    return e.q;
}

// The usual call finds its turn in the first entry: inline, four compares.
[[gnu::always_inline]] inline Quaternion TurnAbout(const Vector3& axis, float degrees) {
    const std::uint32_t key[4] = {std::bit_cast<std::uint32_t>(axis.x), std::bit_cast<std::uint32_t>(axis.y),
                                  std::bit_cast<std::uint32_t>(axis.z), std::bit_cast<std::uint32_t>(degrees)};
    for (int i = 0; i < 2; ++i)
        if (gTurnFilled[i] && std::equal(key, key + 4, gTurns[i].key)) return gTurns[i].q;
    return NewTurn(key, axis, degrees);
}
}  // namespace

void Transform::MarkTreeChangedUp() {
    for (Transform* t = this; t && t->treeChangedAt_ != treeEpoch_; t = t->parent_) t->treeChangedAt_ = treeEpoch_;
}

void Transform::TellChildren(bool turned) {
    for (Transform* c : children_) c->InheritChange(turned);
}

void Transform::InheritChange(bool turned) {
    ++version_;
    const bool walk = !matrixDirty_ || !positionDirty_ || (turned && !rotationDirty_);
    matrixDirty_ = true;
    positionDirty_ = true;
    if (turned) rotationDirty_ = true;
    if (!walk) return;
    for (Transform* c : children_) c->InheritChange(turned);
}

void Transform::ForceDirty() { Changed(true, true); }

const Matrix4& Transform::localToWorldMatrix() const {
    if (matrixDirty_) {
        // translate * rotate * scale, written out: the same values without the two full products.
        const glm::mat3 r = glm::mat3_cast(localRotation_);
        const Vector4 c0(r[0] * localScale_.x, 0.0f), c1(r[1] * localScale_.y, 0.0f), c2(r[2] * localScale_.z, 0.0f);
        const Vector4 c3(localPosition_, 1.0f);
        if (parent_) {
            // Both are affine (last row 0 0 0 1), so the product needs only the first three columns
            // of the parent per column.
            const Matrix4& p = parent_->localToWorldMatrix();
            world_[0] = p[0] * c0.x + p[1] * c0.y + p[2] * c0.z;
            world_[1] = p[0] * c1.x + p[1] * c1.y + p[2] * c1.z;
            world_[2] = p[0] * c2.x + p[1] * c2.y + p[2] * c2.z;
            world_[3] = p[0] * c3.x + p[1] * c3.y + p[2] * c3.z + p[3];
        } else {
            world_ = Matrix4(c0, c1, c2, c3);
        }
        matrixDirty_ = false;
        inverseDirty_ = true;
        worldPosition_ = Vector3(world_[3]);
        positionDirty_ = false;
    }
    return world_;
}

Matrix4 Transform::worldToLocalMatrix() const {
    const Matrix4& m = localToWorldMatrix();
    if (inverseDirty_) {
        worldInverse_ = glm::inverse(m);
        inverseDirty_ = false;
    }
    return worldInverse_;
}

Vector3 Transform::ComputePosition() const {
    // Only the parent's matrix is needed: a turn of this transform alone leaves it where it is.
    if (!matrixDirty_) {
        worldPosition_ = Vector3(world_[3]);
    } else if (parent_) {
        const Matrix4& p = parent_->localToWorldMatrix();
        const Vector4 c3(localPosition_, 1.0f);
        worldPosition_ = Vector3(p[0] * c3.x + p[1] * c3.y + p[2] * c3.z + p[3]);
    } else {
        worldPosition_ = localPosition_;
    }
    positionDirty_ = false;
    return worldPosition_;
}

void Transform::SetPosition(const Vector3& p) {
    if (parent_) {
        // For an unrotated, unscaled parent at (10,0,0), the world point (12,0,0) is stored as
        // (2,0,0).
        SetLocalPosition(Vector3(parent_->worldToLocalMatrix() * Vector4(p, 1.0f)));
    } else {
        SetLocalPosition(p);
    }
}

namespace {
// Most parents (spawners, folders, the track) are never turned; a product with their rotation gives
// the other factor back (up to the sign of a zero component), so it is skipped.
bool IsIdentity(const Quaternion& q) { return q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f; }
}  // namespace

const Quaternion& Transform::WorldRotation() const {
    if (rotationDirty_) {
        if (!parent_) {
            worldRotation_ = localRotation_;
        } else {
            const Quaternion& p = parent_->WorldRotation();
            worldRotation_ = IsIdentity(p) ? localRotation_ : p * localRotation_;
        }
        rotationDirty_ = false;
        rotationInverseDirty_ = true;
    }
    return worldRotation_;
}

const Quaternion& Transform::WorldRotationInverse() const {
    const Quaternion& q = WorldRotation();
    if (rotationInverseDirty_) {
        worldRotationInverse_ = glm::inverse(q);
        rotationInverseDirty_ = false;
    }
    return worldRotationInverse_;
}


void Transform::SetRotation(const Quaternion& q) {
    if (parent_ && !IsIdentity(parent_->WorldRotation())) {
        SetLocalRotation(glm::normalize(parent_->WorldRotationInverse() * q));
    } else {
        SetLocalRotation(glm::normalize(q));
        // Under a parent that is not turned the world rotation is the local one: kept now, it is
        // what the next read would work out (objects turned every frame read it back next frame).
        worldRotation_ = localRotation_;
        rotationDirty_ = false;
        rotationInverseDirty_ = true;
    }
}

Vector3 Transform::eulerAngles() const { return Mathf::ToEuler(rotation()); }
void Transform::SetEulerAngles(const Vector3& d) { SetRotation(Mathf::Euler(d)); }

// A product per axis that ignores the rotations between levels, hence exact only while the axes
// line up: (2,1,1) above (3,1,1) gives (6,1,1).
Vector3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

Vector3 Transform::localEulerAngles() const { return Mathf::ToEuler(localRotation_); }
void Transform::SetLocalEulerAngles(const Vector3& d) { SetLocalRotation(Mathf::Euler(d)); }
void Transform::SetLocalScale(const Vector3& s) {
    localScale_ = s;
    Changed(false, false);
}
void Transform::SetPositionAndRotation(const Vector3& p, const Quaternion& q) {
    SetRotation(q);
    SetPosition(p);
}

Vector3 Transform::forward() const { return WorldRotation() * Vector3(0, 0, 1); }
Vector3 Transform::right() const { return WorldRotation() * Vector3(1, 0, 0); }
Vector3 Transform::up() const { return WorldRotation() * Vector3(0, 1, 0); }

Vector3 Transform::TransformPoint(const Vector3& p) const { return Vector3(localToWorldMatrix() * Vector4(p, 1.0f)); }
Vector3 Transform::InverseTransformPoint(const Vector3& p) const {
    return Vector3(worldToLocalMatrix() * Vector4(p, 1.0f));
}
Vector3 Transform::TransformDirection(const Vector3& d) const { return WorldRotation() * d; }

void Transform::Translate(const Vector3& d, Space space) {
    SetPosition(position() + (space == Space::Self ? WorldRotation() * d : d));
}

void Transform::Rotate(const Vector3& e, Space space) {
    if (space == Space::Self)
        SetLocalRotation(glm::normalize(localRotation_ * Mathf::Euler(e)));
    else
        SetRotation(Mathf::Euler(e) * WorldRotation());
}

void Transform::Rotate(const Vector3& axis, float degrees, Space space) {
    if (space == Space::Self) {
        SetLocalRotation(Renormalised(localRotation_ * TurnAbout(axis, degrees)));
        return;
    }
    const Quaternion q = TurnAbout(axis, degrees) * WorldRotation();
    if (parent_ && !IsIdentity(parent_->WorldRotation())) {
        SetRotation(q);
        return;
    }
    // Under a parent that is not turned (the usual spinning pickup or rock) the turn is the local one.
    localRotation_ = Renormalised(q);
    Changed(false, true);
    worldRotation_ = localRotation_;
    rotationDirty_ = false;
    rotationInverseDirty_ = true;
}

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
    Vector3 dir = worldPoint - position();
    // Closer than a millionth of a unit there is no usable direction, so the rotation stays as it
    // is.
    if (glm::dot(dir, dir) < 1e-12f) return;
    SetRotation(Mathf::LookRotation(dir, worldUp));
}

void Transform::DetachFromParent() {
    if (!parent_) return;
    parent_->MarkTreeChanged();
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    parent_ = nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent_) return;
    for (Transform* t = newParent; t; t = t->parent_)
        if (t == this) return;  // would make a cycle
    Vector3 wp = position();
    Quaternion wr = rotation();
    Vector3 ws = lossyScale();
    DetachFromParent();
    parent_ = newParent;
    if (parent_) parent_->children_.push_back(this);
    // Moved in marked with its new parents: a transform marked in this epoch has marked parents.
    treeChangedAt_ = 0;
    MarkTreeChanged();
    if (worldPositionStays) {
        if (parent_) {
            localPosition_ = Vector3(parent_->worldToLocalMatrix() * Vector4(wp, 1.0f));
            localRotation_ = glm::normalize(parent_->WorldRotationInverse() * wr);
            Vector3 ps = parent_->lossyScale();
            localScale_ = Vector3(ps.x != 0 ? ws.x / ps.x : 0, ps.y != 0 ? ws.y / ps.y : 0, ps.z != 0 ? ws.z / ps.z : 0);
        } else {
            localPosition_ = wp;
            localRotation_ = wr;
            localScale_ = ws;
        }
    }
    ForceDirty();
    if (owner_) owner_->OnParentChanged();
}

// Siblings may share a name: if the first "a" has no "b", "a/b" goes on to try the next "a".
Transform* Transform::Find(std::string_view name) const {
    auto slash = name.find('/');
    std::string_view head = name.substr(0, slash);
    for (Transform* c : children_) {
        if (c->owner_ && c->owner_->name == head) {
            if (slash == std::string_view::npos) return c;
            if (Transform* r = c->Find(name.substr(slash + 1))) return r;
        }
    }
    return nullptr;
}

// A transform counts as a child of itself.
bool Transform::IsChildOf(const Transform* other) const {
    for (const Transform* t = this; t; t = t->parent_)
        if (t == other) return true;
    return false;
}

Transform* Transform::root() {
    Transform* t = this;
    while (t->parent_) t = t->parent_;
    return t;
}

int Transform::GetSiblingIndex() const {
    if (!parent_) return 0;
    auto& s = parent_->children_;
    return static_cast<int>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent_) return;
    auto& s = parent_->children_;
    s.erase(std::remove(s.begin(), s.end(), this), s.end());
    index = std::clamp(index, 0, static_cast<int>(s.size()));
    s.insert(s.begin() + index, this);
    parent_->MarkTreeChanged();
}
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

}  // namespace vq
