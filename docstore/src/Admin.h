#pragma once
// The operator's console: its static files (GET /console, /console/...) and its admin API
// (/console/api/...). The API knows no application: it pages collections through declared indexes,
// finds documents by an id or text prefix, reads documents, summarises event documents, reports the
// server's health and its write-check log, and lets a signed-in operator delete documents and ban
// the device that owns them. Which collections are boards and which events mean what is the page's
// business.
//
// Security: every read is open to whoever reaches the console, which answers only on loopback (and
// on the addresses `consoleHosts` names); actions need a session, made by signing in with the admin
// key (an HttpOnly, SameSite=Strict cookie), and the session's CSRF token in a header. Every action
// is logged with the session that did it. Neither the key, the cookie nor the token is ever logged.
#include "Router.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <array>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace vq::docstore {

class Store;
class BanList;
class CheckLog;
class Metrics;
class ReadPool;

struct AdminOptions {
    std::string dataPath;   // the SQLite file (read through connections of the console's own)
    std::string staticDir;  // the page's files
    std::string keyPath;    // the admin key file (made owner-only when absent)
    std::vector<std::string> hosts;    // local addresses besides loopback the console answers on; "*": any
    std::vector<std::string> indexes;  // "field [desc], field:string, ..."
};

// What the health view reads from the rest of the server.
struct AdminProbes {
    std::function<std::size_t()> connections;
    // running, waiting, concurrency; all 0 without run verification
    std::function<std::array<int, 3>()> verifier;
};

// One declared index: the order of a page (and the prefix search on its first field when that is text).
struct ConsoleIndex {
    struct Field {
        std::string name;
        bool text = false;
        bool descending = false;
    };
    std::vector<Field> fields;
    std::string name;  // the key table
    // Throws std::runtime_error for a malformed declaration.
    static ConsoleIndex Parse(std::string_view declaration);
    std::string Text() const;                         // canonical "a desc,b desc"
    std::string Column(std::size_t i) const;  // field i's column in the key table
    // The SQL that computes field i's key from a document's fields text.
    std::string Generator(std::size_t i, std::string_view fieldsColumn) const;
};

class Admin {
public:
    // Makes the key when absent and the declared indexes (once: a large collection takes a while).
    // Throws std::runtime_error when the key or the data file cannot be used, or a declaration is bad.
    Admin(AdminOptions options, Store& store, BanList& bans, CheckLog& checks, Metrics& metrics, AdminProbes probes,
          std::shared_ptr<spdlog::logger> logger);
    ~Admin();

    static bool IsConsolePath(std::string_view path);
    HttpResponse Handle(const HttpRequest& request);
    const std::string& KeyPath() const { return options_.keyPath; }

    // Sessions live this long from sign-in.
    static constexpr std::chrono::hours kSessionLifetime{12};
    static constexpr std::size_t kMaxSessions = 64;

private:
    struct Session {
        std::string label;  // who, in the log: not a secret
        std::string csrf;
        std::chrono::steady_clock::time_point expires;
    };

    bool Answers(const HttpRequest& request) const;
    HttpResponse Static(std::string_view path) const;
    HttpResponse Api(const HttpRequest& request, std::string_view path, std::string_view query);
    std::optional<Session> SessionOf(const HttpRequest& request);
    Session RequireAction(const HttpRequest& request);
    HttpResponse SignIn(const HttpRequest& request);
    HttpResponse SignOut(const HttpRequest& request);

    std::string Page(std::string_view query);
    std::string Rank(std::string_view query);
    std::string Search(std::string_view query);
    std::string ListPrefix(std::string_view query);
    std::string Parents(std::string_view query);
    std::string Databases();
    std::string GetMany(std::string_view body);
    std::string Events(std::string_view query);
    std::string Health();
    std::string Checks(std::string_view query);
    std::string Bans(std::string_view query);
    std::string Delete(const Session& who, const HttpRequest& request);
    std::string BanDevice(const Session& who, const HttpRequest& request);
    std::string Unban(const Session& who, const HttpRequest& request);
    const ConsoleIndex& IndexFor(const std::string& order) const;
    void LogAction(const Session& who, const HttpRequest& request, const std::string& what);

    AdminOptions options_;
    Store& store_;
    BanList& bans_;
    CheckLog& checks_;
    Metrics& metrics_;
    AdminProbes probes_;
    std::shared_ptr<spdlog::logger> log_;
    std::string key_;
    std::vector<ConsoleIndex> indexes_;
    std::unique_ptr<ReadPool> readers_;
    std::chrono::steady_clock::time_point started_;

    std::mutex sessionsMutex_;
    std::map<std::string, Session> sessions_;  // by the cookie's value
};

}  // namespace vq::docstore
