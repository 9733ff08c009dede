#include "Collect.h"

#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "Store.h"

#include <openssl/crypto.h>

#include <atomic>
#include <chrono>
#include <fmt/format.h>

namespace vq::docstore {
namespace {

constexpr std::size_t kMaxEvents = 25;
constexpr std::size_t kMaxParams = 25;
constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxValueLength = 100;
constexpr std::size_t kMaxBodyBytes = 130 * 1024;

bool IsValidName(const std::string& n) {
    if (n.empty() || n.size() > kMaxNameLength) return false;
    if (!((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'))) return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

Json TypedValue(const Json& v) {
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (CodePointCount(s) > kMaxValueLength) throw InvalidArgument("A parameter value is longer than 100 characters.");
        return {{"stringValue", s}};
    }
    if (v.is_number_integer()) return {{"integerValue", std::to_string(v.get<std::int64_t>())}};
    if (v.is_number()) return {{"doubleValue", v.get<double>()}};
    if (v.is_boolean()) return {{"booleanValue", v.get<bool>()}};
    throw InvalidArgument("A parameter value must be a string, a number or a boolean.");
}

std::string SafeId(std::string s) {
    for (char& c : s)
        if (c == '/' || c == '.') c = '_';
    if (s.empty()) s = "anonymous";
    return s.substr(0, 200);
}

}  // namespace

bool IsCollectorPath(const std::vector<std::string>& segments) {
    return !segments.empty() && segments.front() == kCollectorCollection;
}

ApiResponse Collect(Store& store, std::string_view rawQuery, std::string_view body, const std::string& apiSecret) {
    std::string appId, secret;
    for (auto& [k, v] : ParseQuery(rawQuery)) {
        if (k == "firebase_app_id") appId = v;
        if (k == "api_secret") secret = v;
    }
    if (appId.empty()) throw InvalidArgument("firebase_app_id is required.");
    if (!apiSecret.empty() &&
        (secret.size() != apiSecret.size() || CRYPTO_memcmp(secret.data(), apiSecret.data(), apiSecret.size()) != 0))
        throw ApiError(403, "PERMISSION_DENIED", "The api_secret is not valid for this stream.");
    if (body.size() > kMaxBodyBytes) throw InvalidArgument("The request body exceeds 130 kB.");
    Json j = Json::parse(body.begin(), body.end(), nullptr, false);
    if (!j.is_object()) throw InvalidArgument("Invalid JSON payload received. Unexpected token.");
    std::string instance = j.value("app_instance_id", "");
    if (instance.empty()) throw InvalidArgument("app_instance_id is required.");
    std::string user = j.contains("user_id") && j["user_id"].is_string() ? j["user_id"].get<std::string>() : "";
    if (!j.contains("events") || !j["events"].is_array() || j["events"].empty() || j["events"].size() > kMaxEvents)
        throw InvalidArgument("events must be an array of 1 to 25 events.");

    // Everything is checked before anything is stored: a request is kept whole or not at all.
    std::vector<WriteOp> ops;
    static std::atomic<std::uint64_t> sequence{0};
    const auto nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    for (const auto& e : j["events"]) {
        if (!e.is_object() || !e.contains("name") || !e["name"].is_string() || !IsValidName(e["name"].get<std::string>()))
            throw InvalidArgument("Every event needs a valid name (letters, digits, underscores; at most 40).");
        Json params = Json::object();
        if (e.contains("params")) {
            if (!e["params"].is_object() || e["params"].size() > kMaxParams)
                throw InvalidArgument("params must be an object of at most 25 parameters.");
            for (auto it = e["params"].begin(); it != e["params"].end(); ++it) {
                if (!IsValidName(it.key())) throw InvalidArgument("Invalid parameter name \"" + it.key() + "\".");
                params[it.key()] = TypedValue(it.value());
            }
        }
        WriteOp op;
        op.kind = WriteOp::Kind::Patch;
        op.path.database = "projects/" + SafeId(appId) + "/databases/(default)";
        op.path.segments = {std::string(kCollectorCollection),
                            fmt::format("{}_{}_{}", SafeId(instance), nowUs, sequence.fetch_add(1))};
        op.exists = false;
        op.fields = {{"appInstanceId", {{"stringValue", instance}}},
                     {"userId", {{"stringValue", user}}},
                     {"name", {{"stringValue", e["name"].get<std::string>()}}},
                     {"params", {{"mapValue", params.empty() ? Json::object() : Json{{"fields", params}}}}}};
        CheckDocumentSize(op.path, op.fields);
        op.fieldsText = ToCompact(op.fields);
        ops.push_back(std::move(op));
    }
    for (auto& op : ops) {
        WriteOutcome r = store.Write(std::move(op));
        if (r.error) throw *r.error;
    }
    return {204, "", "text/plain; charset=UTF-8"};
}

}  // namespace vq::docstore
