#include "app/server/EmbeddedDocstore.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"
#include "platform/core/Log.h"
#include "platform/storage/FileIO.h"

namespace velquor {
namespace {

std::string OwnExecutable() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : self.string();
}

// The embedded board's store when it cannot be an SQLite database (its first 16 bytes are not
// SQLite's header): renamed aside with its journal files, as the other damaged files of the data
// folder are, so that a fresh store starts instead of the game playing offline on every start.
// An empty file is an empty database to SQLite and stays.
void SetAsideIfNotADatabase(const std::filesystem::path& store) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(store, ec);
    if (ec || size == 0) return;
    char head[16] = {};
    std::FILE* f = std::fopen(store.c_str(), "rb");
    if (!f) return;
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    static constexpr char kHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (got == sizeof head && std::equal(head, head + 16, kHeader)) return;
    std::string why;
    const std::filesystem::path aside = vq::MoveAside(store, &why);
    if (aside.empty()) {
        vq::Log::Error("The leaderboard's store " + store.string() + " is not a database and cannot be moved aside: " + why);
        return;
    }
    for (const char* side : {"-wal", "-shm", "-journal"}) {
        const std::filesystem::path p = store.string() + side;
        if (std::filesystem::exists(p, ec)) vq::MoveAside(p);
    }
    vq::Log::Warning("⚠ The leaderboard's store " + store.filename().string() + " is not a database; kept as " +
                 aside.filename().string() + " and starting a fresh one");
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
    SetAsideIfNotADatabase(so.dataPath);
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
    self->starter_ = std::thread([server = self->server_.get(), store = std::filesystem::path(so.dataPath)] {
        try {
            server->Serve();
        } catch (const std::exception& e) {
            // The socket is closed: the leaderboard's requests fail as they would against a server
            // that is down, and the game plays on.
            vq::Log::Warning(std::string("⚠ Playing offline: the embedded docstore could not start: ") + e.what());
            // A store damaged past its header: set aside now, so the next start opens a fresh one.
            const std::string what = e.what();
            if (what.find("malformed") != std::string::npos || what.find("not a database") != std::string::npos) {
                std::string why;
                const std::filesystem::path aside = vq::MoveAside(store, &why);
                if (!aside.empty())
                    vq::Log::Warning("⚠ The leaderboard's store is damaged; kept as " + aside.filename().string() +
                                     ", the next start opens a fresh one");
            }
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
