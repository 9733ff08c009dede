#include "platform/backend/sdl/SystemHooks.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

namespace vq {

namespace {

// ALSA's error handler type: (file, line, function, err, fmt, ...).
using AlsaErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
void DropAlsaLine(const char*, int, const char*, int, const char*, ...) {}

std::function<void()>* g_onLost = nullptr;

[[noreturn]] void DisplayLost() {
    static const char msg[] = "velquor: the connection to the display was lost; the game has ended (progress saved)\n";
    // Saving first: it is what the player cares about; the message cannot fail in a way that matters.
    if (g_onLost && *g_onLost) (*g_onLost)();
    ssize_t ignored = ::write(2, msg, sizeof msg - 1);
    (void)ignored;
    ::_exit(1);
}

int OnIoError(void*) { DisplayLost(); }

}  // namespace

void QuietSystemLibraries() {
#ifdef __EMSCRIPTEN__
    return;  // the browser's sound goes through no system library
#endif
    if (!std::getenv("ALSOFT_LOGLEVEL")) ::setenv("ALSOFT_LOGLEVEL", "0", 0);
    // Loaded here (OpenAL loads the same library later) so the handler is in place before any device
    // is opened. Without ALSA on the machine there is nothing to quiet.
    void* alsa = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (!alsa) return;
    using SetHandler = int (*)(AlsaErrorHandler);
    if (auto set = reinterpret_cast<SetHandler>(::dlsym(alsa, "snd_lib_error_set_handler"))) set(&DropAlsaLine);
    // Kept loaded for the process's life: the handler lives in it.
}

bool GuardX11Connection(std::function<void()> onLost) {
    void* x11 = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    using IoHandler = int (*)(void*);
    using SetIo = IoHandler (*)(IoHandler);
    auto setIo = reinterpret_cast<SetIo>(::dlsym(x11, "XSetIOErrorHandler"));
    if (!setIo) return false;
    static std::function<void()> stored;
    stored = std::move(onLost);
    g_onLost = &stored;
    // The handler never returns, so libX11 1.8's per-display exit handler (called only after the
    // IO handler returns) never comes into play.
    setIo(&OnIoError);
    return true;
}

}  // namespace vq
