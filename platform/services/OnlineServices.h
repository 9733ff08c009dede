#pragma once
// The online services of the app: where the document service is (a configured server, or a local
// one the application starts in-process on a loopback port with its data in the data folder), the
// identity session that signs the writes, and the pumping of the analytics, push and share clients.
// This layer runs no server itself: the application offers one (LocalDocumentService).
//
// Settings come from "services.json" in the data folder (every member optional):
//   {"docstore": "https://firestore.googleapis.com", "projectId": "...", "apiKey": "...",
//    "identityUrl": "...", "secureTokenUrl": "...",
//    "analyticsCollector": "https://...", "firebaseAppId": "...", "analyticsApiSecret": "...",
//    "uploadRuns": false}
// The launcher's --docstore URL overrides "docstore".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vq {

class HttpRequest;

struct OnlineSettings {
    std::string docstoreUrl;     // scheme://host[:port], no trailing slash; empty: the local document service
    std::string projectId = "velquor-game";
    std::string apiKey;          // the project's API key for the identity calls (?key=); a setting
    std::string identityUrl;     // sign-up root; empty: the document service itself, or Google's for it
    std::string secureTokenUrl;  // token refresh root; likewise
    std::string analyticsCollector;
    std::string firebaseAppId;
    std::string analyticsApiSecret;  // a secret: never logged
    // The document service verifies runs (a velquor-docstore started with --verify-runs): the
    // leaderboard uploads its best run before its board entries. Set from a local service.
    bool uploadRuns = false;
};

// A document service running inside this process, started by the application when no other is
// configured. It listens at once, so its address is known before it answers; requests sent before
// then wait.
class LocalDocumentService {
public:
    virtual ~LocalDocumentService() = default;
    // "http://127.0.0.1:PORT".
    virtual std::string Url() const = 0;
    virtual int Port() const = 0;
    // It re-simulates uploaded runs: the leaderboard then uploads its best run first.
    virtual bool VerifiesRuns() const = 0;
    // Stops answering and closes its store. The caller cancels its own requests to it first.
    virtual void Stop() = 0;
};

// Starts a local document service keeping its data in `dataFolder`; throws std::exception with the
// reason when it cannot.
using LocalDocumentServiceStarter = std::function<std::unique_ptr<LocalDocumentService>(const std::filesystem::path& dataFolder)>;

struct OnlineOptions {
    std::string docstoreUrl;  // --docstore
    // With no document service configured: starts the local one (the application's). Empty: none,
    // and the game plays without a document service.
    LocalDocumentServiceStarter startLocalService;
};

// The signed-in identity of this install, used by every document request. Driven once per frame
// by the services module; requests wait until it has settled.
class DocumentSession {
public:
    enum class State { Idle, SigningUp, Refreshing, Claiming, CheckingClaim, Ready, Failed };

    // Starts signing in when idle (or failed, at most once per 10 s).
    void Begin();
    bool Settled() const { return state_ == State::Ready || state_ == State::Failed; }
    State state() const { return state_; }
    // "Bearer <idToken>", or empty without a token.
    std::string AuthorizationHeader() const;
    const std::string& userId() const { return localId_; }
    bool deviceClaimed() const { return claimed_; }
    // Called once per frame by the services module.
    void Poll();
    // Forgets the session in memory (tests; the file stays).
    void Reset();

private:
    void Load();
    void Save() const;
    void StartSignUp();
    void StartRefresh();
    void StartClaim();
    void Finish(bool ok);
    std::string ServiceKey() const;

    State state_ = State::Idle;
    bool loaded_ = false;
    std::string localId_, idToken_, refreshToken_, service_;
    std::int64_t expiresAt_ = 0;
    bool claimed_ = false;
    // Another account holds this device's claim: asking again would only repeat the refusal (and
    // hold every request of the process up by two round trips), so it is not asked again for this account.
    bool claimRefused_ = false;
    double lastFailure_ = -1e9;
    std::unique_ptr<HttpRequest> request_;
};

class OnlineServices {
public:
    // Reads the settings, applies the options, starts the local document service when no other is
    // configured, adds the services module and stops the local service on quit. False with *error
    // when the local service cannot start (the game then plays offline).
    static bool Install(const OnlineOptions& options, std::string* error = nullptr);
    // Settings directly (tests), without the file or the embedded server.
    static void Configure(const OnlineSettings& settings);
    static const OnlineSettings& Settings();
    // "{docstore}/v1/projects/{projectId}/databases/(default)/documents/"; empty when unconfigured.
    static std::string DocumentsRoot();
    static DocumentSession& Session();
    // Stops the local document service (on quit): the requests still in flight are cancelled first.
    // Safe to call twice.
    static void Shutdown();
    // The port of the local document service, 0 when none runs.
    static int EmbeddedPort();
    // Adds the per-frame pump (Install does it); idempotent.
    static void InstallModule();
};

// The file the session keeps its tokens in (owner-only), inside the data folder.
inline constexpr const char* kSessionFileName = "docstore_session.json";

}  // namespace vq
