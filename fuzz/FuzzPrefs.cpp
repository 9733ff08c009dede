// The preference file reader: any bytes as prefs.json. A file that loads must save and load again to
// the same store (nothing the reader accepts may be written in a form it then refuses).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/Log.h"
#include "platform/storage/Prefs.h"

namespace fs = std::filesystem;

namespace {
fs::path Folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vq_fuzz_prefs_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vq::Log::SetConsole(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = Folder() / "prefs.json";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Folder(), ec)) fs::remove(e.path(), ec);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    vq::Prefs::ResetForTests();
    if (!vq::Prefs::Load(file)) return 0;
    const std::string first = vq::Prefs::ToJsonText();
    if (!vq::Prefs::Save()) std::abort();
    vq::Prefs::ResetForTests();
    if (!vq::Prefs::Load(file)) std::abort();
    if (vq::Prefs::ToJsonText() != first) std::abort();
    return 0;
}
