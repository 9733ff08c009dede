// The obstacle pattern file reader: any bytes as patterns.json. Every entry it keeps must be in range
// (lanes 0..2, a known kind), and a set that reads must write and read back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/run/ObstaclePatternSet.h"
#include "platform/core/Log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vq::Log::SetConsole(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto set = ObstaclePatternSet::FromJson(text, &error);
    if (!set) return 0;
    for (const auto& p : set->obstaclePatterns)
        for (const auto& e : p.obstacleRelationalData)
            if (e.lane < 0 || e.lane > 2 || e.zPosition < 0) std::abort();
    const std::string written = set->ToJson();
    auto back = ObstaclePatternSet::FromJson(written, &error);
    if (!back || back->ToJson() != written) std::abort();
    return 0;
}
