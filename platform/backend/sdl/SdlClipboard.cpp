/*
 * Gives the share sheet a callback that writes text to SDL's clipboard, and reports success
 * without writing when no video driver runs or it is offscreen or dummy.
 */
#include "platform/backend/sdl/SdlClipboard.h"

#include <SDL.h>

#include <string>

#include "platform/services/ShareSheet.h"

namespace vq {

void InstallSdlClipboard() {
    ShareSheet::SetClipboard([](const std::string& text, std::string* error) {
        const char* driver = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetCurrentVideoDriver() : nullptr;
        // The null test comes first because a std::string must not be built from null.
        if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy") return true;
        if (SDL_SetClipboardText(text.c_str()) == 0) return true;
        if (error) *error = SDL_GetError();
        return false;
    });
}

}  // namespace vq
