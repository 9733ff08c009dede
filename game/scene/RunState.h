#pragma once
// The run's state as one JSON document: what `dump state` writes, and what a replay compares.
#include <string>

namespace scene {
std::string RunStateJson();
}  // namespace scene
