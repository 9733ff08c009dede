#pragma once
// The share sheet on the desktop: the text and the link go to the clipboard, a short toast says
// "Copied — paste it to a friend", and the result (Shared) is reported on the main thread at the
// next frame. The process keeps its own copy (LastCopiedText); the system clipboard is the desktop
// backend's (InstallSdlClipboard), so a headless run or a test touches none.
#include <functional>
#include <string>

namespace vq {

enum class ShareResult { Unknown, Shared, NotShared };
const char* ShareResultName(ShareResult r);

struct ShareContent {
    std::string subject, title, text, link;
};

class ShareSheet {
public:
    using ResultHandler = std::function<void(ShareResult result, const std::string& target)>;
    // Opens the sheet; returns at once. The handler runs once, from Pump.
    static void Open(const ShareContent& content, ResultHandler onResult);
    // The toast: the game's UI shows it (set by the scene); without one it is only logged.
    static void SetToastPresenter(std::function<void(const std::string&)> presenter);
    // The system clipboard: puts the text there, or returns false with the reason. Unset: the
    // process's copy alone.
    using Clipboard = std::function<bool(const std::string& text, std::string* error)>;
    static void SetClipboard(Clipboard clipboard);
    // Main thread, once per frame (the services module calls it).
    static void Pump();
    static const std::string& LastCopiedText();
    static void Reset();

    static constexpr const char* kToastText = "Copied — paste it to a friend";
    static constexpr const char* kTarget = "clipboard";
};

}  // namespace vq
