#include "platform/services/OnlineServices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/core/Codec.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Time.h"
#include "platform/device/Device.h"
#include "platform/net/HttpRequest.h"
#include "platform/services/Analytics.h"
#include "platform/services/Push.h"
#include "platform/services/ShareSheet.h"
#include "platform/storage/DataFolder.h"

namespace vq {
namespace {

OnlineSettings gSettings;
bool gConfigured = false;
// The application's document service, when this process runs one.
std::unique_ptr<LocalDocumentService> gLocal;
DocumentSession gSession;

constexpr double kRequestTimeout = 30.0;
constexpr std::size_t kMaxAuthAnswer = 64 * 1024;

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string TrimSlash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

bool IsGoogleFirestore(const std::string& url) { return url.find("firestore.googleapis.com") != std::string::npos; }

std::string IdentityRoot() {
    if (!gSettings.identityUrl.empty()) return gSettings.identityUrl;
    return IsGoogleFirestore(gSettings.docstoreUrl) ? "https://identitytoolkit.googleapis.com" : gSettings.docstoreUrl;
}

std::string SecureTokenRoot() {
    if (!gSettings.secureTokenUrl.empty()) return gSettings.secureTokenUrl;
    return IsGoogleFirestore(gSettings.docstoreUrl) ? "https://securetoken.googleapis.com" : gSettings.docstoreUrl;
}

std::string KeyQuery() {
    if (gSettings.apiKey.empty()) return {};
    return "?key=" + codec::PercentEncode(gSettings.apiKey);
}

// Owner-only from the first byte, then renamed over the old file: a crash leaves one or the other.
bool WritePrivateFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

class ServicesModule final : public EngineModule {
public:
    void OnFrameStart() override {
        gSession.Poll();
        AnalyticsClient::Get().Pump();
        PushClient::Get().Poll();
        ShareSheet::Pump();
    }
    const char* ModuleName() const override { return "services"; }
};

void ReadSettingsFile() {
    auto text = DataFolder::ReadText("services.json");
    if (!text) return;  // absent: the defaults
    auto j = nlohmann::json::parse(text.value(), nullptr, false);
    if (!j.is_object()) {
        Log::Warning("services.json is not a JSON object; the online settings keep their defaults");
        return;
    }
    auto str = [&](const char* key, std::string& out) {
        if (j.contains(key) && j[key].is_string()) out = j[key].get<std::string>();
    };
    str("docstore", gSettings.docstoreUrl);
    str("projectId", gSettings.projectId);
    str("apiKey", gSettings.apiKey);
    str("identityUrl", gSettings.identityUrl);
    str("secureTokenUrl", gSettings.secureTokenUrl);
    str("analyticsCollector", gSettings.analyticsCollector);
    str("firebaseAppId", gSettings.firebaseAppId);
    str("analyticsApiSecret", gSettings.analyticsApiSecret);
    if (j.contains("uploadRuns") && j["uploadRuns"].is_boolean()) gSettings.uploadRuns = j["uploadRuns"].get<bool>();
}

}  // namespace

// ------------------------------------------------------------------ OnlineServices

bool OnlineServices::Install(const OnlineOptions& options, std::string* error) {
    gSettings = OnlineSettings{};
    ReadSettingsFile();
    if (!options.docstoreUrl.empty()) gSettings.docstoreUrl = options.docstoreUrl;
    gSettings.docstoreUrl = TrimSlash(gSettings.docstoreUrl);
    gConfigured = true;
    InstallModule();
    AnalyticsClient::Get().Configure(DataFolder::File("analytics.jsonl"), gSettings.analyticsCollector,
                                     gSettings.firebaseAppId, gSettings.analyticsApiSecret);
    auto& engine = Engine::Get();
    engine.onQuit = [previous = std::move(engine.onQuit)] {
        if (previous) previous();
        OnlineServices::Shutdown();
    };
#ifdef __EMSCRIPTEN__
    // A page runs no service of its own: without a configured server the board is offline.
    if (gSettings.docstoreUrl.empty()) {
        if (error) *error = "no leaderboard server is configured (give the page ?docstore=URL or a config.json)";
        return false;
    }
#endif
    if (!gSettings.docstoreUrl.empty() || !options.startLocalService) return true;
    gLocal.reset();  // a second Install
    try {
        gLocal = options.startLocalService(DataFolder::Path());
        if (!gLocal) throw std::runtime_error("no service was started");
    } catch (const std::exception& e) {
        gLocal.reset();
        if (error) *error = std::string("the embedded docstore could not start: ") + e.what();
        return false;
    }
    gSettings.uploadRuns = gLocal->VerifiesRuns();
    gSettings.docstoreUrl = gLocal->Url();
    // The port changes every launch; it is not logged so that scripted runs log alike.
    return true;
}

void OnlineServices::Configure(const OnlineSettings& settings) {
    gSettings = settings;
    gSettings.docstoreUrl = TrimSlash(gSettings.docstoreUrl);
    gConfigured = true;
    gSession.Reset();
}

const OnlineSettings& OnlineServices::Settings() { return gSettings; }

std::string OnlineServices::DocumentsRoot() {
    if (!gConfigured || gSettings.docstoreUrl.empty()) return {};
    return gSettings.docstoreUrl + "/v1/projects/" + gSettings.projectId + "/databases/(default)/documents/";
}

DocumentSession& OnlineServices::Session() { return gSession; }

void OnlineServices::Shutdown() {
    if (gLocal) {
        // Requests still in flight to it are cancelled first, so no frame waits on a closed server.
        HttpClient::Shutdown();
        gLocal->Stop();
        gLocal.reset();
    }
}

int OnlineServices::EmbeddedPort() { return gLocal ? gLocal->Port() : 0; }

void OnlineServices::InstallModule() {
    auto& engine = Engine::Get();
    if (!engine.GetModule<ServicesModule>()) engine.AddModule<ServicesModule>();
}

// ------------------------------------------------------------------ DocumentSession

// The local service moves to a new port every launch but keeps its data: it is the same service.
std::string DocumentSession::ServiceKey() const {
    return (gLocal ? std::string("embedded") : gSettings.docstoreUrl) + "|" + gSettings.projectId;
}

void DocumentSession::Reset() {
    state_ = State::Idle;
    loaded_ = false;
    localId_.clear();
    idToken_.clear();
    refreshToken_.clear();
    service_.clear();
    expiresAt_ = 0;
    claimed_ = claimRefused_ = false;
    lastFailure_ = -1e9;
    request_.reset();
}

std::string DocumentSession::AuthorizationHeader() const {
    if (idToken_.empty()) return {};
    return "Bearer " + idToken_;
}

void DocumentSession::Load() {
    loaded_ = true;
    auto text = DataFolder::ReadText(kSessionFileName);
    if (!text) return;
    auto j = nlohmann::json::parse(text.value(), nullptr, false);
    if (!j.is_object() || j.value("service", "") != ServiceKey()) return;  // another server: sign up anew
    localId_ = j.value("localId", "");
    idToken_ = j.value("idToken", "");
    refreshToken_ = j.value("refreshToken", "");
    expiresAt_ = j.value("expiresAt", std::int64_t{0});
    claimed_ = j.value("deviceClaimed", false);
}

void DocumentSession::Save() const {
    nlohmann::json j = {{"service", ServiceKey()},     {"localId", localId_},     {"idToken", idToken_},
                        {"refreshToken", refreshToken_}, {"expiresAt", expiresAt_}, {"deviceClaimed", claimed_}};
    if (!WritePrivateFile(DataFolder::File(kSessionFileName), j.dump()))
        Log::Warning("⚠ The sign-in could not be kept in the data folder; the next launch signs in again");
}

void DocumentSession::Begin() {
    if (Time::realtimeAsDouble < lastFailure_) lastFailure_ = -1e9;  // the clock started again
    if (state_ == State::Failed && Time::realtimeAsDouble - lastFailure_ < 10.0) return;
    if (state_ != State::Idle && state_ != State::Failed && state_ != State::Ready) return;
    if (gSettings.docstoreUrl.empty()) {
        state_ = State::Failed;
        lastFailure_ = Time::realtimeAsDouble;
        return;
    }
    if (!loaded_) Load();
    if (localId_.empty() || refreshToken_.empty()) return StartSignUp();
    if (expiresAt_ - 60 <= UnixNow()) return StartRefresh();
    if (!claimed_ && !claimRefused_) return StartClaim();
    state_ = State::Ready;
}

void DocumentSession::StartSignUp() {
    state_ = State::SigningUp;
    request_ = std::make_unique<HttpRequest>("POST", IdentityRoot() + "/v1/accounts:signUp" + KeyQuery());
    request_->SetHeader("Content-Type", "application/json");
    request_->SetBody(R"({"returnSecureToken":true})");
    request_->SetTimeout(kRequestTimeout);
    request_->SetMaxResponseBytes(kMaxAuthAnswer);
    request_->Send();
}

void DocumentSession::StartRefresh() {
    state_ = State::Refreshing;
    request_ = std::make_unique<HttpRequest>("POST", SecureTokenRoot() + "/v1/token" + KeyQuery());
    request_->SetHeader("Content-Type", "application/json");
    nlohmann::json body = {{"grant_type", "refresh_token"}, {"refresh_token", refreshToken_}};
    request_->SetBody(body.dump());
    request_->SetTimeout(kRequestTimeout);
    request_->SetMaxResponseBytes(kMaxAuthAnswer);
    request_->Send();
}

void DocumentSession::StartClaim() {
    state_ = State::Claiming;
    const std::string deviceId = Device::UniqueIdentifier();
    request_ = std::make_unique<HttpRequest>("PATCH", OnlineServices::DocumentsRoot() + "devices/" + deviceId +
                                                          "?currentDocument.exists=false");
    request_->SetHeader("Content-Type", "application/json");
    request_->SetHeader("Authorization", AuthorizationHeader());
    nlohmann::json body = {{"fields", {{"owner", {{"stringValue", localId_}}}}}};
    request_->SetBody(body.dump());
    request_->SetTimeout(kRequestTimeout);
    request_->SetMaxResponseBytes(kMaxAuthAnswer);
    request_->Send();
}

void DocumentSession::Finish(bool ok) {
    request_.reset();
    if (ok) {
        state_ = State::Ready;
        return;
    }
    state_ = State::Failed;
    lastFailure_ = Time::realtimeAsDouble;
}

void DocumentSession::Poll() {
    if (!request_ || !request_->Poll()) return;
    HttpRequest& r = *request_;
    switch (state_) {
        case State::SigningUp:
        case State::Refreshing: {
            auto j = nlohmann::json::parse(r.text(), nullptr, false);
            const bool signUp = state_ == State::SigningUp;
            const char* idKey = signUp ? "idToken" : "id_token";
            const char* refreshKey = signUp ? "refreshToken" : "refresh_token";
            const char* expiresKey = signUp ? "expiresIn" : "expires_in";
            const char* userKey = signUp ? "localId" : "user_id";
            if (!r.success() || !j.is_object() || !j.contains(idKey) || !j[idKey].is_string() || !j.contains(userKey) ||
                !j[userKey].is_string()) {
                // The answer's text may carry tokens: only the status goes to the log.
                Log::Error("❌ Sign-in to the leaderboard failed: {}", r.success() ? "unexpected answer" : r.error());
                if (!signUp && r.statusCode() == 400) {
                    // The refresh token is no longer accepted: start over with a new account.
                    localId_.clear();
                    refreshToken_.clear();
                    claimed_ = claimRefused_ = false;
                }
                return Finish(false);
            }
            std::string user = j[userKey].get<std::string>();
            if (user != localId_) claimed_ = claimRefused_ = false;
            localId_ = std::move(user);
            idToken_ = j[idKey].get<std::string>();
            if (j.contains(refreshKey) && j[refreshKey].is_string()) refreshToken_ = j[refreshKey].get<std::string>();
            std::int64_t lifetime = 3600;
            if (j.contains(expiresKey) && j[expiresKey].is_string()) {
                try {
                    lifetime = std::stoll(j[expiresKey].get<std::string>());
                } catch (const std::exception&) {
                }
            }
            expiresAt_ = UnixNow() + lifetime;
            Save();
            if (signUp) Log::Info("✅ Signed in to the leaderboard");
            if (!claimed_ && !claimRefused_) return StartClaim();
            return Finish(true);
        }
        case State::Claiming: {
            if (r.success()) {
                claimed_ = true;
                Save();
                return Finish(true);
            }
            if (r.statusCode() == 409 || r.statusCode() == 403) {
                // Claimed before (by this account after a lost answer, or by another one).
                state_ = State::CheckingClaim;
                request_ = std::make_unique<HttpRequest>(
                    "GET", OnlineServices::DocumentsRoot() + "devices/" + Device::UniqueIdentifier());
                request_->SetTimeout(kRequestTimeout);
                request_->SetMaxResponseBytes(kMaxAuthAnswer);
                request_->Send();
                return;
            }
            Log::Error("❌ Failed to claim this device on the leaderboard: {}", r.error());
            return Finish(false);
        }
        case State::CheckingClaim: {
            auto j = nlohmann::json::parse(r.text(), nullptr, false);
            std::string owner;
            if (j.is_object() && j.contains("fields") && j["fields"].is_object() && j["fields"].contains("owner") &&
                j["fields"]["owner"].is_object())
                owner = j["fields"]["owner"].value("stringValue", "");
            if (r.success() && owner == localId_) {
                claimed_ = true;
                Save();
                return Finish(true);
            }
            Log::Error("❌ This device is registered to another leaderboard account; its scores cannot be uploaded");
            // Reads still work; writes will be refused by the server.
            claimRefused_ = true;
            request_.reset();
            state_ = State::Ready;
            return;
        }
        default: request_.reset(); return;
    }
}

}  // namespace vq
