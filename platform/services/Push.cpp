#include "platform/services/Push.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/storage/DataFolder.h"

namespace vq {
namespace {
constexpr std::uintmax_t kMaxMessageBytes = 64 * 1024;
constexpr double kScanInterval = 0.5;
constexpr int kMaxPerScan = 20;
}  // namespace

PushClient& PushClient::Get() {
    static PushClient client;
    return client;
}

int PushClient::AddTokenHandler(TokenHandler h) {
    tokenHandlers_.emplace_back(++nextId_, std::move(h));
    tokenPending_.push_back(nextId_);  // a new handler hears the current token too
    return nextId_;
}

int PushClient::AddMessageHandler(MessageHandler h) {
    messageHandlers_.emplace_back(++nextId_, std::move(h));
    return nextId_;
}

void PushClient::RemoveHandler(int id) {
    std::erase_if(tokenHandlers_, [id](const auto& e) { return e.first == id; });
    std::erase_if(messageHandlers_, [id](const auto& e) { return e.first == id; });
    std::erase(tokenPending_, id);
}

void PushClient::Reset() {
    tokenHandlers_.clear();
    messageHandlers_.clear();
    tokenPending_.clear();
    token_.clear();
    lastScan_ = -1e9;
}

std::filesystem::path PushClient::InboxPath() { return DataFolder::File("inbox"); }

std::optional<PushMessage> PushClient::ReadMessage(const std::string& text, std::string* why) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    auto fail = [&](const char* m) -> std::optional<PushMessage> {
        if (why) *why = m;
        return std::nullopt;
    };
    if (!j.is_object()) return fail("not a JSON object");
    if (!j.contains("from") || !j["from"].is_string()) return fail("no \"from\" text");
    PushMessage m;
    m.from = j["from"].get<std::string>();
    if (j.contains("notification")) {
        const auto& n = j["notification"];
        if (!n.is_object()) return fail("\"notification\" is not an object");
        if ((n.contains("title") && !n["title"].is_string()) || (n.contains("body") && !n["body"].is_string()))
            return fail("\"title\" and \"body\" must be texts");
        m.hasNotification = true;
        m.title = n.value("title", "");
        m.body = n.value("body", "");
    }
    return m;
}

void PushClient::Poll() {
    if (token_.empty()) {
        std::random_device rd;
        std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
        static const char* hex = "0123456789abcdef";
        for (int i = 0; i < 64; ++i) token_.push_back(hex[gen() & 15]);
    }
    if (!tokenPending_.empty()) {
        auto pending = std::move(tokenPending_);
        tokenPending_.clear();
        auto handlers = tokenHandlers_;
        for (auto& [id, h] : handlers)
            if (std::find(pending.begin(), pending.end(), id) != pending.end()) h(token_);
    }
    const double now = Time::realtimeAsDouble;
    if (now < lastScan_) lastScan_ = -1e9;  // the clock started again (a new engine)
    if (messageHandlers_.empty() || now - lastScan_ < kScanInterval) return;
    lastScan_ = now;
    const auto inbox = InboxPath();
    std::error_code ec;
    if (!std::filesystem::is_directory(inbox, ec)) return;
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(inbox, ec)) {
        if (e.is_regular_file(ec) && e.path().extension() == ".json") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    if (files.size() > kMaxPerScan) files.resize(kMaxPerScan);
    for (const auto& f : files) {
        std::string why;
        std::optional<PushMessage> m;
        auto size = std::filesystem::file_size(f, ec);
        if (ec || size > kMaxMessageBytes) {
            why = "larger than 64 KiB";
        } else {
            auto text = DataFolder::ReadText(f);
            if (!text) why = "unreadable";
            else m = ReadMessage(text.value(), &why);
        }
        if (m) {
            std::filesystem::remove(f, ec);
            auto handlers = messageHandlers_;  // a handler may remove itself
            for (auto& [id, h] : handlers) h(*m);
        } else {
            auto rejected = inbox / "rejected";
            std::filesystem::create_directories(rejected, ec);
            std::filesystem::rename(f, rejected / f.filename(), ec);
            if (ec) std::filesystem::remove(f, ec);
            Log::Warning("⚠ Push message " + f.filename().string() + " ignored: " + why);
        }
    }
}

}  // namespace vq
