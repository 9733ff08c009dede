/*
 * Issues the server's tokens and checks them, all signed with HMAC-SHA256 under one key that the
 * constructor loads or creates. Sign-up makes a user id and answers with an ID token and a refresh
 * token; Refresh trades a refresh token for a new pair. ID tokens are judged by signature and
 * expiry alone, while refresh tokens are also matched against a nonce in the store, which works
 * only once UseStore has supplied one. CheckOwner builds on this: it turns the Authorization
 * header into a user id and compares that with the owner the rules demand for a path.
 */
#include "Auth.h"

#include "Json.h"
#include "Path.h"
#include "Rules.h"
#include "Store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vq::docstore {


namespace {

// A key file of another length is refused by the constructor, so changing this makes existing key
// files unusable.
constexpr std::size_t kKeyBytes = 32;

// Wall-clock time, because the issue and expiry times inside tokens are compared again after a
// restart, when a steady clock would not be comparable.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Also feeds user ids and nonces, so a failing generator surfaces there as std::runtime_error, not
// as an ApiError.
std::string RandomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("no random bytes for the signing key");
    return out;
}

// A user id in the service's style: 28 letters and digits.
std::string NewUid() {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string raw = RandomBytes(28), uid;
    // The byte must be unsigned, as a negative char would give a negative index. Byte 65 gives 65
    // % 62 = 3, the letter D.
    for (unsigned char c : raw) uid.push_back(alphabet[c % 62]);
    return uid;
}

// The refresh token from a JSON body {"grant_type","refresh_token"} or a form-encoded one.
std::optional<std::string> ReadRefreshToken(std::string_view body) {
    std::string grant, token;
    // With exceptions off, malformed text yields a discarded value, which is no object and so
    // falls through to form decoding.
    Json j = Json::parse(body.begin(), body.end(), nullptr, false);
    if (j.is_object()) {
        if (j.contains("grant_type") && j["grant_type"].is_string()) grant = j["grant_type"].get<std::string>();
        if (j.contains("refresh_token") && j["refresh_token"].is_string()) token = j["refresh_token"].get<std::string>();
    } else {
        for (auto& [k, v] : ParseQuery(body)) {
            if (k == "grant_type") grant = v;
            if (k == "refresh_token") token = v;
        }
    }
    if (grant != "refresh_token" || token.empty()) return std::nullopt;
    return token;
}

}  // namespace

// A key file of the wrong length stops construction instead of being replaced, because a new key
// would void the tokens signed with the old one.
Auth::Auth(const std::string& keyPath) {
    std::ifstream in(keyPath, std::ios::binary);
    if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        key_ = ss.str();
        if (key_.size() != kKeyBytes) throw std::runtime_error("the signing key file " + keyPath + " is not a key");
        return;
    }
    key_ = RandomBytes(kKeyBytes);
    // Written owner-only from the first byte, then moved into place.
    std::string tmp = keyPath + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot write the signing key file " + keyPath);
    // A short write counts as failure, and the sync comes before the rename so that the final name
    // does not point at content that has not reached the disk.
    bool ok = ::write(fd, key_.data(), key_.size()) == static_cast<ssize_t>(key_.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || std::rename(tmp.c_str(), keyPath.c_str()) != 0) {
        ::unlink(tmp.c_str());
        throw std::runtime_error("cannot write the signing key file " + keyPath);
    }
}

// Takes the key as given: no file is read or written, and the length is not compared with
// kKeyBytes.
Auth Auth::WithKey(std::string key) {
    Auth a;
    a.key_ = std::move(key);
    return a;
}

// The Base64Url alphabet has no dot, so callers can split a token at its last dot to find the
// signature. Checks recompute this text and compare it, without decoding.
std::string Auth::Sign(std::string_view data) const {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), mac, &len);
    return Base64Url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

std::string Auth::IssueIdToken(const std::string& uid, std::int64_t now) const {
    std::string head = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    Json payload = {{"iss", "velquor-docstore"}, {"sub", uid}, {"user_id", uid}, {"iat", now},
                    {"exp", now + kTokenLifetimeSeconds}};
    // The signature covers the header, the dot and the payload, exactly what VerifyAt cuts off
    // before the last dot. VerifyAt then reads only sub and exp.
    std::string signedPart = head + "." + Base64Url(payload.dump());
    return signedPart + "." + Sign(signedPart);
}

// The current refresh token of each user: a document of a database no client address can name (they
// all start with "projects/"), so no rule or request reaches it.
const char* const kAuthDatabase = "internal/auth";
// Holds one document per user id, so writing a new nonce displaces the previous one.
const char* const kRefreshCollection = "refreshTokens";

void Auth::UseStore(Store* store, int refreshTokenDays) {
    store_ = store;
    // Values below one day count as one, so 0 gives 86400 seconds. Widening comes before the
    // multiplication because 24856 days is 2147558400 seconds, too much for a 32-bit int.
    refreshLifetimeSeconds_ = static_cast<std::int64_t>(std::max(1, refreshTokenDays)) * 86400;
}

// "r2." uid "." issued (seconds) "." nonce "." signature
std::optional<std::string> Auth::IssueRefreshToken(const std::string& uid, std::int64_t now) const {
    const std::string nonce = Base64Url(RandomBytes(12));
    const std::string body = uid + "." + std::to_string(now) + "." + nonce;
    // The nonce is stored before the token is handed out, since Refresh would refuse a token whose
    // nonce is not on record. Without a store, only signature and age limit a token's use.
    if (store_) {
        WriteOp w;
        w.trusted = true;
        w.path.database = kAuthDatabase;
        w.path.segments = {kRefreshCollection, uid};
        w.fields = Json{{"nonce", Json{{"stringValue", nonce}}}};
        w.fieldsText = ToCompact(w.fields);
        if (store_->Write(std::move(w)).error) return std::nullopt;
    }
    // The "refresh:" prefix keeps the two kinds of signature apart: the signed text of an ID token
    // starts with Base64Url, which has no colon, so neither signature fits the other kind.
    return "r2." + body + "." + Sign("refresh:" + body);
}

ApiResponse Auth::SignUp(std::string_view body) const {
    if (!body.empty()) {
        // The body is optional, and its members are not used; it only has to be a JSON object when
        // present.
        Json j = Json::parse(body.begin(), body.end(), nullptr, false);
        if (!j.is_object()) throw InvalidArgument("Invalid JSON payload received. Unexpected token.");
    }
    std::string uid = NewUid();
    const std::int64_t now = NowSeconds();
    auto refresh = IssueRefreshToken(uid, now);
    if (!refresh) throw Unavailable("The account could not be stored; retry later.");
    OrderedJson out = {{"kind", "identitytoolkit#SignupNewUserResponse"},
                       {"idToken", IssueIdToken(uid, now)},
                       {"refreshToken", *refresh},
                       {"expiresIn", std::to_string(kTokenLifetimeSeconds)},
                       {"localId", uid}};
    return {200, out.dump(2) + "\n"};
}

ApiResponse Auth::Refresh(std::string_view body) const {
    auto token = ReadRefreshToken(body);
    if (!token) throw InvalidArgument("INVALID_GRANT_TYPE");
    const auto invalid = [] { return InvalidArgument("INVALID_REFRESH_TOKEN"); };
    std::string_view t = *token;
    const std::int64_t now = NowSeconds();
    auto dot = t.rfind('.');
    // Position 3 or less means nothing stands between the three-character version prefix and the
    // signature: "r2.x" has its last dot at 2, "r2..x" at 3.
    if (dot == std::string_view::npos || dot <= 3) throw invalid();
    // For "r2.abc.1700000000.N.S" the last dot is at 19, so this takes 16 characters:
    // "abc.1700000000.N".
    const std::string_view signedPart = t.substr(3, dot - 3);
    const std::string expect = Sign("refresh:" + std::string(signedPart));
    const std::string_view got = t.substr(dot + 1);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, but needs equal lengths, hence
    // the size test first. The store is read only after this passes.
    if (got.size() != expect.size() || CRYPTO_memcmp(got.data(), expect.data(), expect.size()) != 0) throw invalid();
    std::string uid;
    std::optional<StoredDocument> current;
    // Text up to the first dot is the user id in both forms; the first form has no dot there, and
    // substr with npos then takes it whole.
    if (store_) current = store_->Get(kAuthDatabase, kRefreshCollection, std::string(signedPart.substr(0, signedPart.find('.'))));
    if (t.starts_with("r1.")) {
        // Tokens of the first form ("r1." uid "." signature) never expired; each is taken once more
        // and exchanged for a current one, unless its user already has one.
        uid = std::string(signedPart);
        if (current && current->exists) throw invalid();
    } else if (t.starts_with("r2.")) {
        // uid "." issued "." nonce
        const auto d1 = signedPart.find('.'), d2 = signedPart.rfind('.');
        if (d1 == std::string_view::npos || d2 == d1) throw invalid();
        uid = std::string(signedPart.substr(0, d1));
        std::int64_t issued = 0;
        const std::string_view issuedText = signedPart.substr(d1 + 1, d2 - d1 - 1);
        auto [p, ec] = std::from_chars(issuedText.data(), issuedText.data() + issuedText.size(), issued);
        // from_chars stops at the first character that is no digit, so "17x" would pass as 17
        // without the end check.
        if (ec != std::errc() || p != issuedText.data() + issuedText.size()) throw invalid();
        // The end is exclusive: issued at 1000 with a lifetime of 86400, a token is last taken at
        // 87399.
        if (now >= issued + refreshLifetimeSeconds_) throw InvalidArgument("TOKEN_EXPIRED");
        if (store_) {
            // Used once: only the current token of its user is taken.
            Json f = current && current->exists ? Json::parse(current->fields, nullptr, false) : Json();
            // A missing document, unreadable fields or an absent nonce refuse the token just as a
            // different nonce does.
            if (!f.is_object() || !f.contains("nonce") || f["nonce"].value("stringValue", "") != signedPart.substr(d2 + 1))
                throw invalid();
        }
    } else {
        throw invalid();
    }
    // With a store, this replaces the recorded nonce and so retires the token just presented.
    auto fresh = IssueRefreshToken(uid, now);
    if (!fresh) throw Unavailable("The token could not be renewed; retry later.");
    OrderedJson out = {{"expires_in", std::to_string(kTokenLifetimeSeconds)},
                       {"token_type", "Bearer"},
                       {"refresh_token", *fresh},
                       {"id_token", IssueIdToken(uid, now)},
                       {"user_id", uid},
                       {"project_id", "velquor-docstore"}};
    return {200, out.dump(2) + "\n"};
}

std::optional<std::string> Auth::VerifyAt(std::string_view token, std::int64_t now) const {
    auto d1 = token.find('.');
    auto d2 = token.rfind('.');
    // Fewer than two dots cannot make three parts: with one dot, both searches find the same
    // position.
    if (d1 == std::string_view::npos || d2 == d1) return std::nullopt;
    std::string expect = Sign(token.substr(0, d2));
    std::string_view got = token.substr(d2 + 1);
    if (got.size() != expect.size() || CRYPTO_memcmp(got.data(), expect.data(), expect.size()) != 0)
        return std::nullopt;
    auto payloadText = FromBase64Url(token.substr(d1 + 1, d2 - d1 - 1));
    if (!payloadText) return std::nullopt;
    Json p = Json::parse(*payloadText, nullptr, false);
    // Types are tested first because get throws on a mismatch. The header part is signed but not
    // decoded, so its alg has no influence on the check.
    if (!p.is_object() || !p.contains("sub") || !p["sub"].is_string() || !p.contains("exp") ||
        !p["exp"].is_number_integer())
        return std::nullopt;
    if (p["exp"].get<std::int64_t>() <= now) return std::nullopt;
    return p["sub"].get<std::string>();
}

std::optional<std::string> Auth::Verify(std::string_view authorization) const {
    constexpr std::string_view kBearer = "Bearer ";
    if (!authorization.starts_with(kBearer)) return std::nullopt;
    return VerifyAt(authorization.substr(kBearer.size()), NowSeconds());
}

// Returns nullopt when the rules ask for no owner, and the verified caller when every demanded
// check passes; a refusal is thrown.
std::optional<std::string> CheckOwner(const Rules& rules, Store& store, const ResourcePath& path, const Json& fields,
                                      const Auth& auth, std::string_view authorization) {
    auto req = rules.OwnerOf(path.segments);
    if (!req) return std::nullopt;
    // No header at all is answered with 403, a header that fails verification with 401.
    if (authorization.empty()) throw PermissionDenied();
    const std::optional<std::string> caller = auth.Verify(authorization);
    if (!caller) throw Unauthenticated();
    if (!req->claimField.empty()) {
        // A claim names its writer as owner, nobody else; the rule admits creation only, so the
        // first claim of a device stands.
        auto it = fields.find(req->claimField);
        // For caller "abc" the written document must hold {"stringValue":"abc"} in the claim
        // field.
        if (it == fields.end() || !it->is_object() || !it->contains("stringValue") ||
            (*it)["stringValue"] != *caller)
            throw PermissionDenied();
    }
    if (!req->deviceId.empty()) {
        // The owner is whoever the claim document of that id names (the rules say which collection).
        const std::string claims = rules.ClaimCollection();
        // A device id without a claim collection to look it up in is refused, as is a device
        // without a claim document.
        if (claims.empty()) throw PermissionDenied();
        auto device = store.Get(path.database, claims, req->deviceId);
        if (!device || !device->exists) throw PermissionDenied();
        Json f = Json::parse(device->fields, nullptr, false);
        if (!f.is_object() || !f.contains("owner") || !f["owner"].is_object() ||
            f["owner"].value("stringValue", "") != *caller)
            throw PermissionDenied();
    }
    return caller;
}

}  // namespace vq::docstore
