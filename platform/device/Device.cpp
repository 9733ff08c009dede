/*
 * Answers questions about the device and app from one state object that is built on first use. The
 * id and the model are looked up at the first request and then served from memory, so a later
 * change on disk goes unnoticed until the cache is cleared. The id takes the longer path through
 * the data folder: read, trim, check, and if that fails, generate and write back.
 */
#include "platform/device/Device.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <random>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/storage/DataFolder.h"
#include "platform/storage/FileIO.h"
#include "platform/storage/Prefs.h"

namespace vq {

namespace {
struct DeviceState {
    std::string id;
    std::string model;
    std::string packageId = "com.velquor.game";
};
DeviceState& S() {
    static DeviceState s;
    return s;
}

constexpr const char* kIdFile = "device_id";

// Upper-case hex fails too, so a file holding such an id is moved aside and replaced.
bool IsValidId(std::string_view t) {
    if (t.size() != 32) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string NewId() {
    unsigned char bytes[16] = {};
    bool ok = false;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // A short read counts as failure: either all 16 bytes arrive or the whole buffer is
        // refilled from random_device.
        ok = ::read(fd, bytes, sizeof bytes) == static_cast<ssize_t>(sizeof bytes);
        ::close(fd);
    }
    if (!ok) {
        std::random_device rd;
        for (auto& b : bytes) b = static_cast<unsigned char>(rd());
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High nibble first: 0xAF becomes "af", so 16 bytes give the 32 digits that IsValidId asks
        // for.
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string Trim(std::string s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(i);
}
}  // namespace

std::string Device::UniqueIdentifier() {
    auto& s = S();
    if (!s.id.empty()) return s.id;
    auto text = DataFolder::ReadText(kIdFile);
    if (text) {
        std::string t = Trim(*text);
        if (IsValidId(t)) return s.id = t;
        // Keep what was there for inspection; a fresh id follows.
        std::string err;
        auto aside = MoveAside(DataFolder::File(kIdFile), &err);
        Log::Error("Device id file {} is unreadable; kept as {}; generating a new id",
                   DataFolder::File(kIdFile).string(), aside.empty() ? err : aside.string());
    }
    s.id = NewId();
    // Trim drops this newline when the file is read back, before the length is checked.
    DataFolder::WriteTextAtomic(kIdFile, s.id + "\n");
    return s.id;
}

std::string Device::Model() {
    auto& s = S();
    if (!s.model.empty()) return s.model;
    auto text = ReadFileText("/sys/class/dmi/id/product_name");
    std::string m = text ? Trim(*text) : std::string();
    // A file that is missing, empty or all whitespace leads here.
    s.model = m.empty() ? "PC" : m;
    return s.model;
}

std::string Device::OperatingSystem() {
    struct utsname u {};
    if (::uname(&u) != 0) return "Unknown";
    return std::string(u.sysname) + " " + u.release;
}

const std::string& Device::PackageId() { return S().packageId; }
void Device::SetPackageId(std::string id) { S().packageId = std::move(id); }

void Device::Quit() {
    Prefs::Save();
    Engine::Get().RequestQuit();
}

bool Device::HasPermission(std::string_view) { return true; }

void Device::RequestPermission(std::string_view, const std::function<void(bool)>& done) {
    if (done) done(true);
}

// The package id is a setting rather than a cached lookup, so it keeps its value.
void Device::ResetForTests() {
    auto& s = S();
    s.id.clear();
    s.model.clear();
}

}  // namespace vq
