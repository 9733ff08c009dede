#pragma once
// The game's own document service: velquor-docstore run inside the game on 127.0.0.1 and an
// ephemeral port, with the game's rules and run checks, its store `leaderboard.db` (and signing key
// `leaderboard.db.key`) in the data folder. It is what the online services use when no other
// document service is configured (OnlineOptions::startLocalService).
//
// It starts in two steps so that start-up never waits for the database: listening is immediate
// (the address is known at once, requests wait in the socket's backlog), and a thread of its own
// opens the store and starts answering. Should that fail, the socket is closed and the game plays
// on as against a server that is down.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "platform/services/OnlineServices.h"

namespace vq::docstore {
class Server;
}

namespace velquor {

struct EmbeddedDocstoreOptions {
    // Uploaded runs are re-simulated by `<verifierPath> --verify-run -`; empty: the running program.
    // When the verifier cannot be set up, the server runs without it (and says so).
    bool verifyRuns = true;
    std::string verifierPath;
};

class EmbeddedDocstore final : public vq::LocalDocumentService {
public:
    // Listens and starts opening the store; throws std::exception when it cannot even listen.
    static std::unique_ptr<EmbeddedDocstore> Start(const std::filesystem::path& dataFolder,
                                                   const EmbeddedDocstoreOptions& options = {});
    // Start as the online services take it.
    static vq::LocalDocumentServiceStarter Starter(EmbeddedDocstoreOptions options = {});

    ~EmbeddedDocstore() override;  // stops
    EmbeddedDocstore(const EmbeddedDocstore&) = delete;
    EmbeddedDocstore& operator=(const EmbeddedDocstore&) = delete;

    std::string Url() const override;
    int Port() const override { return port_; }
    bool VerifiesRuns() const override { return verifying_; }
    // Waits for the store to be open (or to have failed), then lets the requests in flight finish and
    // closes the database. Safe to call twice.
    void Stop() override;

private:
    EmbeddedDocstore();

    std::unique_ptr<vq::docstore::Server> server_;
    // Opens the store and starts the server answering; joined before the server is stopped.
    std::thread starter_;
    int port_ = 0;
    bool verifying_ = false;
};

}  // namespace velquor
