/*
 * Puts the share text on the clipboard at once but holds the result back in a queue until the next
 * Pump. Open adds to the queue and remembers the copied text; Pump empties it into the handlers.
 * The state is plain globals without a lock, so calls belong on one thread.
 */
#include "platform/services/ShareSheet.h"

#include <utility>
#include <vector>

#include "platform/core/Log.h"

namespace vq {
namespace {
struct Pending {
    ShareResult result;
    ShareSheet::ResultHandler handler;
};
std::vector<Pending> gPending;
std::function<void(const std::string&)> gToast;
ShareSheet::Clipboard gClipboard;
std::string gLastCopied;
}  // namespace

const char* ShareResultName(ShareResult r) {
    switch (r) {
        case ShareResult::Shared: return "Shared";
        case ShareResult::NotShared: return "NotShared";
        default: return "Unknown";
    }
}

void ShareSheet::Open(const ShareContent& content, ResultHandler onResult) {
    std::string text = content.text;
    // The space goes in only between two non-empty parts: "Play" and a link L give "Play L", a
    // link alone gives "L".
    if (!content.link.empty()) text += (text.empty() ? "" : " ") + content.link;
    ShareResult result = ShareResult::Shared;
    // With no clipboard set, && stops at once and the share counts as Shared.
    if (std::string error; gClipboard && !gClipboard(text, &error)) {
        Log::Warning("⚠ The share text could not be put on the clipboard: {}", error);
        result = ShareResult::NotShared;
    }
    if (result == ShareResult::Shared) {
        gLastCopied = text;
        Log::Info(kToastText);
        if (gToast) gToast(kToastText);
    }
    gPending.push_back({result, std::move(onResult)});
}

void ShareSheet::SetClipboard(Clipboard clipboard) { gClipboard = std::move(clipboard); }

void ShareSheet::SetToastPresenter(std::function<void(const std::string&)> presenter) { gToast = std::move(presenter); }

void ShareSheet::Pump() {
    if (gPending.empty()) return;
    // Emptied before the handlers run, so one that calls Open queues for the next Pump and cannot
    // disturb this loop.
    auto pending = std::move(gPending);
    gPending.clear();
    for (auto& p : pending)
        if (p.handler) p.handler(p.result, kTarget);
}

const std::string& ShareSheet::LastCopiedText() { return gLastCopied; }

void ShareSheet::Reset() {
    gPending.clear();
    gToast = nullptr;
    gLastCopied.clear();
}

}  // namespace vq
