#include "BanList.h"

#include "Auth.h"
#include "Json.h"
#include "Path.h"
#include "Rules.h"
#include "Store.h"

#include <fmt/format.h>

#include <cstdlib>
#include <mutex>

namespace vq::docstore {
namespace {

// One document per ban; its id holds both keys, so that any database and identity fit.
std::string BanId(const std::string& database, const std::string& identity) {
    return Base64Url(ToCompact(Json::array({database, identity})));
}

ResourcePath BanPath(const std::string& database, const std::string& identity) {
    ResourcePath p;
    p.database = BanList::kDatabase;
    p.segments = {BanList::kCollection, BanId(database, identity)};
    return p;
}

}  // namespace

BanList::BanList(Store& store, const Rules& rules) : store_(store), rules_(rules) {
    ListPage page = store_.List(kDatabase, kCollection, "", 0, false);
    for (const auto& d : page.documents) {
        Json f = Json::parse(d.fields, nullptr, false);
        if (!f.is_object()) continue;
        auto text = [&](const char* k) { return f.contains(k) ? f[k].value("stringValue", std::string()) : std::string(); };
        Ban b{text("database"), text("identity"), text("reason"), text("by"), 0};
        if (f.contains("at")) b.unixMillis = std::strtoll(f["at"].value("integerValue", std::string("0")).c_str(), nullptr, 10);
        if (b.database.empty() || b.identity.empty()) continue;
        bans_[{b.database, b.identity}] = std::move(b);
    }
}

void BanList::CheckWrite(const ResourcePath& path) const {
    auto owner = rules_.OwnerOf(path.segments);
    if (!owner || owner->deviceId.empty()) return;
    std::shared_lock lock(mutex_);
    if (bans_.empty()) return;
    auto it = bans_.find({path.database, owner->deviceId});
    if (it == bans_.end()) return;
    throw ApiError(403, "PERMISSION_DENIED",
                   fmt::format("This device is banned from writing: {}", Utf8Prefix(it->second.reason, 300)));
}

void BanList::Add(Ban ban) {
    WriteOp op;
    op.trusted = true;
    op.path = BanPath(ban.database, ban.identity);
    auto text = [](const std::string& v) { return Json{{"stringValue", v}}; };
    op.fields = Json{{"database", text(ban.database)},
                     {"identity", text(ban.identity)},
                     {"reason", text(ban.reason)},
                     {"by", text(ban.by)},
                     {"at", Json{{"integerValue", std::to_string(ban.unixMillis)}}}};
    op.fieldsText = ToCompact(op.fields);
    if (auto e = store_.Write(std::move(op)).error) throw *e;
    std::unique_lock lock(mutex_);
    bans_[{ban.database, ban.identity}] = std::move(ban);
}

bool BanList::Remove(const std::string& database, const std::string& identity) {
    WriteOp op;
    op.kind = WriteOp::Kind::Delete;
    op.trusted = true;
    op.path = BanPath(database, identity);
    if (auto e = store_.Write(std::move(op)).error) throw *e;
    std::unique_lock lock(mutex_);
    return bans_.erase({database, identity}) > 0;
}

std::vector<Ban> BanList::List(const std::string& database) const {
    std::shared_lock lock(mutex_);
    std::vector<Ban> out;
    for (const auto& [key, b] : bans_)
        if (database.empty() || key.first == database) out.push_back(b);
    return out;
}

std::optional<Ban> BanList::Find(const std::string& database, const std::string& identity) const {
    std::shared_lock lock(mutex_);
    auto it = bans_.find({database, identity});
    if (it == bans_.end()) return std::nullopt;
    return it->second;
}

}  // namespace vq::docstore
