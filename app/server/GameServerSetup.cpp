#include "app/server/GameServerSetup.h"

#include <algorithm>
#include <string>

namespace velquor {

namespace {

// The three boards (all time, each week's, each day's) take the same entries under the same rules.
std::string BoardRules() {
    std::string out;
    for (const char* match : {"leaderboardData/{uid}", "weeklyLeaderboard/{week}/collectibles/{uid}",
                              "dailyLeaderboard/{date}/collectibles/{uid}"})
        out += std::string(R"(    {
      "match": ")") + match + R"(",
      "allow": ["get", "list", "create", "update"],
      "owner": "{uid}",
      "fields": {
        "collectibleCount": {"type": "integer", "min": 0, "max": 2147483647},
        "highScore": {"type": "integer", "min": 0, "max": 2147483647},
        "timestamp": {"type": "string", "maxLength": 64}
      }
    },
)";
    return out;
}

// The boards' ranking order on one board collection id.
std::string RankingIndex(const char* collectionGroup) {
    return std::string(R"(    {
      "collectionGroup": ")") + collectionGroup + R"(",
      "queryScope": "COLLECTION",
      "fields": [
        {"fieldPath": "collectibleCount", "order": "DESCENDING"},
        {"fieldPath": "highScore", "order": "DESCENDING"},
        {"fieldPath": "__name__", "order": "ASCENDING"}
      ]
    })";
}

}  // namespace

const char* GameServerSetup::Rules() {
    static const std::string text = R"({
  "rules": [
    {
      "match": "users/{uid}",
      "allow": ["get", "create", "update"],
      "owner": "{uid}",
      "fields": {
        "userName": {"type": "string", "maxLength": 64},
        "deviceInfo": {"type": "string", "maxLength": 256},
        "lastUpdated": {"type": "string", "maxLength": 64}
      }
    },
)" + BoardRules() + R"(    {
      "match": "analytics/{doc}",
      "allow": ["create", "update"],
      "owner": "{doc}",
      "ownerSeparator": "_",
      "fields": {
        "eventName": {"type": "string", "maxLength": 100},
        "timestamp": {"type": "timestamp"},
        "parameters": {"type": "map"}
      }
    },
    {
      "match": "devices/{deviceId}",
      "allow": ["get", "create"],
      "claim": "owner",
      "required": ["owner"],
      "fields": {
        "owner": {"type": "string", "maxLength": 128}
      }
    },
    {
      "match": "runs/{run}",
      "allow": ["get", "create", "update"],
      "owner": "{run}",
      "ownerSeparator": "_",
      "readers": "owner",
      "required": ["record"],
      "fields": {
        "record": {"type": "bytes"}
      }
    },
    {
      "match": "verifiedRuns/{run}",
      "allow": ["get"]
    },
    {
      "match": "verifiedBest/{deviceId}",
      "allow": ["get"]
    },
    {
      "match": "mpEvents/{event}",
      "allow": ["create"]
    }
  ]
}
)";
    return text.c_str();
}

const char* GameServerSetup::Indexes() {
    // The boards' ranking order. The server serves both the top rows and the tied rank count from
    // it (an equality on the collectibles, then a bound on the high score), so the ascending twins
    // the hosted service wants for the count are not kept here: every board write would move their
    // rows too.
    static const std::string text = "{\n  \"indexes\": [\n" + RankingIndex("leaderboardData") + ",\n" +
                                    RankingIndex("collectibles") + "\n  ],\n  \"fieldOverrides\": []\n}\n";
    return text.c_str();
}

void GameServerSetup::Apply(vq::docstore::ServerOptions& options, std::shared_ptr<RunVerifierHook> verifier) {
    if (options.rulesText.empty() && options.rulesPath.empty()) options.rulesText = Rules();
    if (options.indexesText.empty() && options.indexesPath.empty()) options.indexesText = Indexes();
    if (verifier) {
        for (auto& c : RunVerifierHook::Checks(verifier)) options.writeChecks.push_back(std::move(c));
    } else {
        for (auto& c : RunVerifierHook::NoUploads()) options.writeChecks.push_back(std::move(c));
    }
}

void GameServerSetup::ConfigureEmbedded(vq::docstore::ServerOptions& options, bool verifyRuns,
                                        const std::string& verifierPath) {
    std::shared_ptr<RunVerifierHook> hook;
    if (verifyRuns) {
        RunVerifierSettings settings;
        settings.verifierPath = verifierPath;
#if defined(__SANITIZE_ADDRESS__)
        settings.limits.memoryBytes = 0;  // shadow memory needs terabytes of address space
#endif
        hook = std::make_shared<RunVerifierHook>(settings, options.logger);
        // The stop waits for requests longer than any verification may take.
        options.stopDeadlineSeconds = std::max(options.stopDeadlineSeconds, settings.limits.wallSeconds + 30);
    }
    Apply(options, std::move(hook));
}

}  // namespace velquor
