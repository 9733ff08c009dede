#include "Transform.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "Mathf.h"
#include "SceneObject.h"

namespace vq {

void Transform::MarkDirty(bool rotation) {
    ++version_;
    const bool walk = !matrixDirty_ || (rotation && !rotationDirty_);
    matrixDirty_ = true;
    if (rotation) rotationDirty_ = true;
    if (!walk) return;
    for (Transform* c : children_) c->MarkDirty(rotation);
}

void Transform::ForceDirty() {
    matrixDirty_ = false;
    rotationDirty_ = false;
    MarkDirty(true);
}

const Matrix4& Transform::localToWorldMatrix() const {
    if (matrixDirty_) {
        Matrix4 local = glm::translate(Matrix4(1.0f), localPosition_) * glm::mat4_cast(localRotation_) *
                        glm::scale(Matrix4(1.0f), localScale_);
        world_ = parent_ ? parent_->localToWorldMatrix() * local : local;
        matrixDirty_ = false;
        inverseDirty_ = true;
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

Vector3 Transform::position() const { return Vector3(localToWorldMatrix()[3]); }

void Transform::SetPosition(const Vector3& p) {
    if (parent_) {
        SetLocalPosition(Vector3(parent_->worldToLocalMatrix() * Vector4(p, 1.0f)));
    } else {
        SetLocalPosition(p);
    }
}

const Quaternion& Transform::WorldRotation() const {
    if (rotationDirty_) {
        worldRotation_ = parent_ ? parent_->WorldRotation() * localRotation_ : localRotation_;
        rotationDirty_ = false;
    }
    return worldRotation_;
}

Quaternion Transform::rotation() const { return WorldRotation(); }

void Transform::SetRotation(const Quaternion& q) {
    SetLocalRotation(parent_ ? glm::normalize(glm::inverse(parent_->WorldRotation()) * q) : glm::normalize(q));
}

Vector3 Transform::eulerAngles() const { return Mathf::ToEuler(rotation()); }
void Transform::SetEulerAngles(const Vector3& d) { SetRotation(Mathf::Euler(d)); }

Vector3 Transform::lossyScale() const {
    return parent_ ? parent_->lossyScale() * localScale_ : localScale_;
}

void Transform::SetLocalPosition(const Vector3& p) {
    localPosition_ = p;
    MarkDirty(false);
}
void Transform::SetLocalRotation(const Quaternion& q) {
    localRotation_ = q;
    MarkDirty(true);
}
Vector3 Transform::localEulerAngles() const { return Mathf::ToEuler(localRotation_); }
void Transform::SetLocalEulerAngles(const Vector3& d) { SetLocalRotation(Mathf::Euler(d)); }
void Transform::SetLocalScale(const Vector3& s) {
    localScale_ = s;
    MarkDirty(false);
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
    if (space == Space::Self)
        SetLocalRotation(glm::normalize(localRotation_ * Mathf::AngleAxis(degrees, axis)));
    else
        SetRotation(Mathf::AngleAxis(degrees, axis) * WorldRotation());
}

void Transform::LookAt(const Vector3& worldPoint, const Vector3& worldUp) {
    Vector3 dir = worldPoint - position();
    if (glm::dot(dir, dir) < 1e-12f) return;
    SetRotation(Mathf::LookRotation(dir, worldUp));
}

void Transform::DetachFromParent() {
    if (!parent_) return;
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
    if (worldPositionStays) {
        if (parent_) {
            localPosition_ = Vector3(parent_->worldToLocalMatrix() * Vector4(wp, 1.0f));
            localRotation_ = glm::normalize(glm::inverse(parent_->WorldRotation()) * wr);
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
}
void Transform::SetAsLastSibling() { SetSiblingIndex(1 << 30); }
void Transform::SetAsFirstSibling() { SetSiblingIndex(0); }

}  // namespace vq
