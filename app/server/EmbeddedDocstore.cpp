#include "app/server/EmbeddedDocstore.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"
#include "platform/core/Log.h"

namespace velquor {
namespace {

std::string OwnExecutable() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

}  // namespace

EmbeddedDocstore::EmbeddedDocstore() : server_(std::make_unique<vq::docstore::Server>()) {}

EmbeddedDocstore::~EmbeddedDocstore() { Stop(); }

std::unique_ptr<EmbeddedDocstore> EmbeddedDocstore::Start(const std::filesystem::path& dataFolder,
                                                          const EmbeddedDocstoreOptions& options) {
    vq::docstore::ServerOptions so;
    so.host = "127.0.0.1";
    so.port = 0;
    so.dataPath = (dataFolder / "leaderboard.db").string();
    so.rateLimit = 0;  // one local player
    // One local player: a couple of threads serve it (the standalone server's defaults are sized for
    // thousands of clients, and cost milliseconds to start).
    so.threads = 4;
    so.eventThreads = 1;
    const std::string verifier = options.verifierPath.empty() ? OwnExecutable() : options.verifierPath;

    std::unique_ptr<EmbeddedDocstore> self(new EmbeddedDocstore());
    bool verifying = options.verifyRuns;
    const vq::docstore::ServerOptions base = so;
    try {
        GameServerSetup::ConfigureEmbedded(so, verifying, verifier);
        self->port_ = self->server_->Bind(so);
    } catch (const std::exception& e) {
        if (!verifying) throw;
        // A board that takes every score beats no board at all for the one player it serves.
        vq::Log::Warning(std::string("⚠ The leaderboard cannot verify runs: ") + e.what());
        verifying = false;
        so = base;
        GameServerSetup::ConfigureEmbedded(so, false, verifier);
        self->server_ = std::make_unique<vq::docstore::Server>();
        self->port_ = self->server_->Bind(so);
    }
    self->verifying_ = verifying;
    self->starter_ = std::thread([server = self->server_.get()] {
        try {
            server->Serve();
        } catch (const std::exception& e) {
            // The socket is closed: the leaderboard's requests fail as they would against a server
            // that is down, and the game plays on.
            vq::Log::Warning(std::string("⚠ Playing offline: the embedded docstore could not start: ") + e.what());
        }
    });
    return self;
}

vq::LocalDocumentServiceStarter EmbeddedDocstore::Starter(EmbeddedDocstoreOptions options) {
    return [options](const std::filesystem::path& dataFolder) -> std::unique_ptr<vq::LocalDocumentService> {
        return Start(dataFolder, options);
    };
}

std::string EmbeddedDocstore::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void EmbeddedDocstore::Stop() {
    if (starter_.joinable()) starter_.join();
    if (server_) server_->Stop();
}

}  // namespace velquor
