#pragma once
// The online services of the app: where the document service is (a configured server, or the
// docstore started in-process on a loopback port with its data in the data folder), the identity
// session that signs the writes, and the pumping of the analytics, push and share clients.
//
// Settings come from "services.json" in the data folder (every member optional):
//   {"docstore": "https://firestore.googleapis.com", "projectId": "...", "apiKey": "...",
//    "identityUrl": "...", "secureTokenUrl": "...",
//    "analyticsCollector": "https://...", "firebaseAppId": "...", "analyticsApiSecret": "...",
//    "uploadRuns": false}
// The launcher's --docstore URL overrides "docstore".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vq::docstore {
struct ServerOptions;
}

namespace vq {

class HttpRequest;

struct OnlineSettings {
    std::string docstoreUrl;     // scheme://host[:port], no trailing slash; empty: the embedded docstore
    std::string projectId = "velquor-game";
    std::string apiKey;          // the project's API key for the identity calls (?key=); a setting
    std::string identityUrl;     // sign-up root; empty: the document service itself, or Google's for it
    std::string secureTokenUrl;  // token refresh root; likewise
    std::string analyticsCollector;
    std::string firebaseAppId;
    std::string analyticsApiSecret;  // a secret: never logged
    // The document service verifies runs (a velquor-docstore started with --verify-runs): the
    // leaderboard uploads its best run before its board entries. Always so for the embedded server.
    bool uploadRuns = false;
};

struct OnlineOptions {
    std::string docstoreUrl;  // --docstore
    bool startEmbedded = true;
    // The embedded server verifies uploaded runs with this program's headless verifier
    // (`<verifierPath> --verify-run -`); empty: the running program itself.
    bool verifyRuns = true;
    std::string verifierPath;
    // Registers the game's rules and checks on the embedded server's options; with `verifyRuns`,
    // its run verifier too (then it may throw, and the server starts without). Set by the
    // application; without it the embedded server allows nothing.
    std::function<void(docstore::ServerOptions&, bool verifyRuns, const std::string& verifierPath)> setupServer;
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
    double lastFailure_ = -1e9;
    std::unique_ptr<HttpRequest> request_;
};

class OnlineServices {
public:
    // Reads the settings, applies the options, starts the embedded docstore when no document service
    // is configured, adds the services module and stops the docstore on quit. False with *error
    // when the embedded server cannot start (the game then plays offline).
    static bool Install(const OnlineOptions& options, std::string* error = nullptr);
    // Settings directly (tests), without the file or the embedded server.
    static void Configure(const OnlineSettings& settings);
    static const OnlineSettings& Settings();
    // "{docstore}/v1/projects/{projectId}/databases/(default)/documents/"; empty when unconfigured.
    static std::string DocumentsRoot();
    static DocumentSession& Session();
    // Stops the embedded docstore (on quit); safe to call twice.
    static void Shutdown();
    // The port of the embedded docstore, 0 when none runs.
    static int EmbeddedPort();
    // Adds the per-frame pump (Install does it); idempotent.
    static void InstallModule();
};

// The file the session keeps its tokens in (owner-only), inside the data folder.
inline constexpr const char* kSessionFileName = "docstore_session.json";

}  // namespace vq
