#pragma once
// The push-messaging client on the desktop. Messages are JSON files dropped into the data folder's
// "inbox/" folder:
//   {"from": "sender", "notification": {"title": "...", "body": "..."}, "data": {...}}
// ("notification" optional). Each file is delivered once, in name order, and then removed; a file
// that is not such a message is moved to "inbox/rejected/" with a warning. A registration token is
// issued at start (random, new every launch) and handed to the token handler.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vq {

struct PushMessage {
    std::string from;
    bool hasNotification = false;
    std::string title, body;
};

class PushClient {
public:
    static PushClient& Get();

    using TokenHandler = std::function<void(const std::string& token)>;
    using MessageHandler = std::function<void(const PushMessage& message)>;
    // Every registered handler hears every event; the returned id removes it again.
    int AddTokenHandler(TokenHandler h);
    int AddMessageHandler(MessageHandler h);
    void RemoveHandler(int id);
    // Main thread, once per frame: issues the token, then looks into the inbox twice a second.
    void Poll();
    void Reset();

    // Reads one message file; nullopt with *why when it is not a message.
    static std::optional<PushMessage> ReadMessage(const std::string& text, std::string* why);
    static std::filesystem::path InboxPath();

private:
    std::vector<std::pair<int, TokenHandler>> tokenHandlers_;
    std::vector<std::pair<int, MessageHandler>> messageHandlers_;
    std::vector<int> tokenPending_;  // handlers that have not heard the token yet
    int nextId_ = 0;
    std::string token_;
    double lastScan_ = -1e9;
};

}  // namespace vq
