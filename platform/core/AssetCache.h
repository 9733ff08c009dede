#pragma once
// Process-wide caches of shared assets (meshes, textures, clips) register a sweep here; the
// "unload unused assets" request runs every sweep, and each drops the entries that only the cache
// still holds (use count 1). What is in use by the scene stays; what was dropped is built or loaded
// again on its next request.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace vq {

struct UnloadReport {
    int meshes = 0;
    int textures = 0;
    int clips = 0;
    std::size_t bytes = 0;  // CPU bytes of the released assets' data
    int total() const { return meshes + textures + clips; }
};

enum class AssetKind { Mesh, Texture, Clip };

class AssetCache {
public:
    using Sweep = std::function<void(UnloadReport&)>;

    static int Register(Sweep sweep) {
        const int id = ++NextId();
        Sweeps()[id] = std::move(sweep);
        return id;
    }
    static void Unregister(int id) { Sweeps().erase(id); }

    static UnloadReport UnloadUnusedAssets() {
        UnloadReport r;
        for (auto& [id, sweep] : Sweeps()) sweep(r);
        return r;
    }

    // Drops the entries of `cache` (a map of shared pointers) that nobody else holds; `bytesOf`
    // tells the size of one asset's data.
    template <class Map, class Bytes>
    static void SweepMap(Map& cache, AssetKind kind, UnloadReport& r, Bytes bytesOf) {
        for (auto it = cache.begin(); it != cache.end();) {
            if (it->second && it->second.use_count() == 1) {
                r.bytes += bytesOf(*it->second);
                (kind == AssetKind::Mesh ? r.meshes : kind == AssetKind::Texture ? r.textures : r.clips) += 1;
                it = cache.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    static std::map<int, Sweep>& Sweeps() {
        static std::map<int, Sweep> sweeps;
        return sweeps;
    }
    static int& NextId() {
        static int id = 0;
        return id;
    }
};

}  // namespace vq
