#pragma once
// Hands finished HTTP transfers to the main thread at the start of every frame, so that every
// routine polling a request in that frame sees the same state.
#include "platform/core/Engine.h"
#include "platform/net/HttpRequest.h"

namespace vq {

class NetModule final : public EngineModule {
public:
    void OnFrameStart() override { HttpClient::DispatchCompletions(); }
    const char* ModuleName() const override { return "net"; }
};

}  // namespace vq
