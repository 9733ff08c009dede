// The write methods of documents: :commit (atomic), :batchWrite (each write on its own),
// createDocument (POST to a collection), :beginTransaction and :rollback. Every write passes the same
// checks as a PATCH (Service::CheckWrite, through CheckWriteOp, and the rules' full check when the
// store applies it).
#include "Service.h"

#include "Answer.h"
#include "ApiError.h"
#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "Store.h"
#include "Transactions.h"

#include <fmt/format.h>
#include <openssl/rand.h>

namespace vq::docstore {
namespace {

constexpr std::size_t kMaxWrites = 500;
constexpr int kMaxJsonDepth = 3 * (kMaxNesting + 20);

[[noreturn]] void Unknown(const std::string& key, const std::string& at) {
    throw InvalidArgument(
        fmt::format("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", key, at));
}

OrderedJson ParseBody(std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return OrderedJson::object();
    OrderedJson j = ParseRequestJson(body, kMaxJsonDepth);
    if (!j.is_object())
        throw InvalidArgument("Invalid JSON payload received. Unknown name \"\": Root element must be a message.");
    return j;
}

// A document name of `database` in a request body (not percent-encoded).
ResourcePath DocumentName(const OrderedJson& v, const std::string& database, const std::string& at) {
    if (!v.is_string()) throw InvalidArgument(fmt::format("Invalid value at '{}' (TYPE_STRING)", at));
    const std::string& name = v.get_ref<const std::string&>();
    const std::string prefix = database + "/documents/";
    if (!name.starts_with(prefix) || !IsValidDocumentName(name))
        throw InvalidArgument(fmt::format("Document name \"{}\" is not a valid document of {}.", Utf8Prefix(name, 200), database));
    ResourcePath p;
    p.database = database;
    std::string_view rest = std::string_view(name).substr(prefix.size());
    while (true) {
        const std::size_t e = rest.find('/');
        p.segments.emplace_back(rest.substr(0, e));
        ValidateResourceId(p.segments.back());
        if (e == std::string_view::npos) break;
        rest.remove_prefix(e + 1);
    }
    return p;
}

void ReadPrecondition(const OrderedJson& c, WriteOp& op, const std::string& at) {
    if (!c.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': an object is required.", at));
    for (auto it = c.begin(); it != c.end(); ++it) {
        if (it.key() == "exists") {
            if (!it.value().is_boolean()) throw InvalidArgument(fmt::format("Invalid value at '{}.exists' (TYPE_BOOL)", at));
            op.exists = it.value().get<bool>();
        } else if (it.key() == "updateTime" || it.key() == "update_time") {
            auto t = it.value().is_string() ? ParseTimestamp(it.value().get_ref<const std::string&>()) : std::nullopt;
            if (!t)
                throw InvalidArgument(fmt::format(
                    "Invalid value at '{}.update_time' (type.googleapis.com/google.protobuf.Timestamp), {}", at,
                    Utf8Prefix(it.value().dump(), 100)));
            op.updateTime = t;
        } else {
            Unknown(it.key(), at);
        }
    }
    if (op.exists && op.updateTime)
        throw InvalidArgument(fmt::format("Invalid value at '{}': only one of exists and updateTime may be given.", at));
}

std::vector<FieldPath> FieldPaths(const OrderedJson& mask, const std::string& at) {
    if (!mask.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': an object is required.", at));
    std::vector<FieldPath> out;
    for (auto it = mask.begin(); it != mask.end(); ++it) {
        if (it.key() != "fieldPaths" && it.key() != "field_paths") Unknown(it.key(), at);
        if (!it.value().is_array()) throw InvalidArgument(fmt::format("Invalid value at '{}.field_paths': an array is required.", at));
        for (const auto& p : it.value()) {
            if (!p.is_string()) throw InvalidArgument(fmt::format("Invalid value at '{}.field_paths' (TYPE_STRING)", at));
            out.push_back(ParseFieldPath(p.get_ref<const std::string&>()));
        }
    }
    return out;
}

std::vector<FieldTransform> Transforms(const OrderedJson& list, const std::string& at) {
    if (!list.is_array()) throw InvalidArgument(fmt::format("Invalid value at '{}': an array is required.", at));
    std::vector<FieldTransform> out;
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(ParseFieldTransform(list[i], fmt::format("{}[{}]", at, i)));
    return out;
}

// One element of "writes".
WriteOp ParseWrite(const OrderedJson& w, const std::string& database, const std::string& at) {
    if (!w.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': a write must be an object.", at));
    WriteOp op;
    op.fields = Json::object();  // a document sent without "fields" has none
    int kinds = 0;
    bool hasMask = false;
    for (auto it = w.begin(); it != w.end(); ++it) {
        const std::string& k = it.key();
        const OrderedJson& v = it.value();
        if (k == "update") {
            ++kinds;
            if (!v.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}.update': a document is required.", at));
            bool named = false;
            for (auto d = v.begin(); d != v.end(); ++d) {
                if (d.key() == "name") {
                    op.path = DocumentName(d.value(), database, at + ".update.name");
                    named = true;
                } else if (d.key() == "fields") {
                    op.fields = CanonicalFields(d.value(), at + ".update.fields");
                } else if (d.key() != "createTime" && d.key() != "updateTime") {
                    Unknown(d.key(), at + ".update");
                }
            }
            if (!named) throw InvalidArgument(fmt::format("Invalid value at '{}.update': the document needs a name.", at));
        } else if (k == "delete") {
            ++kinds;
            op.kind = WriteOp::Kind::Delete;
            op.path = DocumentName(v, database, at + ".delete");
        } else if (k == "transform") {
            ++kinds;
            if (!v.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}.transform': an object is required.", at));
            for (auto t = v.begin(); t != v.end(); ++t) {
                if (t.key() == "document") op.path = DocumentName(t.value(), database, at + ".transform.document");
                else if (t.key() == "fieldTransforms" || t.key() == "field_transforms")
                    op.transforms = Transforms(t.value(), at + ".transform.field_transforms");
                else Unknown(t.key(), at + ".transform");
            }
            if (op.path.segments.empty())
                throw InvalidArgument(fmt::format("Invalid value at '{}.transform': the transform needs a document.", at));
            op.updateMask = std::vector<FieldPath>{};  // the fields stay, the transforms change them
        } else if (k == "updateMask" || k == "update_mask") {
            op.updateMask = FieldPaths(v, at + ".update_mask");
            hasMask = true;
        } else if (k == "updateTransforms" || k == "update_transforms") {
            op.transforms = Transforms(v, at + ".update_transforms");
        } else if (k == "currentDocument" || k == "current_document") {
            ReadPrecondition(v, op, at + ".current_document");
        } else {
            Unknown(k, at);
        }
    }
    if (kinds != 1)
        throw InvalidArgument(fmt::format("Invalid value at '{}': a write must have exactly one of update, delete and transform.", at));
    if (op.kind == WriteOp::Kind::Delete && (hasMask || !op.transforms.empty()))
        throw InvalidArgument(fmt::format("Invalid value at '{}': a delete takes no update mask and no transforms.", at));
    if (!op.path.IsDocument())
        throw InvalidArgument(fmt::format("Invalid value at '{}': a document path has an even number of segments.", at));
    for (const auto& t : op.transforms)
        if (op.updateMask)
            for (const auto& m : *op.updateMask)
                if (m == t.path)
                    throw InvalidArgument(fmt::format("Invalid value at '{}': field {} is both masked and transformed.", at,
                                                      FormatFieldPath(t.path)));
    if (op.kind == WriteOp::Kind::Patch && !op.updateMask) {
        CheckDocumentSize(op.path, op.fields);
        op.fieldsText = ToCompact(op.fields);
    }
    return op;
}

std::string OptionalTransaction(const OrderedJson& j, const char* name) {
    auto it = j.find(name);
    if (it == j.end() || it->is_null()) return {};
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
        throw InvalidArgument(fmt::format("Invalid value at '{}' (TYPE_BYTES)", name));
    return it->get<std::string>();
}

void AppendWriteResult(std::string& out, const WriteOp& op, const WriteOutcome& w, std::int64_t commitUs) {
    out += "{\"updateTime\":\"";
    out += FormatMicros(op.kind == WriteOp::Kind::Delete || w.document.updateUs == 0 ? commitUs : w.document.updateUs);
    out += '"';
    if (!op.transforms.empty()) {
        out += ",\"transformResults\":[";
        for (std::size_t i = 0; i < w.transformResults.size(); ++i) {
            if (i) out.push_back(',');
            WriteCompact(out, w.transformResults[i]);
        }
        out += ']';
    }
    out += '}';
}

std::string NewDocumentId() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char raw[20];
    if (RAND_bytes(raw, sizeof(raw)) != 1) throw Internal("Internal error: no random bytes for a document id.");
    std::string id;
    for (unsigned char b : raw) id.push_back(alphabet[b % 62]);  // 62 * 4 = 248: a bias under 4 %, as ids go
    return id;
}

}  // namespace

std::shared_ptr<Transactions> Service::MakeTransactions() { return std::make_shared<Transactions>(); }

ApiResponse Service::DocumentsPost(std::string_view rawPath, std::string_view rawQuery, std::string_view body,
                                   std::string_view authorization) {
    // A method is the last segment's ":verb"; without one, a POST to a collection creates a document.
    static const char* verbs[] = {"commit", "batchWrite", "batchGet", "beginTransaction", "rollback",
                                  "runQuery", "runAggregationQuery", "listCollectionIds"};
    const std::size_t slash = rawPath.rfind('/');
    const std::size_t colon = rawPath.rfind(':');
    std::string_view verb;
    std::string_view resource = rawPath;
    if (colon != std::string_view::npos && colon > slash) {
        std::string_view v = rawPath.substr(colon + 1);
        for (const char* known : verbs)
            if (v == known) verb = v;
        if (!verb.empty()) resource = rawPath.substr(0, colon);
    }
    auto parsed = ParseResourcePath(resource);
    if (!parsed) throw NotFound(fmt::format("The requested URL {} was not found on this server.", Utf8Prefix(rawPath, 200)));
    const ResourcePath& path = *parsed;
    for (auto& [k, v] : ParseQuery(rawQuery)) {
        (void)v;
        const bool system = k == "key" || k == "alt" || k == "prettyPrint" || k == "$.xgafv" || k == "fields" ||
                            k == "quotaUser" || k == "access_token";
        if (!system && !(verb.empty() && (k == "documentId" || k == "mask.fieldPaths")))
            throw InvalidArgument(fmt::format(
                "Invalid JSON payload received. Unknown name \"{0}\": Cannot bind query parameter. Field '{0}' could "
                "not be found in request message.",
                Utf8Prefix(k, 100)));
    }
    if (verb.empty()) {
        if (!path.IsCollection())
            throw Unimplemented(fmt::format("POST of {} is not implemented by this server: POST a collection to create "
                                            "a document in it, or one of the methods (:commit, :runQuery, ...).",
                                            Utf8Prefix(rawPath, 200)));
        return CreateDocument(path, rawQuery, body, authorization);
    }
    const bool onDatabase = verb == "commit" || verb == "batchWrite" || verb == "batchGet" ||
                            verb == "beginTransaction" || verb == "rollback";
    if (onDatabase && !path.segments.empty())
        throw InvalidArgument(fmt::format(":{} is a method of the database: POST {}/documents:{}.", verb, path.database, verb));
    if (!onDatabase && !path.segments.empty() && !path.IsDocument())
        throw InvalidArgument(fmt::format(":{} takes a parent document or the root of the documents.", verb));
    if (verb == "commit") return Commit(path, body, authorization, true);
    if (verb == "batchWrite") return Commit(path, body, authorization, false);
    if (verb == "beginTransaction") return BeginTransaction(path, body);
    if (verb == "rollback") return Rollback(path, body);
    if (verb == "batchGet") return BatchGet(path, body);
    if (verb == "runQuery") return RunQuery(path, body, false);
    if (verb == "runAggregationQuery") return RunQuery(path, body, true);
    return ListCollectionIds(path, body);
}

ApiResponse Service::Commit(const ResourcePath& db, std::string_view body, std::string_view authorization, bool atomic) {
    const OrderedJson j = ParseBody(body);
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "writes" && !(atomic && it.key() == "transaction") && !(!atomic && it.key() == "labels"))
            Unknown(it.key(), "");
    std::vector<WriteOp> ops;
    if (auto w = j.find("writes"); w != j.end() && !w->is_null()) {
        if (!w->is_array()) throw InvalidArgument("Invalid value at 'writes': an array is required.");
        if (w->size() > kMaxWrites)
            throw InvalidArgument(fmt::format("A commit holds at most {} writes; this one has {}.", kMaxWrites, w->size()));
        for (std::size_t i = 0; i < w->size(); ++i) ops.push_back(ParseWrite((*w)[i], db.database, fmt::format("writes[{}]", i)));
    }
    const std::string transaction = atomic ? OptionalTransaction(j, "transaction") : std::string();
    if (!transaction.empty() && !ops.empty() && transactions_->ReadOnly(transaction, db.database))
        throw InvalidArgument("Cannot modify entities in a read-only transaction.");

    // The checks of a PATCH, write by write. In a commit one refusal refuses the whole commit; in a
    // batchWrite it is that write's status.
    std::vector<std::optional<ApiError>> refused(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        try {
            CheckWriteOp(ops[i], authorization);
        } catch (const ApiError& e) {
            if (atomic) throw;
            refused[i] = e;
        }
    }
    std::vector<ReadVersion> reads;
    if (!transaction.empty()) reads = transactions_->Finish(transaction, db.database);

    std::string out;
    if (atomic) {
        std::vector<WriteOp> kept = ops;  // for the answer (the store takes its own)
        CommitOutcome r = store_.Commit(std::move(ops), std::move(reads));
        if (r.error) throw *r.error;
        out = "{\"writeResults\":[";
        for (std::size_t i = 0; i < r.writes.size(); ++i) {
            if (i) out.push_back(',');
            AppendWriteResult(out, kept[i], r.writes[i], r.commitUs);
        }
        out += "],\"commitTime\":\"" + FormatMicros(r.commitUs) + "\"}";
        return {200, FinishJson(std::move(out), true)};
    }
    // batchWrite: each write on its own (a savepoint each), in one commit of the store.
    std::vector<std::size_t> index;
    std::vector<WriteOp> admitted;
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (!refused[i]) {
            index.push_back(i);
            admitted.push_back(ops[i]);
        }
    std::vector<WriteOutcome> results(ops.size());
    std::int64_t commitUs = 0;
    if (!admitted.empty()) {
        CommitOutcome r = store_.Commit(std::move(admitted), {}, /*independent=*/true);
        if (r.error) throw *r.error;
        commitUs = r.commitUs;
        for (std::size_t k = 0; k < index.size(); ++k) results[index[k]] = std::move(r.writes[k]);
    }
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (refused[i]) results[i].error = refused[i];
    out = "{\"writeResults\":[";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i) out.push_back(',');
        if (results[i].error) out += "{}";
        else AppendWriteResult(out, ops[i], results[i], commitUs);
    }
    out += "],\"status\":[";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i) out.push_back(',');
        if (!results[i].error) {
            out += "{}";
            continue;
        }
        out += "{\"code\":" + std::to_string(GrpcCode(results[i].error->status)) + ",\"message\":";
        AppendQuoted(out, ValidUtf8(results[i].error->message));
        out += '}';
    }
    out += "]}";
    return {200, FinishJson(std::move(out), true)};
}

ApiResponse Service::CreateDocument(const ResourcePath& collection, std::string_view rawQuery, std::string_view body,
                                    std::string_view authorization) {
    std::string id;
    std::vector<FieldPath> mask;
    bool hasMask = false;
    for (auto& [k, v] : ParseQuery(rawQuery)) {
        if (k == "documentId") id = v;
        else if (k == "mask.fieldPaths") {
            hasMask = true;
            mask.push_back(ParseFieldPath(v));
        }
    }
    if (id.empty()) id = NewDocumentId();
    ValidateResourceId(id);
    WriteOp op;
    op.path = collection;
    op.path.segments.push_back(id);
    op.kind = WriteOp::Kind::Patch;
    op.exists = false;
    op.fields = ParseDocumentBody(body);
    CheckDocumentSize(op.path, op.fields);
    op.fieldsText = ToCompact(op.fields);
    CheckWriteOp(op, authorization);
    const ResourcePath path = op.path;
    WriteOutcome result = store_.Write(std::move(op));
    if (result.error) throw *result.error;
    std::string out;
    AppendDocumentJson(out, path.Name(), result.document, hasMask ? &mask : nullptr);
    return {200, FinishJson(std::move(out), true)};
}

ApiResponse Service::BeginTransaction(const ResourcePath& db, std::string_view body) {
    const OrderedJson j = ParseBody(body);
    bool readOnly = false;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() != "options") Unknown(it.key(), "");
        const OrderedJson& o = it.value();
        if (!o.is_object()) throw InvalidArgument("Invalid value at 'options': an object is required.");
        for (auto m = o.begin(); m != o.end(); ++m) {
            if (m.key() == "readOnly" || m.key() == "read_only") readOnly = true;
            else if (m.key() != "readWrite" && m.key() != "read_write") Unknown(m.key(), "options");
        }
    }
    const std::string id = transactions_->Begin(db.database, readOnly);
    std::string out = "{\"transaction\":";
    AppendQuoted(out, id);
    out += '}';
    return {200, FinishJson(std::move(out), true)};
}

ApiResponse Service::Rollback(const ResourcePath& db, std::string_view body) {
    const OrderedJson j = ParseBody(body);
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "transaction") Unknown(it.key(), "");
    const std::string id = OptionalTransaction(j, "transaction");
    if (id.empty()) throw InvalidArgument("Invalid value at 'transaction': a transaction is required.");
    transactions_->Finish(id, db.database);
    return {200, FinishJson("{}", true)};
}

}  // namespace vq::docstore
