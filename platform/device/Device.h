#pragma once
// Device and app information, quitting, and runtime permissions.
#include <functional>
#include <string>
#include <string_view>

namespace vq {

class Device {
public:
    // 32 lower-case hex digits, generated once and kept in the data folder ("device_id").
    static std::string UniqueIdentifier();
    // The DMI product name where readable, else "PC".
    static std::string Model();
    // Kernel name and release, e.g. "Linux 6.1.0-18-amd64".
    static std::string OperatingSystem();
    // The app's package identifier; a setting, "com.velquor.game" unless changed.
    static const std::string& PackageId();
    static void SetPackageId(std::string id);

    // Saves the preference store and asks the frame loop to end after the current frame (the
    // backend then runs Engine::onQuit, which saves again and closes devices).
    static void Quit();

    // Runtime permissions (for example "android.permission.POST_NOTIFICATIONS"). On the desktop every
    // permission is granted; the callback of a request runs at once with true.
    static bool HasPermission(std::string_view permission);
    static void RequestPermission(std::string_view permission, const std::function<void(bool granted)>& done = {});

    // Forgets the cached id and model (tests switch data folders).
    static void ResetForTests();
};

}  // namespace vq
