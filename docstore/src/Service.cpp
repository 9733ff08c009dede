/*
 * Turns HTTP requests for documents, collections, accounts and measurements into store calls and
 * JSON answers. The request methods run their work inside Guarded, so an error thrown at any depth
 * becomes an error answer. A document request is split into path and query, the path is parsed,
 * and ReadQuery refuses parameters the operation does not take. Reads then ask the rules before
 * they fetch, while Patch and Delete must get through CheckWrite before they hand a WriteOp to the
 * store. Document answers are built as compact text and pass through Finish last, which lays them
 * out unless the client asked otherwise.
 */
#include "Service.h"

#include "Auth.h"
#include "Collect.h"

#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "Rules.h"
#include "BanList.h"
#include "CheckLog.h"
#include "RateLimiter.h"
#include "Store.h"
#include "Time.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <optional>
#include <vector>

namespace vq::docstore {
namespace {

// Caps a positive pageSize only: 1000 becomes 300, but a missing or zero pageSize means no limit
// at all.
constexpr std::size_t kMaxPageSize = 300;

// Query parameters of one request, read against the names its operation knows.
struct Query {
    std::vector<FieldPath> mask;
    // Set together with the first mask path. Without it AppendDocument copies the stored text and
    // does not parse it.
    bool hasMask = false;
    std::vector<FieldPath> updateMask;
    bool hasUpdateMask = false;
    // Kept as raw text so that "not given" differs from "given but empty"; a parameter sent twice
    // keeps its last value.
    std::optional<std::string> pageSize, pageToken, orderBy, showMissing, exists, updateTime, transaction, readTime;
    bool pretty = true;
};

// Bits that an operation joins to say which parameters it takes; a collection list passes kMask |
// kPaging | kConsistency, 1 + 4 + 16 = 21. A parameter whose bit is absent falls through
// ReadQuery's chain and ends in the unknown-name error.
enum Allowed : unsigned {
    kMask = 1,
    kUpdateMask = 2,
    kPaging = 4,      // pageSize, pageToken, orderBy, showMissing
    kPrecondition = 8,
    kConsistency = 16,  // transaction, readTime
};

// These names are accepted on any operation and their values are ignored; without this test
// ReadQuery would refuse them as unknown.
bool IsSystemParameter(std::string_view k) {
    return k == "key" || k == "access_token" || k == "oauth_token" || k == "quotaUser" || k == "userIp" ||
           k == "$.xgafv" || k == "fields" || k == "upload_protocol" || k == "uploadType" || k == "callback";
}

// Takes most names in both camel and snake case. The values are mostly stored unread, so the
// caller has to check them; only field paths, prettyPrint and alt are judged here.
Query ReadQuery(std::string_view rawQuery, unsigned allowed) {
    Query q;
    for (auto& [k, v] : ParseQuery(rawQuery)) {
        if ((allowed & kMask) && (k == "mask.fieldPaths" || k == "mask.field_paths")) {
            q.hasMask = true;
            q.mask.push_back(ParseFieldPath(v));
        } else if ((allowed & kUpdateMask) && (k == "updateMask.fieldPaths" || k == "update_mask.field_paths")) {
            q.hasUpdateMask = true;
            q.updateMask.push_back(ParseFieldPath(v));
        } else if ((allowed & kPaging) && (k == "pageSize" || k == "page_size")) {
            q.pageSize = v;
        } else if ((allowed & kPaging) && (k == "pageToken" || k == "page_token")) {
            q.pageToken = v;
        } else if ((allowed & kPaging) && (k == "orderBy" || k == "order_by")) {
            q.orderBy = v;
        } else if ((allowed & kPaging) && (k == "showMissing" || k == "show_missing")) {
            q.showMissing = v;
        } else if ((allowed & kPrecondition) && (k == "currentDocument.exists" || k == "current_document.exists")) {
            q.exists = v;
        } else if ((allowed & kPrecondition) &&
                   (k == "currentDocument.updateTime" || k == "current_document.update_time")) {
            q.updateTime = v;
        } else if ((allowed & kConsistency) && k == "transaction") {
            q.transaction = v;
        } else if ((allowed & kConsistency) && (k == "readTime" || k == "read_time")) {
            q.readTime = v;
        } else if (k == "prettyPrint") {
            if (v != "true" && v != "false" && v != "1" && v != "0")
                throw InvalidArgument(fmt::format("Invalid value at 'prettyPrint' (TYPE_BOOL), \"{}\"", v));
            q.pretty = v == "true" || v == "1";
        } else if (k == "alt") {
            if (v != "json") throw InvalidArgument(fmt::format("Invalid value for \"alt\": \"{}\"; only json is served.", v));
        } else if (!IsSystemParameter(k)) {
            throw InvalidArgument(fmt::format(
                "Invalid JSON payload received. Unknown name \"{0}\": Cannot bind query parameter. Field '{0}' could "
                "not be found in request message.",
                k));
        }
    }
    // Tested after the loop, so an unknown or malformed parameter is reported first. Both can be
    // set only where kConsistency was allowed: a PATCH with "transaction" gets the unknown-name
    // error instead.
    if (q.transaction) throw Unimplemented("Transactions are not supported by this server.");
    if (q.readTime) throw Unimplemented("Reads at a past time (readTime) are not supported by this server.");
    return q;
}

// An absent value stays empty, which lets the caller tell it from false. The match is exact:
// "True" or an empty text is refused.
std::optional<bool> ReadBool(const std::optional<std::string>& v, const char* field) {
    if (!v) return std::nullopt;
    if (*v == "true" || *v == "1") return true;
    if (*v == "false" || *v == "0") return false;
    throw InvalidArgument(fmt::format("Invalid value at '{}' (TYPE_BOOL), \"{}\"", field, *v));
}

void ReadPreconditions(const Query& q, WriteOp& op) {
    // Presence counts, not value: exists=false next to an updateTime is refused too.
    if (q.exists && q.updateTime)
        throw InvalidArgument("Invalid JSON payload received. Only one of currentDocument.exists and "
                              "currentDocument.updateTime may be given.");
    op.exists = ReadBool(q.exists, "current_document.exists");
    if (q.updateTime) {
        op.updateTime = ParseTimestamp(*q.updateTime);
        // An unreadable time leaves op.updateTime empty, which looks the same as no precondition,
        // so it has to stop here or the write would go ahead unconditionally.
        if (!op.updateTime)
            throw InvalidArgument(fmt::format(
                "Invalid value at 'current_document.update_time' (type.googleapis.com/google.protobuf.Timestamp), "
                "Field 'updateTime', Invalid time format: \"{}\"",
                *q.updateTime));
    }
}

// The compact form is returned as it is; the laid-out form also gains a final newline.
std::string Finish(std::string compact, bool pretty) {
    if (!pretty) return compact;
    std::string out;
    AppendPretty(out, compact, 0);
    out.push_back('\n');
    return out;
}

// Appends a document in compact form; `mask` limits the fields shown.
void AppendDocument(std::string& out, const std::string& name, const StoredDocument& d, const Query& q) {
    out += "{\"name\":";
    AppendQuoted(out, name);
    // A document whose exists flag is false is shown by name alone, {"name":"..."}, with neither
    // fields nor times.
    if (d.exists) {
        // A damaged document is named, not served: its text would break the whole answer (a list
        // of a board included) for every client that reads it.
        if (!IsJsonText(d.fields))
            throw Internal(fmt::format("The stored document \"{}\" cannot be read: its fields are damaged.", name));
        // A mask needs the parsed fields. If it selects nothing, "fields" is left out, just as it
        // is for a document stored as {}.
        if (q.hasMask) {
            Json shown = ApplyReadMask(Json::parse(d.fields), q.mask);
            if (!shown.empty()) {
                out += ",\"fields\":";
                WriteCompact(out, shown);
            }
        } else if (d.fields != "{}") {
            // The stored text is spliced in without parsing, which is why it had to pass
            // IsJsonText above.
            out += ",\"fields\":";
            out += d.fields;
        }
        out += ",\"createTime\":\"";
        out += FormatMicros(d.createUs);
        out += "\",\"updateTime\":\"";
        out += FormatMicros(d.updateUs);
        out += '"';
    }
    out += '}';
}

std::string DocumentAnswer(const ResourcePath& path, const StoredDocument& d, const Query& q) {
    std::string out;
    AppendDocument(out, path.Name(), d, q);
    return Finish(std::move(out), q.pretty);
}

// The token is a JSON array in URL-safe Base64, for example [1,"db","boards",false,"b7"] when the
// page ended at b7. DecodeToken relies on this order, on the count of five and on the leading 1,
// so the two must change together.
std::string EncodeToken(const std::string& database, const std::string& parent, bool showMissing,
                        const std::string& lastId) {
    return Base64Url(ToCompact(Json::array({1, database, parent, showMissing, lastId})));
}

// The last id of the previous page; INVALID_ARGUMENT when the token is not one of ours for this listing.
std::string DecodeToken(const std::string& token, const std::string& database, const std::string& parent,
                        bool showMissing) {
    // One message serves each way a token can be malformed: bad Base64, bad JSON or the wrong
    // shape.
    auto bad = [] { return InvalidArgument("The page token is invalid."); };
    const std::optional<std::string> raw = FromBase64Url(token);
    if (!raw) throw bad();
    Json t;
    try {
        t = Json::parse(*raw);
    } catch (const Json::exception&) {
        throw bad();
    }
    // Type and size are tested before any element is read, so the indexes here and below are
    // within the array.
    if (!t.is_array() || t.size() != 5 || t[0] != 1 || !t[4].is_string()) throw bad();
    // A last id means something only in the listing it came from. Page size and mask are not in
    // the token, so a client may change them between pages.
    if (t[1] != database || t[2] != parent || t[3] != showMissing)
        throw InvalidArgument("The page token does not belong to this listing: the other parameters must match.");
    return t[4].get<std::string>();
}

// Cuts at the first '?': "/a?b=c?d" gives "/a" and "b=c?d". Both parts are views into target,
// which must outlive them.
std::pair<std::string_view, std::string_view> SplitTarget(std::string_view target) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {target, {}};
    return {target.substr(0, q), target.substr(q + 1)};
}

// The path is client text of any length, so only a prefix of it is echoed.
ApiError NoSuchPath(std::string_view path) {
    return NotFound(fmt::format("The requested URL {} was not found on this server.",
                                Utf8Prefix(path, 200)));
}

ApiError ServerOwned() {
    return ApiError(403, "PERMISSION_DENIED", "These documents are written by the server alone.");
}

// A document path pattern of a write check: literal segments, {name} (one segment) and a final
// {name=**} (one or more).
bool PatternMatches(std::string_view pattern, const std::vector<std::string>& document) {
    // Counts the document segments matched so far. "boards/{id}" against boards/b1 ends with i = 2
    // and matches; against boards/b1/notes/n1 it also ends at 2, but four segments are there, so
    // it fails.
    std::size_t i = 0;
    while (true) {
        const std::size_t slash = pattern.find('/');
        const std::string_view seg = pattern.substr(0, slash);
        const bool wildcard = seg.size() >= 2 && seg.front() == '{' && seg.back() == '}';
        // Needs at least one segment still unmatched and then takes all the rest. It returns at
        // once, so pattern text after it is not looked at.
        if (wildcard && seg.ends_with("=**}")) return document.size() > i;
        if (i >= document.size() || (!wildcard && seg != document[i])) return false;
        ++i;
        if (slash == std::string_view::npos) break;
        pattern = pattern.substr(slash + 1);
    }
    // Refuses a document that is longer than the pattern; the shorter case was caught in the loop.
    return i == document.size();
}

// Wall-clock time for log records. Durations in CheckWrite use the steady clock instead, which
// does not jump when the system time is set.
std::int64_t CheckClockMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The store as a write check sees it: reads and the server's own writes, in the write's database.
class StoreForChecks final : public CheckStore {
public:
    StoreForChecks(Store& store, const ResourcePath& path) : store_(store), path_(path) {}
    std::optional<std::string> Read(const std::vector<std::string>& document) override {
        // Documents have an even number of segments, at least two. Any other path reads as absent,
        // so the check gets no exception for it.
        if (document.size() < 2 || document.size() % 2 != 0) return std::nullopt;
        // Only the segments are replaced, so a check can reach other documents but stays in the
        // database of the write it judges.
        ResourcePath p = path_;
        p.segments = document;
        auto d = store_.Get(p.database, p.ParentPath(), p.Id());
        if (!d || !d->exists) return std::nullopt;
        return d->fields;
    }
    void Write(const std::vector<std::string>& document, const std::string& fieldsJson) override {
        WriteOp w;
        w.trusted = true;
        w.path = path_;
        w.path.segments = document;
        // The text is made from the parsed value so that the two agree. Text that is not JSON
        // makes the parse throw.
        w.fields = Json::parse(fieldsJson);
        w.fieldsText = ToCompact(w.fields);
        // Unless the check catches this, CheckWrite turns it into an Unavailable verdict and the
        // client is told to retry. An ApiError would go straight to the client instead.
        if (auto e = store_.Write(std::move(w)).error) throw std::runtime_error(e->message);
    }

private:
    // Both members are references, so the object must not outlive the CheckWrite call that builds
    // it.
    Store& store_;
    const ResourcePath& path_;
};

ResourcePath RequireResource(std::string_view rawPath) {
    auto p = ParseResourcePath(rawPath);
    if (!p) throw NoSuchPath(rawPath);
    return *p;
}

ResourcePath RequireDocument(std::string_view rawPath) {
    ResourcePath p = RequireResource(rawPath);
    if (!p.IsDocument())
        throw InvalidArgument(fmt::format(
            "Document name \"{}\" is not a document: a document path has an even number of segments.", p.Name()));
    return p;
}

// An ApiError is caught first and keeps its own code and status. Any other standard exception,
// such as one from the JSON parser, is reported as an internal error with its what() text in the
// message.
template <class F>
ApiResponse Guarded(F&& f) {
    try {
        return f();
    } catch (const ApiError& e) {
        return Service::Error(e);
    } catch (const std::exception& e) {
        return Service::Error(Internal(fmt::format("Internal error: {}", e.what())));
    }
}

}  // namespace

// Adds the retry delay to the body that ErrorBody builds; ErrorBody alone leaves it out.
ApiResponse Service::Error(const ApiError& e) {
    ApiResponse out = ErrorBody(e);
    out.retryAfterSeconds = e.retryAfter;
    return out;
}

ApiResponse Service::ErrorBody(const ApiError& e) {
    std::string compact = "{\"error\":{\"code\":" + std::to_string(e.code) + ",\"message\":";
    AppendQuoted(compact, ValidUtf8(e.message));  // messages echo client text, cut or not UTF-8 at all
    compact += ",\"status\":";
    AppendQuoted(compact, e.status);
    compact += "}}";
    // Errors are always laid out: prettyPrint=false has no effect on them.
    return {e.code, Finish(std::move(compact), true)};
}

ApiResponse Service::Get(std::string_view target, std::string_view authorization) {
    return Guarded([&]() -> ApiResponse {
        auto [rawPath, rawQuery] = SplitTarget(target);
        // Answered before the path is parsed as a resource, so it touches neither rules nor store.
        if (rawPath == "/healthz") return {200, "ok\n", "text/plain; charset=UTF-8"};
        ResourcePath path = RequireResource(rawPath);
        if (path.segments.empty())
            throw InvalidArgument(fmt::format("\"{}\" names no collection: a list needs a collection id.", path.Name()));
        if (path.IsDocument()) {
            Query q = ReadQuery(rawQuery, kMask | kConsistency);
            // The rules are asked before the document is fetched, so a client they refuse gets the
            // same answer whether or not it exists.
            if (!rules_.Allows(Op::Get, path.segments, nullptr)) throw PermissionDenied();
            // The returned caller is not used here; CheckOwner can stop the read only by throwing.
            if (auth_ && rules_.OwnerReads(path.segments))
                CheckOwner(rules_, store_, path, Json::object(), *auth_, authorization);
            auto d = store_.Get(path.database, path.ParentPath(), path.Id());
            if (!d) throw NotFound(fmt::format("Document \"{}\" not found.", path.Name()));
            return {200, DocumentAnswer(path, *d, q)};
        }
        // A collection: list its documents in id order.
        Query q = ReadQuery(rawQuery, kMask | kPaging | kConsistency);
        std::size_t limit = 0;  // our choice: without pageSize the whole collection in one answer
        if (q.pageSize) {
            int n = 0;
            const std::string& s = *q.pageSize;
            // The whole text must be a number that fits an int: "10x", "+5", an empty text and
            // 3000000000 are all refused.
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            if (ec != std::errc() || p != s.data() + s.size())
                throw InvalidArgument(fmt::format("Invalid value at 'page_size' (TYPE_INT32), \"{}\"", s));
            if (n < 0) throw InvalidArgument("Page size must not be negative.");
            limit = n == 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kMaxPageSize);
        }
        if (q.orderBy) {
            const std::string& o = *q.orderBy;
            // Ascending name order is what the plain listing gives anyway. Any other order,
            // "__name__ desc" included, goes to ListOrdered.
            if (!o.empty() && o != "__name__" && o != "__name__ asc" && o != "__name__ ASC")
                return ListOrdered(path, rawQuery);
        }
        bool showMissing = ReadBool(q.showMissing, "show_missing").value_or(false);
        const std::string collection = path.Relative();
        if (!rules_.AllowsList(path.segments)) throw PermissionDenied();
        // An empty pageToken counts as none and starts at the first page.
        std::string after = q.pageToken && !q.pageToken->empty()
                                ? DecodeToken(*q.pageToken, path.database, collection, showMissing)
                                : std::string();
        ListPage page = store_.List(path.database, collection, after, limit, showMissing);
        if (page.documents.empty()) return {200, Finish("{}", q.pretty)};
        std::string out = "{\"documents\":[";
        const std::string prefix = path.Name() + "/";
        std::string name;
        for (std::size_t i = 0; i < page.documents.size(); ++i) {
            if (i) out.push_back(',');
            name = prefix;
            name += page.documents[i].id;
            AppendDocument(out, name, page.documents[i], q);
        }
        out += ']';
        if (page.more) {
            out += ",\"nextPageToken\":";
            // The next page continues after the last id shown. The early return for an empty page
            // is what makes back() valid here.
            AppendQuoted(out, EncodeToken(path.database, collection, showMissing, page.documents.back().id));
        }
        out += '}';
        return {200, Finish(std::move(out), q.pretty)};
    });
}

ApiResponse Service::Patch(std::string_view target, std::string_view body, std::string_view authorization) {
    return Guarded([&]() -> ApiResponse {
        auto [rawPath, rawQuery] = SplitTarget(target);
        ResourcePath path = RequireDocument(rawPath);
        Query q = ReadQuery(rawQuery, kMask | kUpdateMask | kPrecondition);
        WriteOp op;
        op.kind = WriteOp::Kind::Patch;
        ReadPreconditions(q, op);
        op.fields = ParseDocumentBody(body);
        if (q.hasUpdateMask) {
            // Setting this optional marks the write as masked. The fields sent are then only part
            // of the result, so the size check and the stored text, which need the whole document,
            // belong to the other branch.
            op.updateMask = std::move(q.updateMask);
        } else {
            CheckDocumentSize(path, op.fields);
            op.fieldsText = ToCompact(op.fields);
        }
        // Must come before the store call: it refuses by throwing, and nothing has been written
        // yet.
        CheckWrite(path, op.fields, authorization, /*isDelete=*/false, /*masked=*/op.updateMask.has_value());
        op.path = path;
        // The operation is moved away here; the answer below uses path, which was copied into it,
        // and the document the store returns.
        WriteOutcome result = store_.Write(std::move(op));
        if (result.error) throw *result.error;
        return {200, DocumentAnswer(path, result.document, q)};
    });
}

ApiResponse Service::Delete(std::string_view target, std::string_view authorization) {
    return Guarded([&]() -> ApiResponse {
        auto [rawPath, rawQuery] = SplitTarget(target);
        ResourcePath path = RequireDocument(rawPath);
        Query q = ReadQuery(rawQuery, kPrecondition);
        WriteOp op;
        op.kind = WriteOp::Kind::Delete;
        ReadPreconditions(q, op);
        // A delete sends no fields, so an empty object stands in for them.
        CheckWrite(path, Json::object(), authorization, /*isDelete=*/true);
        op.path = path;
        WriteOutcome result = store_.Write(std::move(op));
        if (result.error) throw *result.error;
        return {200, Finish("{}", q.pretty)};
    });
}

// Returns if the write may go on and throws if not. The stages run in order: server-owned
// patterns, collector paths, rules, owner, bans, then registered checks. Writes made by a check
// through StoreForChecks go straight to the store and do not come back here.
void Service::CheckWrite(const ResourcePath& path, const Json& fields, std::string_view authorization, bool isDelete,
                         bool masked) {
    const std::vector<WriteCheck>* checks = hooks_.checks;
    if (checks)
        for (const WriteCheck& c : *checks)
            if (c.serverOwned && PatternMatches(c.match, path.segments)) throw ServerOwned();
    // Refused whatever the rules say about the path.
    if (IsCollectorPath(path.segments)) throw PermissionDenied();
    if (isDelete) {
        if (!rules_.Allows(Op::Delete, path.segments, nullptr)) throw PermissionDenied();
    } else if (!rules_.MayWrite(path.segments)) {
        throw PermissionDenied();
    }
    // Stays empty when no auth is configured or nobody is identified; a check then sees an empty
    // caller.
    std::optional<std::string> caller;
    if (auth_) {
        // With an update mask the owner check sees only the fields sent; a claim sent that way
        // lacks nothing the check needs, since it must carry "owner" anyway.
        caller = CheckOwner(rules_, store_, path, fields, *auth_, authorization);
        // The owner check may name nobody although a token was sent. Verifying it here lets the
        // checks and their log still learn who is calling.
        if (!caller && !authorization.empty()) caller = auth_->Verify(authorization);
    }
    // Stands before the early return below, so bans hold even when no checks are registered.
    if (bans_) bans_->CheckWrite(path);
    if (!checks) return;
    // Makes the rules judge the fields once, however many checks match. Either Create or Update is
    // enough, since it is not known here whether the document exists.
    bool judged = false;
    for (const WriteCheck& c : *checks) {
        // An entry may have no function and serve only to mark a path as server-owned.
        if (!c.check || !PatternMatches(c.match, path.segments)) continue;
        // A check may be costly: it sees only documents the rules would store (a masked write is
        // judged on what it sends).
        if (!judged && !isDelete && !masked && !rules_.Allows(Op::Create, path.segments, &fields) &&
            !rules_.Allows(Op::Update, path.segments, &fields))
            throw PermissionDenied();
        judged = true;
        CheckedWrite w;
        w.database = path.database;
        w.document = path.segments;
        w.caller = caller.value_or("");
        w.isDelete = isDelete;
        w.fieldsJson = isDelete ? std::string("{}") : ToCompact(fields);
        w.cancelled = hooks_.stopping;
        StoreForChecks access(store_, path);
        const auto t0 = std::chrono::steady_clock::now();
        WriteVerdict v;
        try {
            // An ApiError from the check leaves at once and is not logged. Other standard
            // exceptions become an Unavailable verdict, which is logged and asks the client to
            // retry.
            v = c.check(w, access);
        } catch (const ApiError&) {
            throw;
        } catch (const std::exception& e) {
            v = WriteVerdict::Unavailable(std::string("The write could not be checked: ") + e.what());
        }
        // A check may report its own time; zero or less means it did not, and the time measured
        // around the call is used.
        if (v.wallSeconds <= 0) v.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const std::string reason = Utf8Prefix(v.reason, 500);
        if (hooks_.checkLog) {
            WriteCheckRecord r;
            // The collection id is the segment before the document id: boards/b1 gives "boards".
            r.collection = path.segments.size() >= 2 ? path.segments[path.segments.size() - 2] : std::string();
            r.documentId = path.Id();
            r.owner = w.caller;
            r.accepted = v.outcome == WriteVerdict::Outcome::Accept;
            r.reason = reason;
            r.wallSeconds = v.wallSeconds;
            r.cpuSeconds = v.cpuSeconds;
            r.atMicros = CheckClockMicros();
            // Logged before the verdict is acted on, because a refusal leaves this function by
            // throwing.
            hooks_.checkLog->Add(std::move(r));
        }
        switch (v.outcome) {
            // Accepting ends only this check; the loop goes on, so all matching checks must
            // accept.
            case WriteVerdict::Outcome::Accept: break;
            case WriteVerdict::Outcome::Refuse: {
                // Only 4xx codes are kept: 409 stays 409 and is named ABORTED, while 0 or 503
                // becomes 400. A 400 is named FAILED_PRECONDITION here, not INVALID_ARGUMENT as
                // StatusNameFor would have it.
                const int status = v.status >= 400 && v.status < 500 ? v.status : 400;
                throw ApiError(status, status == 400 ? "FAILED_PRECONDITION" : StatusNameFor(status), reason);
            }
            case WriteVerdict::Outcome::Unavailable: {
                ApiError e = Unavailable(reason.empty() ? std::string("The write could not be checked; retry later.")
                                                        : reason);
                // Five seconds unless the check gives a positive delay; Service::Error copies the
                // value into the response.
                e.retryAfter = v.retryAfterSeconds > 0 ? v.retryAfterSeconds : 5;
                throw e;
            }
        }
    }
}

void Service::CheckWriteOp(const WriteOp& op, std::string_view authorization) {
    // A transform's result is known only when the write is applied: a registered check could not
    // see the value it leaves, so documents that checks judge take values, not transforms.
    if (!op.transforms.empty() && hooks_.checks)
        for (const WriteCheck& c : *hooks_.checks)
            if (c.check && PatternMatches(c.match, op.path.segments))
                throw FailedPrecondition(
                    "Field transforms are not taken on documents this server checks on write: send the values.");
    // A write with transforms counts as masked, because the fields sent are not all that it will
    // store. That skips the rules' judgement of the fields as a whole document.
    CheckWrite(op.path, op.kind == WriteOp::Kind::Delete ? Json::object() : op.fields, authorization,
               op.kind == WriteOp::Kind::Delete, op.updateMask.has_value() || !op.transforms.empty());
}

ApiResponse Service::Post(std::string_view target, std::string_view body, std::string_view authorization,
                          std::string_view remoteAddress) {
    return Guarded([&]() -> ApiResponse {
        auto [rawPath, rawQuery] = SplitTarget(target);
        if (rawPath == "/mp/collect") {
            // Anonymous and cheap to send: bounded per address and in size before it is read.
            if (body.size() > hooks_.collectMaxBodyBytes)
                throw InvalidArgument(fmt::format("A measurement request is at most {} bytes.", hooks_.collectMaxBodyBytes));
            // Asked after the size test, so an oversized body does not reach the limiter. With no
            // limiter set, requests are not limited.
            if (hooks_.collects && !hooks_.collects->Allow(std::string(remoteAddress)))
                throw ResourceExhausted("Too many measurement requests from this address; retry later.");
            return Collect(store_, rawQuery, body, collectorSecret_);
        }
        // The account routes exist only when auth is configured; otherwise these paths fall
        // through to Other and are answered as unimplemented.
        if (auth_ && rawPath == "/v1/accounts:signUp") {
            if (hooks_.signUps && !hooks_.signUps->Allow(std::string(remoteAddress)))
                throw ResourceExhausted("Too many accounts made from this address; retry later.");
            return auth_->SignUp(body);
        }
        if (auth_ && rawPath == "/v1/token") return auth_->Refresh(body);
        if (rawPath.starts_with("/v1/projects/")) return DocumentsPost(rawPath, rawQuery, body, authorization);
        return Other("POST", target);
    });
}

// Tells two cases apart: a path under /v1/ is answered as not implemented, anything else as not
// found.
ApiResponse Service::Other(std::string_view method, std::string_view target) {
    return Guarded([&]() -> ApiResponse {
        auto [rawPath, rawQuery] = SplitTarget(target);
        if (rawPath.starts_with("/v1/"))
            throw Unimplemented(fmt::format(
                "{} is not implemented by this server: it serves GET, PATCH and DELETE of documents, GET of "
                "collections, POST of :commit, :batchWrite, :batchGet, :beginTransaction, :rollback, :runQuery, "
                ":runAggregationQuery, :listCollectionIds and of a collection (create), POST of accounts:signUp, "
                "token and /mp/collect, and OPTIONS preflights.",
                method));
        throw NoSuchPath(rawPath);
    });
}

const char* StatusNameFor(int httpStatus) {
    switch (httpStatus) {
        case 400: return "INVALID_ARGUMENT";
        case 401: return "UNAUTHENTICATED";
        case 403: return "PERMISSION_DENIED";
        case 404: return "NOT_FOUND";
        case 409: return "ABORTED";
        case 429: return "RESOURCE_EXHAUSTED";
        case 501: return "UNIMPLEMENTED";
        case 503: return "UNAVAILABLE";
        // Codes without a name of their own fall back by range: 502 gives INTERNAL, 418 gives
        // INVALID_ARGUMENT.
        default: return httpStatus >= 500 ? "INTERNAL" : "INVALID_ARGUMENT";
    }
}

}  // namespace vq::docstore
