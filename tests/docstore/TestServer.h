#pragma once
// Test helpers: a docstore server started in-process on an ephemeral loopback port with its own
// temporary data folder, and plain HTTP requests to it (cpp-httplib's client, or raw bytes on a socket
// for requests no well-behaved client would send).
#include "app/server/GameServerSetup.h"
#include "docstore/Server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vq::docstore::test {

inline const std::string kBase = "/v1/projects/test/databases/(default)/documents/";

struct Reply {
    int status = 0;
    std::string body;
    httplib::Headers headers;

    nlohmann::ordered_json Json() const { return nlohmann::ordered_json::parse(body); }
    std::string Message() const { return Json()["error"]["message"].get<std::string>(); }
    std::string Status() const { return Json()["error"]["status"].get<std::string>(); }
    std::string Header(const std::string& k) const {
        auto it = headers.find(k);
        return it == headers.end() ? std::string() : it->second;
    }
};

inline std::filesystem::path MakeTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "docstore-test-XXXXXX").string();
    char* d = mkdtemp(tmpl.data());
    if (!d) throw std::runtime_error("mkdtemp failed");
    return d;
}

inline Reply ToReply(const httplib::Result& r) {
    Reply out;
    if (!r) return out;  // status 0: no answer
    out.status = r->status;
    out.body = r->body;
    out.headers = r->headers;
    return out;
}

class TestServer {
public:
    explicit TestServer(ServerOptions o = {}, bool open = false) : dir_(MakeTempDir()) {
        if (o.dataPath.empty()) o.dataPath = (dir_ / "docstore.db").string();
        if (open) o.open = true;
        // The game's rules unless a test gives its own (the server itself has none); composite
        // indexes only where a test declares them, as the library keeps none of its own.
        const bool ownIndexes = !o.indexesText.empty() || !o.indexesPath.empty();
        velquor::GameServerSetup::Apply(o);
        if (!ownIndexes) o.indexesText.clear();
        options_ = o;
        try {
            port_ = server_.Start(o);
        } catch (...) {
            std::error_code ec;
            std::filesystem::remove_all(dir_, ec);
            throw;
        }
    }
    ~TestServer() {
        server_.Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    int Port() const { return port_; }
    Server& Instance() { return server_; }
    const std::filesystem::path& Dir() const { return dir_; }
    const ServerOptions& Options() const { return options_; }

    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_url_encode(false);  // paths are sent exactly as the tests write them
        c.set_read_timeout(10, 0);
        return c;
    }
    Reply Get(const std::string& path) const { return ToReply(Client().Get(path, AuthHeaders())); }
    Reply Patch(const std::string& path, const std::string& body) const {
        return ToReply(Client().Patch(path, AuthHeaders(), body, "application/json"));
    }
    Reply Delete(const std::string& path) const { return ToReply(Client().Delete(path, AuthHeaders())); }
    Reply Post(const std::string& path, const std::string& body, httplib::Headers extra = {}) const {
        httplib::Headers h = AuthHeaders();
        h.insert(extra.begin(), extra.end());
        return ToReply(Client().Post(path, h, body, "application/json"));
    }
    // A method of the database (":commit", ":runQuery", ...) of project "test".
    Reply Rpc(const std::string& verb, const std::string& body) const {
        return Post(kBase.substr(0, kBase.size() - 1) + verb, body);
    }

    // Signs up anonymously and claims the devices (ids as they appear in a path) under `base`, as
    // the game does before it writes; later requests carry the token. Returns the user id.
    std::string SignInAs(const std::vector<std::string>& deviceIds, const std::string& base = kBase) {
        auto r = ToReply(Client().Post("/v1/accounts:signUp", R"({"returnSecureToken":true})", "application/json"));
        auto j = r.Json();
        token_ = j["idToken"].get<std::string>();
        std::string uid = j["localId"].get<std::string>();
        for (const auto& id : deviceIds)
            Patch(base + "devices/" + id + "?currentDocument.exists=false",
                  R"({"fields":{"owner":{"stringValue":")" + uid + R"("}}})");
        return uid;
    }
    void SignOut() { token_.clear(); }
    // Documents path helpers.
    Reply GetDoc(const std::string& rel) const { return Get(kBase + rel); }
    Reply PatchDoc(const std::string& rel, const std::string& body) const { return Patch(kBase + rel, body); }
    Reply DeleteDoc(const std::string& rel) const { return Delete(kBase + rel); }

    // Sends raw bytes on a fresh connection. Returns the first final answer (interim 1xx answers are
    // skipped and noted in `interim`), or with `untilClose` everything the server sends until it closes
    // the connection (status: of the first answer; body: all the rest). Gives up after 5 s of silence.
    Reply Raw(const std::string& bytes, bool untilClose = false, int* interim = nullptr) const {
        Reply out;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            close(fd);
            return out;
        }
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        std::string all;
        char buf[65536];
        std::size_t begin = 0;  // start of the answer being read
        while (true) {
            if (!untilClose) {
                auto sep = all.find("\r\n\r\n", begin);
                if (sep != std::string::npos) {
                    int status = std::atoi(all.c_str() + begin + 9);
                    if (status >= 100 && status < 200) {
                        if (interim) *interim = status;
                        begin = sep + 4;
                        continue;
                    }
                    std::string head = all.substr(begin, sep - begin);
                    std::size_t length = 0;
                    auto cl = head.find("Content-Length: ");
                    if (cl != std::string::npos) length = std::strtoul(head.c_str() + cl + 16, nullptr, 10);
                    if (all.size() >= sep + 4 + length) {
                        out.status = status;
                        out.body = all.substr(sep + 4, length);
                        break;
                    }
                }
            }
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            all.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        if (untilClose && all.rfind("HTTP/1.1 ", 0) == 0) {
            out.status = std::atoi(all.c_str() + 9);
            out.body = all.substr(all.find("\r\n") + 2);
        }
        return out;
    }

private:
    httplib::Headers AuthHeaders() const {
        if (token_.empty()) return {};
        return {{"Authorization", "Bearer " + token_}};
    }
    std::string token_;
    std::filesystem::path dir_;
    ServerOptions options_;
    Server server_;
    int port_ = 0;
};

}  // namespace vq::docstore::test
