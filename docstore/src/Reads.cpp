// The read methods of documents: :batchGet, :runQuery, :runAggregationQuery, :listCollectionIds, and
// a list ordered by fields. Queries obey the rules of a list of their collection; batchGet those of a
// get of each document. Answers with many documents are streamed: each part is read (and answered)
// when the client has taken the one before.
#include "Service.h"

#include "Answer.h"
#include "ApiError.h"
#include "Auth.h"
#include "Document.h"
#include "Json.h"
#include "Path.h"
#include "Query.h"
#include "ReadConnection.h"
#include "Rules.h"
#include "Store.h"
#include "Transactions.h"
#include "ValueOrder.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>

namespace vq::docstore {
namespace {

// Grows with kMaxNesting, so a larger document nesting limit also raises the depth at which
// ParseBody gives up on a request.
constexpr int kMaxJsonDepth = 3 * (kMaxNesting + 20);
constexpr std::size_t kPartBytes = 256 * 1024;  // of answer text per part of a stream
// ListCollectionIds fails once it finds one id more than this, and derives its bound on seeks from
// it. The error text there spells the number out, so change both together.
constexpr std::size_t kMaxListedCollections = 10000;

// Marked noreturn so that callers can end an else branch with it. An empty position stands for the
// top level of the body.
[[noreturn]] void Unknown(const std::string& key, const std::string& at) {
    throw InvalidArgument(
        fmt::format("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", key, at));
}

// A blank body counts as an empty object, so each method's own checks for required members decide
// what happens. Anything but an object is refused here, because the callers walk the result by
// key.
OrderedJson ParseBody(std::string_view body) {
    if (body.find_first_not_of(" \t\r\n") == std::string_view::npos) return OrderedJson::object();
    OrderedJson j = ParseRequestJson(body, kMaxJsonDepth);
    if (!j.is_object())
        throw InvalidArgument("Invalid JSON payload received. Unknown name \"\": Root element must be a message.");
    return j;
}

std::int64_t NowMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// "users/ann/orders" gives three parts and an empty string gives none. A trailing slash adds no
// empty part, but two slashes in a row do give one between them.
std::vector<std::string> Split(const std::string& relative) {
    std::vector<std::string> out;
    std::string_view rest = relative;
    while (!rest.empty()) {
        const std::size_t e = rest.find('/');
        out.emplace_back(rest.substr(0, e));
        // Without a further slash the substr above has already taken the rest. Going on would add
        // 1 to npos, which wraps to 0, so nothing would be removed and the loop would not end.
        if (e == std::string_view::npos) break;
        rest.remove_prefix(e + 1);
    }
    return out;
}

// A JSON array sent element by element.
struct ArrayWriter {
    // True until an element is written. The separator goes in front of an element rather than
    // behind it, so a part can be sent without knowing whether another follows. End uses the same
    // flag to open an array that got no elements, which then reads "[]".
    bool first = true;
    void Element(std::string& out, const std::string& compact) {
        out += first ? "[" : ",\n";
        first = false;
        AppendPretty(out, compact, 0);
    }
    void End(std::string& out) {
        if (first) out += '[';
        out += "]\n";
    }
    // Compact JSON for an error that happens once the array has begun, when it can no longer
    // replace the answer. It has the shape of an element, so Element can write it after the
    // documents already there.
    static std::string ErrorElement(const ApiError& e) {
        std::string c = "{\"error\":{\"code\":" + std::to_string(e.code) + ",\"message\":";
        AppendQuoted(c, ValidUtf8(e.message));
        c += ",\"status\":";
        AppendQuoted(c, e.status);
        c += "}}";
        return c;
    }
};

// The transaction a read runs in: an open one (transaction), a new one (newTransaction), or none.
struct ReadTransaction {
    // Empty when the read runs outside a transaction. The callers test this before they record
    // what they have read.
    std::string id;
    // Set when this very request began the transaction. Just then the client doesn't know the id
    // yet and the answer has to carry it.
    bool isNew = false;
};

// Begins a transaction as its last step, after its own checks. Callers run it after parsing the
// body and checking the rules, so a request refused by those leaves no new transaction open.
ReadTransaction ReadTransactionOf(const OrderedJson& j, Transactions& transactions, const std::string& database) {
    ReadTransaction t;
    if (j.contains("readTime")) throw Unimplemented("Reads at a past time (readTime) are not supported by this server.");
    // A null transaction counts as not given, while an empty string is an error.
    if (auto it = j.find("transaction"); it != j.end() && !it->is_null()) {
        if (!it->is_string() || it->get_ref<const std::string&>().empty())
            throw InvalidArgument("Invalid value at 'transaction' (TYPE_BYTES)");
        t.id = it->get<std::string>();
        transactions.ReadOnly(t.id, database);  // throws when not open
    }
    if (auto it = j.find("newTransaction"); it != j.end()) {
        if (!t.id.empty()) throw InvalidArgument("Only one of transaction and newTransaction may be given.");
        // The presence of the readOnly member decides, whatever its value. A newTransaction that
        // isn't an object begins one that is not read-only.
        bool readOnly = it->is_object() && it->contains("readOnly");
        t.id = transactions.Begin(database, readOnly);
        t.isNew = true;
    }
    return t;
}

// Both spellings of the member add to one list. An empty mask object gives an empty list, which
// the caller still hands on as a mask, distinct from no mask at all.
std::vector<FieldPath> MaskOf(const OrderedJson& mask) {
    std::vector<FieldPath> out;
    if (!mask.is_object()) throw InvalidArgument("Invalid value at 'mask': an object is required.");
    for (auto it = mask.begin(); it != mask.end(); ++it) {
        if (it.key() != "fieldPaths" && it.key() != "field_paths") Unknown(it.key(), "mask");
        if (!it.value().is_array()) throw InvalidArgument("Invalid value at 'mask.field_paths': an array is required.");
        for (const auto& p : it.value()) {
            if (!p.is_string()) throw InvalidArgument("Invalid value at 'mask.field_paths' (TYPE_STRING)");
            out.push_back(ParseFieldPath(p.get_ref<const std::string&>()));
        }
    }
    return out;
}

// Returns a piece of an object with its comma at the end, to be put right after the opening brace.
// Another member must follow it, or the JSON is broken. For a transaction the client already
// knows, or for none, it is empty.
std::string TransactionMember(const ReadTransaction& t) {
    if (!t.isNew) return {};
    std::string s = "\"transaction\":";
    AppendQuoted(s, t.id);
    s += ',';
    return s;
}

}  // namespace

// Checks all names, the mask and the transaction first, then reads documents through produce, part
// by part. Results come in the order of the request, and a name given twice is read and answered
// twice.
ApiResponse Service::BatchGet(const ResourcePath& db, std::string_view body) {
    const OrderedJson j = ParseBody(body);
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != "documents" && it.key() != "mask" && it.key() != "transaction" && it.key() != "newTransaction" &&
            it.key() != "readTime")
            Unknown(it.key(), "");
    struct Wanted {
        ResourcePath path;
    };
    auto names = std::make_shared<std::vector<ResourcePath>>();
    if (auto d = j.find("documents"); d != j.end()) {
        if (!d->is_array()) throw InvalidArgument("Invalid value at 'documents': an array is required.");
        // Names are full resource names and must lie in the database of the request, so one
        // request can't read across databases. What follows the prefix is split into segments:
        // "users/ann" becomes "users" and "ann".
        const std::string prefix = db.database + "/documents/";
        for (std::size_t i = 0; i < d->size(); ++i) {
            const OrderedJson& n = (*d)[i];
            if (!n.is_string() || !n.get_ref<const std::string&>().starts_with(prefix) ||
                !IsValidDocumentName(n.get_ref<const std::string&>()))
                throw InvalidArgument(fmt::format("Invalid value at 'documents[{}]': {} is not a document of {}.", i,
                                                  Utf8Prefix(n.dump(), 200), db.database));
            ResourcePath p;
            p.database = db.database;
            p.segments = Split(n.get<std::string>().substr(prefix.size()));
            // Asked for each name before a single document is read, so one forbidden document
            // refuses the whole request instead of ending a stream halfway.
            if (!rules_.Allows(Op::Get, p.segments, nullptr)) throw PermissionDenied();
            names->push_back(std::move(p));
        }
    }
    // Stays null when the request has no mask, which is how AppendDocumentJson is told the
    // difference between no mask and an empty one.
    std::shared_ptr<std::vector<FieldPath>> mask;
    if (auto m = j.find("mask"); m != j.end()) mask = std::make_shared<std::vector<FieldPath>>(MaskOf(*m));
    const ReadTransaction txn = ReadTransactionOf(j, *transactions_, db.database);
    // Taken once, so each element of the answer carries the same readTime, in later parts too.
    const std::string readTime = FormatMicros(NowMicros());

    // The writer and the index live on the heap because produce captures by copy and is copied
    // again into r.stream. The copies share this state, so the stream goes on exactly where the
    // first call stopped.
    auto writer = std::make_shared<ArrayWriter>();
    auto next = std::make_shared<std::size_t>(0);
    // A plain pointer, so the store has to outlive any stream still being sent.
    Store* store = &store_;
    Transactions* transactions = transactions_.get();
    // Keeps the transactions alive as long as the stream does. A [=] lambda captures just the
    // variables its body names, which is why the body mentions keep although it makes no other use
    // of it.
    std::shared_ptr<Transactions> keep = transactions_;
    auto produce = [=](std::string& out) -> bool {
        try {
            // The size is tested before each document, so a part can run over kPartBytes by what
            // the last document adds. A document is not split between parts.
            while (*next < names->size() && out.size() < kPartBytes) {
                // The index moves on before the read. The first document therefore sees *next == 1
                // below, and that element carries the id of a new transaction.
                const ResourcePath& p = (*names)[(*next)++];
                auto d = store->Get(p.database, p.ParentPath(), p.Id());
                // A missing document is recorded too, with update time 0, so the transaction also
                // learns that this read found nothing.
                if (!txn.id.empty()) transactions->Record(txn.id, p.database, {p.database, p.ParentPath(), p.Id(), d ? d->updateUs : 0});
                std::string c = "{" + (*next == 1 ? TransactionMember(txn) : std::string());
                if (d) {
                    c += "\"found\":";
                    AppendDocumentJson(c, p.Name(), *d, mask.get());
                } else {
                    c += "\"missing\":";
                    AppendQuoted(c, p.Name());
                }
                c += ",\"readTime\":\"" + readTime + "\"}";
                writer->Element(out, c);
            }
        } catch (const ApiError& e) {
            // The error becomes the last element, even if it struck at the first document, and the
            // array is closed so that the client still gets complete JSON. This differs from
            // RunQuery, which rethrows an error that comes before its first element.
            writer->Element(out, ArrayWriter::ErrorElement(e));
            writer->End(out);
            return false;
        }
        // The part is full and names are left, so the caller should ask again.
        if (*next < names->size()) return true;
        // Reached without an element just when no documents were asked for. A new transaction's id
        // then has no document to travel with, so it gets an element of its own.
        if (writer->first && txn.isNew) writer->Element(out, "{" + TransactionMember(txn) + "\"readTime\":\"" + readTime + "\"}");
        writer->End(out);
        (void)keep;
        return false;
    };
    ApiResponse r;
    // The first part is read here, while the request is still being handled. An answer that fits
    // into it goes out as a plain body, and a stream is attached just when more is to come.
    if (produce(r.body)) r.stream = produce;
    return r;
}

// Serves both query methods: they share the checks, the rules and the executor. An aggregation is
// then computed to its end and answered in one body, while plain matches are streamed like those
// of BatchGet.
ApiResponse Service::RunQuery(const ResourcePath& parent, std::string_view body, bool aggregation) {
    const OrderedJson j = ParseBody(body);
    const char* queryMember = aggregation ? "structuredAggregationQuery" : "structuredQuery";
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.key() != queryMember && it.key() != "transaction" && it.key() != "newTransaction" && it.key() != "readTime" &&
            it.key() != "explainOptions")
            Unknown(it.key(), "");
    // The loop above lets this name pass so that the client hears that the feature is not
    // supported, rather than that the field is unknown. readTime is handled the same way by
    // ReadTransactionOf.
    if (j.contains("explainOptions")) throw Unimplemented("Query explanations (explainOptions) are not supported by this server.");
    auto qm = j.find(queryMember);
    if (qm == j.end()) throw InvalidArgument(fmt::format("Invalid value: {} is required.", queryMember));
    struct Aggregation {
        std::string alias;
        enum class Kind { Count, Sum, Avg } kind = Kind::Count;
        // 0 means no cap. A request can't ask for 0, since values below 1 are refused.
        std::int64_t upTo = 0;
        FieldPath field;
    };
    std::vector<Aggregation> aggregations;
    // Points into j at the query itself, or for an aggregation at the query nested inside it, so j
    // must stay in place until the query has been parsed.
    const OrderedJson* sq = &*qm;
    if (aggregation) {
        if (!qm->is_object()) throw InvalidArgument("Invalid value at 'structured_aggregation_query': an object is required.");
        for (auto it = qm->begin(); it != qm->end(); ++it)
            if (it.key() != "structuredQuery" && it.key() != "aggregations") Unknown(it.key(), "structured_aggregation_query");
        auto s = qm->find("structuredQuery");
        if (s == qm->end()) throw InvalidArgument("Invalid value at 'structured_aggregation_query': structuredQuery is required.");
        sq = &*s;
        auto aggs = qm->find("aggregations");
        if (aggs == qm->end() || !aggs->is_array() || aggs->empty() || aggs->size() > 5)
            throw InvalidArgument("Invalid value at 'structured_aggregation_query.aggregations': 1 to 5 aggregations are required.");
        for (std::size_t i = 0; i < aggs->size(); ++i) {
            const OrderedJson& a = (*aggs)[i];
            const std::string at = fmt::format("structured_aggregation_query.aggregations[{}]", i);
            if (!a.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': an object is required.", at));
            Aggregation out;
            // The default name follows the position, not the number of unnamed entries: an unnamed
            // second entry is "field_2" even if the first has an alias. It also takes part in the
            // duplicate check, so a first entry with the alias "field_2" clashes with an unnamed
            // second one.
            out.alias = fmt::format("field_{}", i + 1);
            // Counts the operators met, whose order among the members is free. An entry with none,
            // or with both count and sum, fails the test after the loop.
            int kinds = 0;
            for (auto it = a.begin(); it != a.end(); ++it) {
                const OrderedJson& v = it.value();
                if (it.key() == "alias") {
                    if (!v.is_string() || v.get_ref<const std::string&>().empty())
                        throw InvalidArgument(fmt::format("Invalid value at '{}.alias' (TYPE_STRING)", at));
                    out.alias = v.get<std::string>();
                    ValidateFieldName(out.alias);
                } else if (it.key() == "count") {
                    ++kinds;
                    out.kind = Aggregation::Kind::Count;
                    if (!v.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}.count': an object is required.", at));
                    for (auto c = v.begin(); c != v.end(); ++c) {
                        if (c.key() != "upTo" && c.key() != "up_to") Unknown(c.key(), at + ".count");
                        const OrderedJson* u = &c.value();
                        // The cap may be a plain number, a string of digits or either of them
                        // wrapped in an object, as in {"value":"5"}. A value of another type makes
                        // get throw, which the catch turns into the TYPE_INT64 error.
                        if (u->is_object() && u->contains("value")) u = &(*u)["value"];
                        std::int64_t n = 0;
                        try {
                            n = u->is_string() ? std::stoll(u->get<std::string>()) : u->get<std::int64_t>();
                        } catch (const std::exception&) {
                            throw InvalidArgument(fmt::format("Invalid value at '{}.count.up_to' (TYPE_INT64)", at));
                        }
                        if (n < 1) throw InvalidArgument(fmt::format("Invalid value at '{}.count.up_to': it must be at least 1.", at));
                        out.upTo = n;
                    }
                } else if (it.key() == "sum" || it.key() == "avg") {
                    ++kinds;
                    out.kind = it.key() == "sum" ? Aggregation::Kind::Sum : Aggregation::Kind::Avg;
                    // The order of these tests matters: v is const, and operator[] on a const JSON
                    // object must not be asked for a key that isn't there.
                    if (!v.is_object() || !v.contains("field") || !v["field"].is_object() ||
                        !v["field"].contains("fieldPath") || !v["field"]["fieldPath"].is_string())
                        throw InvalidArgument(fmt::format("Invalid value at '{}.{}': a field is required.", at, it.key()));
                    out.field = ParseFieldPath(v["field"]["fieldPath"].get<std::string>());
                } else {
                    Unknown(it.key(), at);
                }
            }
            if (kinds != 1) throw InvalidArgument(fmt::format("Invalid value at '{}': exactly one operator is required.", at));
            for (const auto& seen : aggregations)
                if (seen.alias == out.alias) throw InvalidArgument(fmt::format("Duplicate alias \"{}\".", Utf8Prefix(out.alias, 100)));
            aggregations.push_back(std::move(out));
        }
    }
    StructuredQuery query = ParseStructuredQuery(*sq, parent.database);
    // The full path of the collection, which the rules are asked about: parent "users/ann" with
    // collection id "orders" gives users/ann/orders.
    std::vector<std::string> collection = parent.segments;
    collection.push_back(query.collectionId);
    const Rules* rules = &rules_;
    std::function<bool(const std::string&)> mayList;
    // Such a query can reach collections under many parents, so one question to the rules isn't
    // enough. The executor gets a check to apply to collection paths instead, and no
    // PermissionDenied is thrown here. The check holds a plain pointer to the rules, which must
    // outlive the stream.
    if (query.allDescendants) {
        mayList = [rules](const std::string& c) { return rules->AllowsList(Split(c)); };
    } else if (!rules_.AllowsList(collection)) {
        throw PermissionDenied();
    }
    const ReadTransaction txn = ReadTransactionOf(j, *transactions_, parent.database);
    const std::string readTime = FormatMicros(NowMicros());
    // Takes over the query, so the local one must not be used from here on; later code reads it
    // through exec->query(). It is shared because the stream goes on drawing matches from it after
    // this method has returned.
    auto exec = std::make_shared<QueryExecutor>(store_, parent.database, parent.Relative(), std::move(query), mayList);

    if (aggregation) {
        std::string fields;
        // A lone count needs no field values, so it is left to the executor's Count, which is also
        // told whether the read is outside a transaction. Any other mix is computed in a single
        // pass over the matches below.
        const bool countOnly = aggregations.size() == 1 && aggregations[0].kind == Aggregation::Kind::Count;
        if (countOnly) {
            fields = "\"" + aggregations[0].alias + "\":{\"integerValue\":\"" +
                     std::to_string(exec->Count(aggregations[0].upTo, txn.id.empty())) + "\"}";
        } else {
            // The running state of one aggregation. numbers is the divisor of an average and
            // counts just the numeric values. The sum is held in intSum as long as isDouble is
            // false, and in doubleSum afterwards.
            struct Acc {
                std::int64_t count = 0, intSum = 0, numbers = 0;
                double doubleSum = 0;
                // Is not reset once set: later integers are then added as doubles, and the sum is
                // answered as a doubleValue even if it is whole.
                bool isDouble = false;
            };
            std::vector<Acc> acc(aggregations.size());
            QueryMatch m;
            while (exec->Next(m)) {
                for (std::size_t i = 0; i < aggregations.size(); ++i) {
                    const Aggregation& a = aggregations[i];
                    Acc& s = acc[i];
                    if (a.kind == Aggregation::Kind::Count) {
                        // A capped count stops rising but the loop goes on, since the other
                        // aggregations may need the remaining matches. With upTo 2 and five
                        // matches the result is 2.
                        if (a.upTo == 0 || s.count < a.upTo) ++s.count;
                        continue;
                    }
                    const Json* v = LookupField(m.fields, a.field);
                    // A document without the field, or with another type in it, is left out of the
                    // divisor as well: 4, "x" and 8 average to 6, not 4.
                    if (!v || TypeRank(*v) != 2) continue;  // only numbers are summed
                    ++s.numbers;
                    if (v->begin().key() == "integerValue" && !s.isDouble) {
                        const std::int64_t n = std::stoll(v->begin().value().get<std::string>());
                        if (!__builtin_add_overflow(s.intSum, n, &s.intSum)) continue;
                        s.isDouble = true;  // beyond int64: the sum goes on as a double
                        s.doubleSum = static_cast<double>(s.intSum) + static_cast<double>(n);
                        continue;
                    }
                    // The first double carries the integer total over: after 1 and 2, the value
                    // 0.5 finds intSum 3, so doubleSum starts at 3.0 and ends at 3.5.
                    if (!s.isDouble) {
                        s.isDouble = true;
                        s.doubleSum = static_cast<double>(s.intSum);
                    }
                    // JSON has no numbers for the infinities or NaN, so a double may be stored as
                    // a string. A string other than the two infinities is read as NaN.
                    const Json& p = v->begin().value();
                    double d = 0;
                    if (v->begin().key() == "integerValue") d = static_cast<double>(std::stoll(p.get<std::string>()));
                    else if (p.is_string())
                        d = p == "Infinity" ? std::numeric_limits<double>::infinity()
                            : p == "-Infinity" ? -std::numeric_limits<double>::infinity()
                                               : std::numeric_limits<double>::quiet_NaN();
                    else d = p.get<double>();
                    s.doubleSum += d;
                }
            }
            for (std::size_t i = 0; i < aggregations.size(); ++i) {
                const Aggregation& a = aggregations[i];
                const Acc& s = acc[i];
                if (i) fields += ',';
                AppendQuoted(fields, a.alias);
                fields += ':';
                Json v;
                // Integers are written as strings, as in stored values. If no number was met, a
                // sum is the integer 0 but an average is null, which also avoids dividing by zero.
                if (a.kind == Aggregation::Kind::Count) v = Json{{"integerValue", std::to_string(s.count)}};
                else if (a.kind == Aggregation::Kind::Sum)
                    v = s.isDouble ? Json{{"doubleValue", std::isfinite(s.doubleSum) ? Json(s.doubleSum) : Json(std::isnan(s.doubleSum) ? "NaN" : s.doubleSum > 0 ? "Infinity" : "-Infinity")}}
                                   : Json{{"integerValue", std::to_string(s.intSum)}};
                else if (s.numbers == 0) v = Json{{"nullValue", nullptr}};
                else {
                    // An average is a double even over integers: 1 and 2 give 1.5. Results that
                    // are not finite go out as strings, because a JSON number can't hold them.
                    const double avg = (s.isDouble ? s.doubleSum : static_cast<double>(s.intSum)) / static_cast<double>(s.numbers);
                    v = Json{{"doubleValue", std::isfinite(avg) ? Json(avg) : Json(std::isnan(avg) ? "NaN" : avg > 0 ? "Infinity" : "-Infinity")}};
                }
                WriteCompact(fields, v);
            }
        }
        // The answer is an array with exactly one element, whatever the number of aggregations, so
        // it is put together here without an ArrayWriter.
        std::string out = "[";
        std::string c = "{" + TransactionMember(txn) + "\"result\":{\"aggregateFields\":{" + fields + "}},\"readTime\":\"" + readTime + "\"}";
        AppendPretty(out, c, 0);
        out += "]\n";
        return {200, std::move(out)};
    }

    const StructuredQuery& q = exec->query();
    std::shared_ptr<std::vector<FieldPath>> mask;
    // Without a select the mask stays null, as in BatchGet when the request has none.
    if (q.hasSelect) mask = std::make_shared<std::vector<FieldPath>>(q.select);
    auto writer = std::make_shared<ArrayWriter>();
    Transactions* transactions = transactions_.get();
    std::shared_ptr<Transactions> keep = transactions_;
    const std::string database = parent.database;
    // Writes one part per call and returns whether to call again. Its copies share exec and
    // writer, so the copy kept in r.stream continues after the last match of the first part.
    auto produce = [=](std::string& out) -> bool {
        try {
            QueryMatch m;
            while (out.size() < kPartBytes) {
                if (!exec->Next(m)) {
                    // No match at all: the client still gets one element, with the readTime and
                    // the id of a new transaction if there is one.
                    if (writer->first) writer->Element(out, "{" + TransactionMember(txn) + "\"readTime\":\"" + readTime + "\"}");
                    writer->End(out);
                    (void)keep;
                    return false;
                }
                if (!txn.id.empty()) transactions->Record(txn.id, database, {database, m.parent, m.document.id, m.document.updateUs});
                // writer->first holds until the first element of the whole answer is written, so
                // the transaction id appears once and not again in later parts.
                std::string c = "{" + (writer->first ? TransactionMember(txn) : std::string()) + "\"document\":";
                AppendDocumentJson(c, exec->DocumentName(m), m.document, mask.get());
                c += ",\"readTime\":\"" + readTime + "\"}";
                writer->Element(out, c);
            }
        } catch (const ApiError& e) {
            // Before the first part is out, the error is the answer; later it ends the stream.
            if (writer->first) throw;
            // What counts is whether an element was written, not whether a part was sent: an error
            // after the second match of the first part also ends up here as an element.
            writer->Element(out, ArrayWriter::ErrorElement(e));
            writer->End(out);
            return false;
        }
        // The part is full, which doesn't prove that another match exists. If none does, the next
        // call adds just the end of the array.
        return true;
    };
    ApiResponse r;
    // This first call runs outside the stream, so an error before the first match leaves this
    // method as an exception and becomes an ordinary error answer.
    if (produce(r.body)) r.stream = produce;
    return r;
}

// Collects all ids under the parent, then cuts the page out of the sorted set. Each page repeats
// the scan, so nothing is kept between requests but the token, which is the last id of the page
// before.
ApiResponse Service::ListCollectionIds(const ResourcePath& parent, std::string_view body) {
    const OrderedJson j = ParseBody(body);
    std::size_t pageSize = 0;
    std::string after;
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (it.key() == "pageSize" || it.key() == "page_size") {
            if (!it.value().is_number_integer() || it.value().get<std::int64_t>() < 0)
                throw InvalidArgument("Invalid value at 'page_size' (TYPE_INT32)");
            // 0, also the default, means no limit on the page.
            pageSize = static_cast<std::size_t>(it.value().get<std::int64_t>());
        } else if (it.key() == "pageToken" || it.key() == "page_token") {
            if (!it.value().is_string()) throw InvalidArgument("Invalid value at 'page_token' (TYPE_STRING)");
            auto raw = FromBase64Url(it.value().get<std::string>());
            if (!raw) throw InvalidArgument("The page token is invalid.");
            after = *raw;
        } else if (it.key() == "readTime") {
            throw Unimplemented("Reads at a past time (readTime) are not supported by this server.");
        } else {
            Unknown(it.key(), "");
        }
    }
    // The collection ids directly under the parent: one seek per id (and per sub-tree of one), from
    // the documents' (parent) order.
    const std::string prefix = parent.segments.empty() ? std::string() : parent.Relative() + "/";
    std::set<std::string> ids;
    {
        // The surrounding block limits the lease to the scan; the rules are asked and the answer
        // is built after it has ended.
        Store::ReaderLease lease(store_);
        try {
            Statement& s = lease.c->Prepared(
                "SELECT parent FROM documents WHERE db=?1 AND parent>=?2 AND parent<?3 ORDER BY parent LIMIT 1");
            std::string from = prefix;
            // The exclusive end of the range, relying on bytewise order. '0' is the character
            // right after '/', so "users/ann0" comes just behind everything that starts with
            // "users/ann/". At the root the two bytes sort behind any valid UTF-8 text, whose
            // highest character starts with F4 8F.
            const std::string end = prefix.empty() ? std::string("\xF4\x90", 2) : parent.Relative() + "0";
            // A backstop of 40000 seeks. An id takes at most two, one for its own documents and
            // one for its sub-tree, so the limit on ids is reached well before this one.
            for (std::size_t steps = 0; steps < 4 * kMaxListedCollections; ++steps) {
                StatementScope scope(s);
                s.Bind(1, parent.database).Bind(2, from).Bind(3, end);
                if (!s.Step()) break;
                // Copied, because SQLite keeps a column's text valid just until the statement is
                // stepped or reset.
                std::string p(s.Text(0));
                s.Run();
                std::string rest = p.substr(prefix.size());
                std::string id = rest.substr(0, rest.find('/'));
                // Under "users/ann/", the row "users/ann/orders" is not deeper, and the scan
                // resumes at that path plus \x01. It can't jump to "users/ann/orders0" yet:
                // "orders-old" sorts in between, since '-' comes before '/'. The row
                // "users/ann/orders/7/items" is deeper, and from there the jump is right. It also
                // makes "orders" appear when it has no documents of its own.
                const bool deeper = rest.size() > id.size();
                // An id met a second time, through its sub-tree, is not new and can't trigger the
                // limit.
                if (ids.insert(id).second && ids.size() > kMaxListedCollections)
                    throw FailedPrecondition("The parent has more than 10000 collections: this server lists at most that many.");
                // Past this collection's documents, or past its whole sub-tree once inside it.
                from = deeper ? prefix + id + "0" : p + "\x01";
            }
        } catch (const SqliteError& e) {
            // Makes the lease let go of the connection that has just failed, before the lease
            // itself ends.
            lease.c.reset();
            throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
        }
    }
    std::string out = "{";
    std::size_t n = 0;
    std::string last;
    bool more = false;
    std::string list;
    for (const auto& id : ids) {
        // The set is sorted, so skipping up to and including the token's id resumes in the right
        // place, even if that id has disappeared since.
        if (!after.empty() && id <= after) continue;
        std::vector<std::string> c = parent.segments;
        c.push_back(id);
        if (!rules_.AllowsList(c)) continue;  // only the collections a client may list
        // Tested after the rules, so hidden collections neither fill a page nor announce a next
        // one. With page size 2 and a, b and c allowed, c sets more while last is still b.
        if (pageSize && n == pageSize) {
            more = true;
            break;
        }
        if (n++) list += ',';
        AppendQuoted(list, id);
        last = id;
    }
    // Without ids the member is left out and the answer is an empty object. A next page implies at
    // least one id here, so the comma before nextPageToken has something in front of it.
    if (n) out += "\"collectionIds\":[" + list + "]";
    if (more) {
        out += ",\"nextPageToken\":";
        AppendQuoted(out, Base64Url(last));
    }
    out += '}';
    return {200, FinishJson(std::move(out), true)};
}

// Turns the list parameters into the JSON of a structured query and runs that, so orders, limits
// and positions are interpreted in one place. The page is answered in a single body, without a
// stream or a transaction.
ApiResponse Service::ListOrdered(const ResourcePath& collection, std::string_view rawQuery) {
    std::string orderBy, pageToken;
    std::size_t pageSize = 0;
    std::vector<FieldPath> mask;
    bool hasMask = false, pretty = true;
    for (auto& [k, v] : ParseQuery(rawQuery)) {
        if (k == "orderBy" || k == "order_by") orderBy = v;
        else if (k == "pageToken" || k == "page_token") pageToken = v;
        else if (k == "pageSize" || k == "page_size") {
            try {
                const long long n = std::stoll(v);
                if (n < 0) throw InvalidArgument("Page size must not be negative.");
                // Larger sizes are cut to 300 without an error, and 0 stays 0, which sets no limit
                // below.
                pageSize = std::min<std::size_t>(static_cast<std::size_t>(n), 300);
            } catch (const std::logic_error&) {
                // std::stoll reports text that isn't a number and a number out of range with two
                // types that both derive from logic_error.
                throw InvalidArgument(fmt::format("Invalid value at 'page_size' (TYPE_INT32), \"{}\"", Utf8Prefix(v, 100)));
            }
        } else if (k == "mask.fieldPaths" || k == "mask.field_paths") {
            hasMask = true;
            mask.push_back(ParseFieldPath(v));
        } else if (k == "showMissing" || k == "show_missing") {
            if (v == "true" || v == "1") throw InvalidArgument("showMissing cannot be combined with an order on fields.");
        } else if (k == "prettyPrint") {
            pretty = !(v == "false" || v == "0");
        }
        // Everything else was checked by the list that handed this over.
    }
    // "score desc, __name__": the orders of a query, with the implicit name order after them.
    OrderedJson sq = OrderedJson::object();
    sq["from"] = OrderedJson::array({OrderedJson{{"collectionId", collection.Id()}}});
    OrderedJson orders = OrderedJson::array();
    std::string_view rest = orderBy;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        // Empty items are skipped: "a,,b" gives two orders, and text of just spaces and commas
        // gives none.
        if (item.empty()) continue;
        std::string field(item), dir = "ASCENDING";
        // The last space separates field and direction: "score DESC" gives the field score,
        // descending, and "score" alone is ascending. If there is a space, the word after it must
        // be asc or desc in any case.
        if (const std::size_t sp = item.rfind(' '); sp != std::string_view::npos) {
            std::string d(item.substr(sp + 1));
            for (char& c : d) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (d != "asc" && d != "desc") throw InvalidArgument(fmt::format("Invalid orderBy \"{}\".", Utf8Prefix(orderBy, 200)));
            dir = d == "desc" ? "DESCENDING" : "ASCENDING";
            field = std::string(item.substr(0, sp));
            while (!field.empty() && field.back() == ' ') field.pop_back();
        }
        orders.push_back(OrderedJson{{"field", {{"fieldPath", field}}}, {"direction", dir}});
    }
    sq["orderBy"] = orders;
    // The page token is the previous page's last position: start after it.
    if (!pageToken.empty()) {
        auto raw = FromBase64Url(pageToken);
        OrderedJson t = raw ? OrderedJson::parse(*raw, nullptr, false) : OrderedJson();
        // Parsing with exceptions off turns broken text into a value that isn't an array, so it
        // fails the first test, and the size is checked before elements are indexed. The order
        // text must equal the earlier one exactly, because the stored values belong to those
        // orders.
        if (!t.is_array() || t.size() != 3 || t[0] != 2 || t[1] != orderBy || !t[2].is_array())
            throw InvalidArgument("The page token does not belong to this listing: the other parameters must match.");
        sq["startAt"] = OrderedJson{{"values", t[2]}, {"before", false}};
    }
    // One match more than the page holds shows whether another page exists: size 20 asks for 21,
    // and a 21st match is cut off and sets more.
    if (pageSize) sq["limit"] = pageSize + 1;
    StructuredQuery query = ParseStructuredQuery(sq, collection.database);
    if (!rules_.AllowsList(collection.segments)) throw PermissionDenied();
    // The query starts from the document above the collection, so the last segment is dropped.
    // This needs a collection path that isn't empty; a top-level collection leaves an empty
    // parent.
    std::vector<std::string> parentSegments(collection.segments.begin(), collection.segments.end() - 1);
    ResourcePath parent{collection.database, parentSegments};
    QueryExecutor exec(store_, collection.database, parent.Relative(), std::move(query));
    std::vector<QueryMatch> page;
    QueryMatch m;
    while (exec.Next(m)) page.push_back(std::move(m));
    bool more = false;
    if (pageSize && page.size() > pageSize) {
        page.resize(pageSize);
        more = true;
    }
    if (page.empty()) return {200, FinishJson("{}", pretty)};
    std::string out = "{\"documents\":[";
    for (std::size_t i = 0; i < page.size(); ++i) {
        if (i) out += ',';
        AppendDocumentJson(out, exec.DocumentName(page[i]), page[i].document, hasMask ? &mask : nullptr);
    }
    out += ']';
    if (more) {
        // The last document of the page as sent, not the extra match, which has been cut off and
        // must open the next page.
        const QueryMatch& lastMatch = page.back();
        Json values = Json::array();
        // One value per order of the parsed query, in the same sequence, as startAt expects them.
        // Ordered by "score desc" and then by name, a last document with score 7 yields an
        // integerValue "7" followed by its own name as a referenceValue.
        for (const auto& o : exec.query().orders)
            values.push_back(o.isName ? Json{{"referenceValue", exec.DocumentName(lastMatch)}}
                                      : *LookupField(lastMatch.fields, o.path));
        out += ",\"nextPageToken\":";
        AppendQuoted(out, Base64Url(ToCompact(Json::array({2, orderBy, values}))));
    }
    out += '}';
    return {200, FinishJson(std::move(out), pretty)};
}

}  // namespace vq::docstore
