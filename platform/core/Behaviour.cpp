/*
 * Passes a behaviour's enabled switch and routine calls on to the Engine singleton, which delivers
 * the callbacks and owns the routine states.
 */
#include "Behaviour.h"

#include <typeinfo>

#include <cxxabi.h>

#include "Engine.h"

namespace vq {

Behaviour::Behaviour() = default;
Behaviour::~Behaviour() = default;

void Behaviour::SetEnabled(bool e) {
    if (enabled_ == e) return;
    // Set before the engine is told: OnEnabledChanged reads this flag to choose between enabling
    // and disabling.
    enabled_ = e;
    if (owner_) owner_->transform().MarkTreeChanged();
    if (owner_) Engine::Get().OnEnabledChanged(this);
}

RoutineHandle Behaviour::StartRoutine(Routine routine) { return Engine::Get().StartRoutine(this, std::move(routine)); }
void Behaviour::StopRoutine(RoutineHandle& handle) {
    Engine::Get().StopRoutine(this, handle.id);
    // The engine ignores id 0, so a second stop through this handle does nothing.
    handle.id = 0;
}
void Behaviour::StopRoutine(const RoutineHandle& handle) { Engine::Get().StopRoutine(this, handle.id); }
void Behaviour::StopAllRoutines() { Engine::Get().StopAllRoutines(this); }

std::string Behaviour::DebugName() const {
    const char* mangled = typeid(*this).name();
    int status = 0;
    char* dem = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string type = (status == 0 && dem) ? dem : mangled;
    // The demangled name is malloc'ed; free accepts the null of a failed call.
    std::free(dem);
    // Keeps what follows the last "::", so "vq::Door" gives "Door".
    if (auto p = type.rfind("::"); p != std::string::npos) type = type.substr(p + 2);
    return (owner_ ? owner_->name : std::string("?")) + " (" + type + ")";
}

}  // namespace vq
