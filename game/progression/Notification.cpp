/*
 * Brings up push messaging in steps: it waits for the dependency check, stops with an error unless
 * the result is Available, then adds the token and message handlers and asks for the notification
 * permission if it is missing.
 */
#include "game/progression/Notification.h"

#include <atomic>
#include <memory>

#include "platform/core/Log.h"
#include "platform/device/Device.h"
#include "platform/services/Analytics.h"
#include "platform/services/Push.h"

namespace {
constexpr const char* kPermission = "android.permission.POST_NOTIFICATIONS";
}

void Notification::Start() { StartRoutine(Initialize()); }

void Notification::OnDestroy() {
    // The push client is shared and reached through Get, so the handlers are taken off by the ids
    // kept from Initialize.
    vq::PushClient::Get().RemoveHandler(tokenHandler_);
    vq::PushClient::Get().RemoveHandler(messageHandler_);
}

vq::Routine Notification::Initialize() {
    // The check finishes on a worker thread; the routine picks the outcome up on the main thread.
    auto status = std::make_shared<std::atomic<int>>(-1);
    // The value -1 means no answer yet. The callback holds its own share of the atomic, so it can
    // still write there if the routine has gone.
    vq::AnalyticsClient::CheckDependencies(
        [status](vq::DependencyStatus s) { status->store(static_cast<int>(s), std::memory_order_release); });
    vq::WaitUntil checked([status] { return status->load(std::memory_order_acquire) >= 0; });
    co_await checked;
    auto s = static_cast<vq::DependencyStatus>(status->load());
    if (s != vq::DependencyStatus::Available) {
        vq::Log::Error(std::string("❌ Could not resolve Firebase dependencies: ") + vq::DependencyStatusName(s));
        co_return;
    }
    auto& push = vq::PushClient::Get();
    // Logs that a token came, but not the token itself.
    tokenHandler_ = push.AddTokenHandler([](const std::string&) { vq::Log::Info("Received a push registration token"); });
    messageHandler_ = push.AddMessageHandler([](const vq::PushMessage& m) {
        vq::Log::Info("📨 Message from: " + m.from);
        if (m.hasNotification) {
            vq::Log::Info("📌 Title: " + m.title);
            vq::Log::Info("📝 Body: " + m.body);
        }
    });
    if (!vq::Device::HasPermission(kPermission)) vq::Device::RequestPermission(kPermission);
    ready_ = true;
    vq::Log::Info("✅ Firebase initialized");
}
