#pragma once
// The GL driver is unloaded when its context goes, and LeakSanitizer then cannot name the driver's
// own one-off allocations. Keeping every library loaded so far resident until exit (call this while
// a context exists) lets those allocations stay reachable and the leak report stay clean.
#include <dlfcn.h>
#include <link.h>

namespace vq::test {

inline void KeepGlDriverLoaded() {
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, std::size_t, void*) -> int {
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace vq::test
