/*
 * Links each object to its life record, which the destructor clears so that remaining refs read
 * null.
 */
#include "Object.h"

#include "Engine.h"

namespace vq {

Object::Object() : life_(std::make_shared<detail::Life>()) {
    life_->obj = this;
    instanceId_ = Engine::Get().NextInstanceId();
}

Object::~Object() { life_->obj = nullptr; }

}  // namespace vq
