#pragma once
// The game's document server: the access rules of its documents and the checks of its run uploads
// and board entries, registered on a velquor-docstore server (ServerOptions) by both programs that
// run one: the game's embedded server and the velquor-docstore program.
#include <memory>
#include <string>

#include "app/server/RunVerifierHook.h"
#include "docstore/Server.h"

namespace velquor {

class GameServerSetup {
public:
    // The built-in rules: exactly the game's own documents (users, boards, analytics, device claims,
    // run uploads readable by their owner alone, the server's verified results readable by anyone).
    static const char* Rules();
    // The built-in composite indexes (firestore.indexes.json form): the boards' ranking order, so a
    // board view reads its rows and counts its rank in O(log n) however big the board.
    static const char* Indexes();
    // The game's rules (unless the options name others, or are open), its indexes (unless the
    // options name others) and, with `verifier`, its
    // checks: run uploads re-simulated, board entries no higher than the device's verified best,
    // the verified results written by the server alone.
    static void Apply(vq::docstore::ServerOptions& options, std::shared_ptr<RunVerifierHook> verifier = nullptr);
    // The game's embedded server: Apply, with the running game (`verifierPath`) as the verifier when
    // `verifyRuns` (throws when it cannot be one).
    static void ConfigureEmbedded(vq::docstore::ServerOptions& options, bool verifyRuns, const std::string& verifierPath);
};

}  // namespace velquor
