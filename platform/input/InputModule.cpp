/*
 * Hooks input sampling into the engine's frame start; installing it twice has no effect, because
 * an existing module is found first.
 */
#include "InputModule.h"

#include "Input.h"
#include "platform/core/Engine.h"

namespace vq {

namespace {
class InputModule final : public EngineModule {
public:
    void OnFrameStart() override { Input::BeginFrame(); }
    const char* ModuleName() const override { return "input"; }
};
}  // namespace

void InstallInput() {
    if (!Engine::Get().GetModule<InputModule>()) Engine::Get().AddModule<InputModule>();
}

}  // namespace vq
