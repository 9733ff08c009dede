/*
 * Turns the JSON of a structured query into a StructuredQuery with its implicit orders filled in,
 * then runs or counts it over SQLite tables. The QueryExecutor constructor picks a source and a
 * key range, which may be wider than the query; Fill reads it in chunks, Accept checks a document
 * against the orders and the whole filter, NextOrdered sorts ties, and Next applies cursors,
 * offset and limit. An executor moves forward through its state and is not rewound. Count prefers
 * an answer from index rows or counting structures and otherwise walks Next.
 */
#include "Query.h"

#include "ApiError.h"
#include "CompositeIndex.h"
#include "Index.h"
#include "Path.h"
#include "ReadConnection.h"
#include "ValueOrder.h"

#include <fmt/format.h>

#include <algorithm>

namespace vq::docstore {
namespace {

// Fill takes a fresh reader for each batch and resumes after the last row it got. A batch shorter
// than this is taken as the end of what is being read.
constexpr std::int64_t kChunk = 256;          // rows read per snapshot
constexpr std::size_t kMaxDisjunction = 30;   // operands of in / not-in / array-contains-any

[[noreturn]] void Unknown(const std::string& key, const std::string& at) {
    throw InvalidArgument(
        fmt::format("Invalid JSON payload received. Unknown name \"{}\" at '{}': Cannot find field.", key, at));
}

const OrderedJson& Member(const OrderedJson& o, const char* name, const std::string& at) {
    auto it = o.find(name);
    if (it == o.end()) throw InvalidArgument(fmt::format("Invalid value at '{}': \"{}\" is required.", at, name));
    return *it;
}

void RequireObject(const OrderedJson& o, const std::string& at) {
    if (!o.is_object()) throw InvalidArgument(fmt::format("Invalid value at '{}': an object is required.", at));
}

void OnlyMembers(const OrderedJson& o, std::initializer_list<const char*> names, const std::string& at) {
    RequireObject(o, at);
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool known = false;
        for (const char* n : names) known = known || it.key() == n;
        if (!known) Unknown(it.key(), at);
    }
}

// The second value tells `__name__` apart from a stored field. The path is then empty, so callers
// have to test the flag before they use or compare the path.
std::pair<FieldPath, bool> FieldRef(const OrderedJson& o, const std::string& at) {
    OnlyMembers(o, {"fieldPath"}, at);
    const OrderedJson& p = Member(o, "fieldPath", at);
    if (!p.is_string()) throw InvalidArgument(fmt::format("Invalid value at '{}.field_path' (TYPE_STRING)", at));
    const std::string& s = p.get_ref<const std::string&>();
    if (s == "__name__") return {{}, true};
    return {ParseFieldPath(s), false};
}

// Takes a JSON integer, a decimal string, or either of them wrapped as {"value": n}. stoll stops
// at the first character it cannot use, so the number of characters read is compared with the
// length: "10" gives 10, while "10x" stops after 2 of 3 and is refused. The throw for that lands
// in the catch below, which words the error.
std::int64_t IntegerOf(const OrderedJson& v, const std::string& at) {
    const OrderedJson* p = &v;
    if (v.is_object() && v.size() == 1 && v.contains("value")) p = &v["value"];  // Int32Value wrapper
    std::int64_t n = 0;
    if (p->is_number_integer()) n = p->get<std::int64_t>();
    else if (p->is_string()) {
        try {
            std::size_t used = 0;
            n = std::stoll(p->get_ref<const std::string&>(), &used);
            if (used != p->get_ref<const std::string&>().size()) throw std::invalid_argument("rest");
        } catch (const std::exception&) {
            throw InvalidArgument(fmt::format("Invalid value at '{}' (TYPE_INT32), {}", at, Utf8Prefix(p->dump(), 100)));
        }
    } else {
        throw InvalidArgument(fmt::format("Invalid value at '{}' (TYPE_INT32), {}", at, Utf8Prefix(p->dump(), 100)));
    }
    if (n < 0 || n > 2147483647) throw InvalidArgument(fmt::format("Invalid value at '{}': it must be between 0 and 2147483647.", at));
    return n;
}

bool IsRangeOp(const std::string& op) {
    return op == "LESS_THAN" || op == "LESS_THAN_OR_EQUAL" || op == "GREATER_THAN" || op == "GREATER_THAN_OR_EQUAL";
}
// != and not-in count as inequalities for the implicit orders, yet they are no ranges, because
// their matches do not form one stretch of keys.
bool IsInequality(const std::string& op) { return IsRangeOp(op) || op == "NOT_EQUAL" || op == "NOT_IN"; }

// `v` must be a canonical value, whose first member names its type. The prefix ends in
// "/documents/", so the database "projects/p/databases/d" does not accept a name from
// "projects/p/databases/d2".
void CheckReference(const Json& v, const std::string& database, const std::string& at) {
    if (v.begin().key() != "referenceValue")
        throw InvalidArgument(fmt::format("Invalid value at '{}': __name__ takes a reference value.", at));
    const auto& name = v.begin().value().get_ref<const std::string&>();
    if (!name.starts_with(database + "/documents/"))
        throw InvalidArgument(fmt::format("Invalid value at '{}': {} is not a document of {}.", at,
                                          Utf8Prefix(name, 200), database));
}

// Checks and copies one filter, calling itself for the children of a composite filter. The root
// has depth 0 and depth 20 is still accepted, which bounds the recursion whatever the client
// sends. `at` grows with each level so that an error names the exact member, such as
// "structured_query.where.compositeFilter.filters[1]".
QueryFilter ParseFilter(const OrderedJson& f, const std::string& database, const std::string& at, int depth) {
    if (depth > 20) throw InvalidArgument(fmt::format("Invalid value at '{}': filters nest too deeply.", at));
    OnlyMembers(f, {"fieldFilter", "unaryFilter", "compositeFilter"}, at);
    if (f.size() != 1) throw InvalidArgument(fmt::format("Invalid value at '{}': a filter must have exactly one type set.", at));
    QueryFilter out;
    const std::string kind = f.begin().key();
    const OrderedJson& body = f.begin().value();
    const std::string bat = at + "." + kind;
    if (kind == "compositeFilter") {
        OnlyMembers(body, {"op", "filters"}, bat);
        const OrderedJson& op = Member(body, "op", bat);
        if (op == "AND") out.kind = QueryFilter::Kind::And;
        else if (op == "OR") out.kind = QueryFilter::Kind::Or;
        else throw InvalidArgument(fmt::format("Invalid value at '{}.op', {}", bat, Utf8Prefix(op.dump(), 100)));
        const OrderedJson& filters = Member(body, "filters", bat);
        if (!filters.is_array() || filters.empty())
            throw InvalidArgument(fmt::format("Invalid value at '{}.filters': a composite filter needs filters.", bat));
        for (std::size_t i = 0; i < filters.size(); ++i)
            out.children.push_back(ParseFilter(filters[i], database, fmt::format("{}.filters[{}]", bat, i), depth + 1));
        return out;
    }
    if (kind == "unaryFilter") {
        OnlyMembers(body, {"op", "field"}, bat);
        out.kind = QueryFilter::Kind::Unary;
        const OrderedJson& op = Member(body, "op", bat);
        if (!(op == "IS_NAN" || op == "IS_NULL" || op == "IS_NOT_NAN" || op == "IS_NOT_NULL"))
            throw InvalidArgument(fmt::format("Invalid value at '{}.op', {}", bat, Utf8Prefix(op.dump(), 100)));
        out.op = op.get<std::string>();
        std::tie(out.path, out.isName) = FieldRef(Member(body, "field", bat), bat + ".field");
        return out;
    }
    OnlyMembers(body, {"field", "op", "value"}, bat);
    out.kind = QueryFilter::Kind::Field;
    std::tie(out.path, out.isName) = FieldRef(Member(body, "field", bat), bat + ".field");
    const OrderedJson& op = Member(body, "op", bat);
    static const char* kOps[] = {"LESS_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN", "GREATER_THAN_OR_EQUAL", "EQUAL",
                                 "NOT_EQUAL", "ARRAY_CONTAINS", "IN", "ARRAY_CONTAINS_ANY", "NOT_IN"};
    bool known = false;
    for (const char* o : kOps) known = known || op == o;
    if (!known) throw InvalidArgument(fmt::format("Invalid value at '{}.op', {}", bat, Utf8Prefix(op.dump(), 100)));
    out.op = op.get<std::string>();
    out.value = CanonicalValue(Member(body, "value", bat), bat + ".value");
    // These operators need a list of 1 to 30 values. An empty array may come without a "values"
    // member, and both the name check below and Matches index that member directly on a const
    // value, so the empty case has to end here.
    if (out.op == "IN" || out.op == "NOT_IN" || out.op == "ARRAY_CONTAINS_ANY") {
        if (out.value.begin().key() != "arrayValue")
            throw InvalidArgument(fmt::format("Invalid value at '{}.value': '{}' takes an array.", bat, out.op));
        const Json& body2 = out.value.begin().value();
        const std::size_t n = body2.contains("values") ? body2["values"].size() : 0;
        if (n == 0 || n > kMaxDisjunction)
            throw InvalidArgument(fmt::format("Invalid value at '{}.value': '{}' takes 1 to {} values.", bat, out.op, kMaxDisjunction));
    }
    if (out.isName) {
        if (out.op == "IN" || out.op == "NOT_IN") {
            for (const auto& e : out.value.begin().value()["values"]) CheckReference(e, database, bat + ".value");
        } else if (out.op == "ARRAY_CONTAINS" || out.op == "ARRAY_CONTAINS_ANY") {
            throw InvalidArgument(fmt::format("Invalid value at '{}': __name__ is not an array.", bat));
        } else {
            CheckReference(out.value, database, bat + ".value");
        }
    }
    return out;
}

// Gathers the distinct fields under inequality filters, going into OR branches too. Filters on the
// name are left out because the name order is added on its own.
void CollectInequalities(const QueryFilter& f, std::vector<FieldPath>& out) {
    if (f.kind == QueryFilter::Kind::And || f.kind == QueryFilter::Kind::Or) {
        for (const auto& c : f.children) CollectInequalities(c, out);
    } else if (f.kind == QueryFilter::Kind::Field && !f.isName && IsInequality(f.op)) {
        if (std::find(out.begin(), out.end(), f.path) == out.end()) out.push_back(f.path);
    }
}

QueryCursor ParseCursor(const OrderedJson& c, const std::string& at) {
    OnlyMembers(c, {"values", "before"}, at);
    QueryCursor out;
    if (auto b = c.find("before"); b != c.end()) {
        if (!b->is_boolean()) throw InvalidArgument(fmt::format("Invalid value at '{}.before' (TYPE_BOOL)", at));
        out.before = b->get<bool>();
    }
    if (auto v = c.find("values"); v != c.end()) {
        if (!v->is_array()) throw InvalidArgument(fmt::format("Invalid value at '{}.values': an array is required.", at));
        for (std::size_t i = 0; i < v->size(); ++i)
            out.values.push_back(CanonicalValue((*v)[i], fmt::format("{}.values[{}]", at, i)));
    }
    if (out.values.empty()) throw InvalidArgument(fmt::format("Invalid value at '{}': a cursor needs values.", at));
    return out;
}

// Lists the filters that must all hold: a AND (b AND c) becomes a, b, c, while an OR stays one
// entry for the caller to judge as a whole. A single filter without AND gives a list of one. The
// pointers reach into `f`, so the filter must stay in place while the list is used.
void Flatten(const QueryFilter& f, std::vector<const QueryFilter*>& out) {
    if (f.kind == QueryFilter::Kind::And) {
        for (const auto& c : f.children) Flatten(c, out);
    } else {
        out.push_back(&f);
    }
}

Json NameValue(const std::string& name) { return Json{{"referenceValue", name}}; }

bool ArrayHas(const Json& array, const Json& value) {
    const Json& body = array.begin().value();
    auto vs = body.find("values");
    if (vs == body.end()) return false;
    for (const auto& e : *vs)
        if (SameValue(e, value)) return true;
    return false;
}

// Evaluates the filter on the document itself, so it also settles what the planned key range could
// not express. AND and OR stop at the first child that decides them. `name` is the full document
// name, turned into a reference value so that name filters go through the same comparisons as
// fields.
bool Matches(const QueryFilter& f, const Json& fields, const std::string& name) {
    switch (f.kind) {
        case QueryFilter::Kind::And:
            for (const auto& c : f.children)
                if (!Matches(c, fields, name)) return false;
            return true;
        case QueryFilter::Kind::Or:
            for (const auto& c : f.children)
                if (Matches(c, fields, name)) return true;
            return false;
        default: break;
    }
    Json nameValue;
    const Json* v = nullptr;
    if (f.isName) {
        nameValue = NameValue(name);
        v = &nameValue;
    } else {
        v = LookupField(fields, f.path);
    }
    if (!v) return false;  // a missing field matches no filter, not even != and not-in
    const int rank = TypeRank(*v);
    if (f.kind == QueryFilter::Kind::Unary) {
        if (f.op == "IS_NULL") return rank == 0;
        if (f.op == "IS_NOT_NULL") return rank != 0;
        if (f.op == "IS_NAN") return IsNaNValue(*v);
        return rank != 0 && !IsNaNValue(*v);  // IS_NOT_NAN
    }
    const std::string& op = f.op;
    if (op == "EQUAL") return SameValue(*v, f.value);
    // Rank 0 is null: a null field fails both != and not-in, although it differs from the value.
    if (op == "NOT_EQUAL") return rank != 0 && !SameValue(*v, f.value);
    if (IsRangeOp(op)) {
        if (rank != TypeRank(f.value)) return false;  // ranges stay within one type
        const int c = CompareValues(*v, f.value);
        if (op == "LESS_THAN") return c < 0;
        if (op == "LESS_THAN_OR_EQUAL") return c <= 0;
        if (op == "GREATER_THAN") return c > 0;
        return c >= 0;
    }
    if (op == "ARRAY_CONTAINS") return rank == 8 && ArrayHas(*v, f.value);
    if (op == "IN") return ArrayHas(f.value, *v);
    if (op == "NOT_IN") return rank != 0 && !ArrayHas(f.value, *v);
    // ARRAY_CONTAINS_ANY
    if (rank != 8) return false;
    const Json& body = f.value.begin().value();
    for (const auto& e : body["values"])
        if (ArrayHas(*v, e)) return true;
    return false;
}

std::string DocumentsPrefix(const std::string& database) { return database + "/documents/"; }

}  // namespace

// The steps depend on their order: the client's orders are read first, the implicit ones are added
// to them, and the cursors are checked against the finished list, since a cursor may carry a value
// for an implicit order. The result has at least one order and ends in the name, which the
// executor relies on.
StructuredQuery ParseStructuredQuery(const OrderedJson& q, const std::string& database) {
    const std::string at = "structured_query";
    OnlyMembers(q, {"select", "from", "where", "orderBy", "startAt", "endAt", "offset", "limit", "findNearest"}, at);
    if (q.contains("findNearest")) throw Unimplemented("Vector search (findNearest) is not supported by this server.");
    StructuredQuery out;
    const OrderedJson& from = Member(q, "from", at);
    if (!from.is_array() || from.size() != 1)
        throw InvalidArgument("Invalid value at 'structured_query.from': a query must be on exactly one collection.");
    OnlyMembers(from[0], {"collectionId", "allDescendants"}, at + ".from[0]");
    const OrderedJson& cid = Member(from[0], "collectionId", at + ".from[0]");
    if (!cid.is_string()) throw InvalidArgument("Invalid value at 'structured_query.from[0].collection_id' (TYPE_STRING)");
    out.collectionId = cid.get<std::string>();
    ValidateResourceId(out.collectionId);
    if (auto a = from[0].find("allDescendants"); a != from[0].end()) {
        if (!a->is_boolean()) throw InvalidArgument("Invalid value at 'structured_query.from[0].all_descendants' (TYPE_BOOL)");
        out.allDescendants = a->get<bool>();
    }
    if (auto w = q.find("where"); w != q.end()) out.where = ParseFilter(*w, database, at + ".where", 0);
    bool nameOrdered = false;
    if (auto o = q.find("orderBy"); o != q.end()) {
        if (!o->is_array()) throw InvalidArgument("Invalid value at 'structured_query.order_by': an array is required.");
        for (std::size_t i = 0; i < o->size(); ++i) {
            const std::string oat = fmt::format("{}.order_by[{}]", at, i);
            OnlyMembers((*o)[i], {"field", "direction"}, oat);
            QueryOrder order;
            std::tie(order.path, order.isName) = FieldRef(Member((*o)[i], "field", oat), oat + ".field");
            if (auto d = (*o)[i].find("direction"); d != (*o)[i].end()) {
                if (*d == "DESCENDING") order.descending = true;
                else if (!(*d == "ASCENDING" || *d == "DIRECTION_UNSPECIFIED"))
                    throw InvalidArgument(fmt::format("Invalid value at '{}.direction', {}", oat, Utf8Prefix(d->dump(), 100)));
            }
            // Names are unique, so an order after the name could not change anything and is
            // refused. The flag comes from the previous round, which means a second `__name__` is
            // caught here as well.
            if (nameOrdered) throw InvalidArgument("__name__ must be the last order of a query.");
            for (const auto& seen : out.orders)
                if (!order.isName && seen.path == order.path)
                    throw InvalidArgument(fmt::format("Order by {} is given twice.", FormatFieldPath(order.path)));
            nameOrdered = order.isName;
            out.orders.push_back(std::move(order));
        }
    }
    // Taken before the implicit orders join the list, because Count needs to know whether the
    // client asked for an order at all.
    out.explicitOrders = out.orders.size();
    // The implicit orders the service adds: the fields of inequality filters not ordered yet (in
    // field path order), then the document name in the direction of the last order.
    if (out.where) {
        // Example: a > 1 AND b < 2 without orderBy becomes a, b, name, all ascending. With orderBy
        // a DESC it becomes a DESC, b ASC and then name ASC, because the name follows b. Sorting
        // by the formatted path makes the result independent of the order in which the filters
        // were written.
        std::vector<FieldPath> ineq;
        CollectInequalities(*out.where, ineq);
        std::sort(ineq.begin(), ineq.end(), [](const FieldPath& a, const FieldPath& b) {
            return FormatFieldPath(a) < FormatFieldPath(b);
        });
        if (!nameOrdered)
            for (auto& p : ineq) {
                bool have = false;
                for (const auto& o : out.orders) have = have || (!o.isName && o.path == p);
                if (!have) out.orders.push_back({p, false, false});
            }
    }
    if (!nameOrdered) {
        const bool desc = !out.orders.empty() && out.orders.back().descending;
        out.orders.push_back({{}, true, desc});
    }
    if (auto s = q.find("startAt"); s != q.end()) out.startAt = ParseCursor(*s, at + ".start_at");
    if (auto e = q.find("endAt"); e != q.end()) out.endAt = ParseCursor(*e, at + ".end_at");
    // Value i of a cursor belongs to order i. Fewer values than orders are allowed and leave the
    // later orders uncompared.
    for (const auto* c : {&out.startAt, &out.endAt}) {
        if (!*c) continue;
        if ((*c)->values.size() > out.orders.size())
            throw InvalidArgument("Too many cursor values: a cursor has at most one value per order of the query.");
        for (std::size_t i = 0; i < (*c)->values.size(); ++i)
            if (out.orders[i].isName) CheckReference((*c)->values[i], database, "structured_query cursor");
    }
    if (auto off = q.find("offset"); off != q.end()) out.offset = IntegerOf(*off, at + ".offset");
    if (auto lim = q.find("limit"); lim != q.end() && !lim->is_null()) out.limit = IntegerOf(*lim, at + ".limit");
    if (auto sel = q.find("select"); sel != q.end()) {
        OnlyMembers(*sel, {"fields"}, at + ".select");
        // Set even when the list stays empty, as with a select of `__name__` alone, so that this
        // can be told from a query without a select.
        out.hasSelect = true;
        if (auto fs = sel->find("fields"); fs != sel->end()) {
            if (!fs->is_array()) throw InvalidArgument("Invalid value at 'structured_query.select.fields': an array is required.");
            for (std::size_t i = 0; i < fs->size(); ++i) {
                auto [path, isName] = FieldRef((*fs)[i], fmt::format("{}.select.fields[{}]", at, i));
                if (!isName) out.select.push_back(std::move(path));
            }
        }
    }
    return out;
}

// Chooses where candidates come from. After the collection-group case the preference is a
// composite index that gives the whole query, then the index of the first ordered field, then the
// index rows of one filter, and last the documents table in id order. A plan narrows what is read
// and need not be exact, since Accept repeats the full filter. `orders` must not be empty, as
// ParseStructuredQuery ensures.
QueryExecutor::QueryExecutor(Store& store, std::string database, std::string parent, StructuredQuery query,
                             std::function<bool(const std::string&)> mayList)
    : store_(store), database_(std::move(database)), parent_(std::move(parent)), q_(std::move(query)),
      mayList_(std::move(mayList)) {
    collection_ = parent_.empty() ? q_.collectionId : parent_ + "/" + q_.collectionId;
    const QueryOrder& first = q_.orders.front();
    std::vector<const QueryFilter*> conj;
    if (q_.where) Flatten(*q_.where, conj);
    if (q_.allDescendants) {
        // The name order is always present, so a single order is the name. A filter such as a > 1
        // adds an order on a and is refused here too, unless the query orders by name explicitly.
        if (q_.orders.size() != 1 || first.descending)
            throw FailedPrecondition(fmt::format(
                "The query requires a COLLECTION_GROUP index for collection {}: this server runs collection-group "
                "queries in ascending document name order only.",
                q_.collectionId));
        source_ = Source::Group;
        return;
    }
    desc_ = first.descending;
    // Both helpers intersect the range with one more bound, so the filters can be applied in any
    // order. At an equal key the exclusive bound wins: a >= 5 AND a > 5 leaves the key of 5 out.
    auto tightenLo = [&](const std::string& k, bool incl) {
        if (k > lo_ || (k == lo_ && !incl && loIncl_)) {
            lo_ = k;
            loIncl_ = incl;
        }
    };
    auto tightenHi = [&](const std::string& k, bool incl) {
        if (!hasHi_ || k < hi_ || (k == hi_ && !incl && hiIncl_)) {
            hi_ = k;
            hiIncl_ = incl;
            hasHi_ = true;
        }
    };
    // Turns one filter on the indexed field into key bounds. A comparison is also closed off at
    // the far end of its value's type, because the keys of all types share one order: a > 5 runs
    // from the key of 5, excluded, to the end key of that type, so values of other types are not
    // read. Operators not handled here, such as != or IN, leave the range as it is and are settled
    // by Accept.
    auto rangeOf = [&](const QueryFilter& f) {
        const std::string k = IndexKey(f.value);
        const int r = TypeRank(f.value);
        if (f.op == "EQUAL") {
            tightenLo(k, true);
            tightenHi(k, true);
        } else if (f.op == "GREATER_THAN" || f.op == "GREATER_THAN_OR_EQUAL") {
            tightenLo(k, f.op == "GREATER_THAN_OR_EQUAL");
            tightenHi(TypeEndKey(r), false);
        } else if (f.op == "LESS_THAN" || f.op == "LESS_THAN_OR_EQUAL") {
            tightenLo(TypeStartKey(r), true);
            tightenHi(k, f.op == "LESS_THAN_OR_EQUAL");
        }
    };
    if (PlanComposite(conj)) return;
    if (!first.isName) {
        source_ = Source::Index;
        indexPath_ = FormatFieldPath(first.path);
        indexKind_ = kIndexValue;
        for (const QueryFilter* f : conj)
            if (f->kind == QueryFilter::Kind::Field && !f->isName && f->path == first.path) rangeOf(*f);
        // The cursors' first value bounds the range; the exact position is checked per document.
        if (q_.startAt) {
            // A descending read starts at the top, so the start cursor bounds the high end and the
            // end cursor the low one. The bounds stay inclusive because documents that share the
            // first value can lie on either side of the cursor's further values; Next decides
            // about them.
            if (desc_) tightenHi(IndexKey(q_.startAt->values[0]), true);
            else tightenLo(IndexKey(q_.startAt->values[0]), true);
        }
        if (q_.endAt) {
            if (desc_) tightenLo(IndexKey(q_.endAt->values[0]), true);
            else tightenHi(IndexKey(q_.endAt->values[0]), true);
        }
        // Fill returns rows by (value, id) in one direction. That is the query's order just for
        // one field followed by the name in the same direction; a second field, or a ASC with the
        // name DESC, needs the rows of equal value sorted again.
        tieSort_ = !(q_.orders.size() == 2 && q_.orders[1].isName && q_.orders[1].descending == desc_);
        return;
    }
    // Ordered by name alone. The rows under a single index key come in id order, so one equality
    // or array-contains filter is enough to read from the index without sorting: status == "open"
    // sets both ends of the range to that key. The first such filter is used and the others are
    // left to Accept.
    for (const QueryFilter* f : conj) {
        if (f->kind != QueryFilter::Kind::Field || f->isName) continue;
        if (f->op == "EQUAL" || f->op == "ARRAY_CONTAINS") {
            source_ = Source::Index;
            indexPath_ = FormatFieldPath(f->path);
            indexKind_ = f->op == "EQUAL" ? kIndexValue : kIndexElement;
            lo_ = hi_ = IndexKey(f->value);
            loIncl_ = hiIncl_ = hasHi_ = true;
            return;
        }
    }
    source_ = Source::Documents;
}

// Looks for a composite index whose leading fields are fixed by equalities and whose remaining
// fields are the query's orders. On success it sets the whole plan, bounds included, and returns
// true; otherwise it changes nothing and the constructor goes on. It has to run before the range
// is narrowed.
bool QueryExecutor::PlanComposite(const std::vector<const QueryFilter*>& conj) {
    if (q_.startAt || q_.endAt) return false;
    for (const CompositeIndex& ix : store_.Composites()) {
        if (ix.collectionGroup != q_.collectionId) continue;
        std::string prefix;
        std::size_t j = 0;
        for (; j < ix.fields.size(); ++j) {
            const QueryFilter* eq = nullptr;
            for (const QueryFilter* f : conj)
                if (f->kind == QueryFilter::Kind::Field && !f->isName && f->op == "EQUAL" && f->path == ix.fields[j].path) eq = f;
            if (!eq) break;
            AppendCompositePart(prefix, IndexKey(eq->value), ix.fields[j].descending);
        }
        // Nothing but those equalities (each one filter): any other filter would be checked per row.
        if (conj.size() != j) continue;
        // What is left of the index must be the orders before the name. Take fields (city, age),
        // both ascending, and city == "x" ordered by age DESC: one field is used up and two orders
        // remain, age and name, both descending. `forward` fails, `backward` holds, and the index
        // is read from its end.
        if (q_.orders.size() != ix.fields.size() - j + 1) continue;
        bool forward = true, backward = true;
        for (std::size_t k = 0; k < q_.orders.size(); ++k) {
            const QueryOrder& o = q_.orders[k];
            if (k + 1 == q_.orders.size()) {
                forward = forward && o.isName && !o.descending;
                backward = backward && o.isName && o.descending;
            } else {
                const auto& f = ix.fields[j + k];
                const bool same = !o.isName && o.path == f.path;
                forward = forward && same && o.descending == f.descending;
                backward = backward && same && o.descending != f.descending;
            }
        }
        if (!forward && !backward) continue;
        source_ = Source::Index;
        indexPath_ = ix.text;
        indexKind_ = kIndexComposite;
        desc_ = backward;
        // The range covers the keys that start with the equalities' prefix. Without equalities the
        // prefix is empty, and the index is read from its first key with no upper bound.
        lo_ = prefix;
        loIncl_ = true;
        if (!prefix.empty()) {
            hi_ = CompositePrefixEnd(prefix);
            hasHi_ = true;
            hiIncl_ = false;
        }
        tieSort_ = false;
        return true;
    }
    return false;
}

// Answers a count from one composite index when the filters are equalities on all its fields but
// the last, plus one bound on the last. Returns nullopt when no index fits, so that Count can take
// another way; a `bound` of 0 means unbounded. Cursors and offsets are turned away because the key
// range computed here does not take them into account.
std::optional<std::int64_t> QueryExecutor::CompositeCount(std::int64_t bound) {
    if (q_.allDescendants || q_.startAt || q_.endAt || q_.offset != 0 || !q_.where) return std::nullopt;
    std::vector<const QueryFilter*> conj;
    Flatten(*q_.where, conj);
    auto isField = [](const QueryFilter* f, const FieldPath& p) {
        return f->kind == QueryFilter::Kind::Field && !f->isName && f->path == p;
    };
    const std::string namePrefix = DocumentsPrefix(database_) + collection_ + "/";
    // The id of a reference to a document of this collection; nullopt for any other.
    auto idOf = [&](const Json& ref) -> std::optional<std::string> {
        const std::string& n = ref.begin().value().get_ref<const std::string&>();
        if (!n.starts_with(namePrefix) || n.find('/', namePrefix.size()) != std::string::npos) return std::nullopt;
        return n.substr(namePrefix.size());
    };
    for (const CompositeIndex& ix : store_.Composites()) {
        if (ix.collectionGroup != q_.collectionId) continue;
        // A document lacking an ordered field is not counted: every order must be on a field the
        // index requires (or the name).
        bool ordersCovered = true;
        for (const auto& o : q_.orders) {
            bool in = o.isName;
            for (const auto& f : ix.fields) in = in || o.path == f.path;
            ordersCovered = ordersCovered && in;
        }
        if (!ordersCovered) continue;
        // Equalities on all fields but the last, then a bound on the last: every field of the index is
        // then one the query requires, so the index holds every document that can match.
        const std::size_t last = ix.fields.size() - 1;
        std::string prefix;
        std::vector<const QueryFilter*> used;
        for (std::size_t j = 0; j < last; ++j) {
            const QueryFilter* eq = nullptr;
            for (const QueryFilter* f : conj)
                if (isField(f, ix.fields[j].path) && f->op == "EQUAL") eq = f;
            if (!eq) break;
            used.push_back(eq);
            AppendCompositePart(prefix, IndexKey(eq->value), ix.fields[j].descending);
        }
        // One filter for each leading field and exactly one left over, which has to be the bound.
        // A further filter could not be expressed in the key range.
        if (used.size() != last || conj.size() != last + 1) continue;
        const QueryFilter* rest = nullptr;
        for (const QueryFilter* f : conj)
            if (std::find(used.begin(), used.end(), f) == used.end()) rest = f;
        if (!rest) continue;
        const auto& field = ix.fields[last];
        // The bound: the last field's value v, which side of it in the index's order, inclusive or not,
        // and with the tied form the name's bound among the documents whose value is v.
        const QueryFilter* range = nullptr;
        const QueryFilter* name = nullptr;
        if (isField(rest, field.path) && IsRangeOp(rest->op)) {
            range = rest;
        } else if (rest->kind == QueryFilter::Kind::Or && rest->children.size() == 2) {
            // The tied form reads "past this document": score > 10 OR (score == 10 AND __name__ >
            // X). Both loops try either position, since the children may come in either order. The
            // comparison in the first half has to be strict, because the documents with score 10
            // belong to the second half.
            for (int pick = 0; pick < 2 && !range; ++pick) {
                const QueryFilter& a = rest->children[pick];
                const QueryFilter& b = rest->children[1 - pick];
                if (!isField(&a, field.path) || !(a.op == "GREATER_THAN" || a.op == "LESS_THAN")) continue;
                if (b.kind != QueryFilter::Kind::And || b.children.size() != 2) continue;
                for (int e = 0; e < 2; ++e) {
                    const QueryFilter& eq = b.children[e];
                    const QueryFilter& nm = b.children[1 - e];
                    if (isField(&eq, field.path) && eq.op == "EQUAL" && SameValue(eq.value, a.value) &&
                        nm.kind == QueryFilter::Kind::Field && nm.isName && IsRangeOp(nm.op)) {
                        range = &a;
                        name = &nm;
                    }
                }
            }
        }
        if (!range) continue;
        // True when the wanted rows lie before the key in index order. A descending field reverses
        // its keys, so score > 10 lies before the key of 10 there, and after it in an ascending
        // index.
        auto before = [](const std::string& op, bool descending) {
            const bool less = op == "LESS_THAN" || op == "LESS_THAN_OR_EQUAL";
            return less != descending;
        };
        const bool side = before(range->op, field.descending);
        const bool inclusive = range->op == "LESS_THAN_OR_EQUAL" || range->op == "GREATER_THAN_OR_EQUAL";
        std::optional<std::string> nameId;
        if (name) {
            if (before(name->op, false) != side) continue;  // the two halves point different ways
            nameId = idOf(name->value);
            if (!nameId) continue;
        }
        // The documents whose last field has the bound's type: a range matches no other type.
        const int rank = TypeRank(range->value);
        // In a descending part the type's end key becomes the low end of the range and its start
        // key the high end. The start key belongs to the range and the end key does not, so the
        // inclusive side moves with them.
        std::string typeLo = prefix, typeHi = prefix;
        AppendCompositePart(field.descending ? typeLo : typeHi, TypeEndKey(rank), field.descending);
        AppendCompositePart(field.descending ? typeHi : typeLo, TypeStartKey(rank), field.descending);
        const bool typeLoIncl = !field.descending, typeHiIncl = field.descending;
        std::string key = prefix;
        AppendCompositePart(key, IndexKey(range->value), field.descending);
        std::string lo = typeLo, hi = typeHi;
        bool loIncl = typeLoIncl, hiIncl = typeHiIncl;
        // With a name bound the key itself is left out here, since its rows are counted by name in
        // the second statement; including them in both would add the ties twice.
        const bool keyIncl = inclusive && !name;
        if (side) {
            // The flag must be settled before `hi` changes, as it compares the key with the old
            // end. If the key lies beyond the type's end, the type's own bound and flag stay.
            hiIncl = key < hi ? keyIncl : key == hi ? keyIncl && hiIncl : hiIncl;
            hi = std::min(hi, key);
        } else {
            loIncl = key > lo ? keyIncl : key == lo ? keyIncl && loIncl : loIncl;
            lo = std::max(lo, key);
        }
        Store::ReaderLease lease(store_);
        try {
            const std::int64_t cid = Cid(*lease.c);
            if (cid == 0) return 0;
            std::int64_t n = 0;
            if (lo < hi || (lo == hi && loIncl && hiIncl)) {
                if (auto c = store_.Counts().CountRange(*lease.c, cid, ix.text, kIndexComposite, lo, loIncl, true, hi, hiIncl)) {
                    n = *c;
                } else {
                    // The counting structure may have no answer, and then SQL counts the same
                    // range.
                    Statement& s = lease.c->Prepared(fmt::format(
                        "SELECT count(*) FROM field_index WHERE cid=?1 AND path=?2 AND kind=2 AND value{}?3 AND value{}?4",
                        loIncl ? ">=" : ">", hiIncl ? "<=" : "<"));
                    StatementScope scope(s);
                    s.Bind(1, cid).Bind(2, ix.text).BindBlob(3, lo).BindBlob(4, hi);
                    if (s.Step()) n = s.Int(0);
                    s.Run();
                }
            }
            if (name) {
                // Ties on every field: the rows of the one key, by name (few).
                const char* op = name->op == "LESS_THAN" ? "<" : name->op == "LESS_THAN_OR_EQUAL" ? "<=" : name->op == "GREATER_THAN" ? ">" : ">=";
                Statement& s = lease.c->Prepared(fmt::format(
                    "SELECT count(*) FROM field_index WHERE cid=?1 AND path=?2 AND kind=2 AND value=?3 AND id{}?4", op));
                StatementScope scope(s);
                s.Bind(1, cid).Bind(2, ix.text).BindBlob(3, key).Bind(4, *nameId);
                if (s.Step()) n += s.Int(0);
                s.Run();
            }
            return bound == 0 ? n : std::min(n, bound);
        } catch (const SqliteError& e) {
            lease.c.reset();
            throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
        }
    }
    return std::nullopt;
}

std::string QueryExecutor::DocumentName(const QueryMatch& m) const {
    return DocumentsPrefix(database_) + m.parent + "/" + m.document.id;
}

// Looks up the collection's number and keeps it. 0 means there is no such row and is not
// remembered: the next call asks again, so a collection made in the meantime is found.
std::int64_t QueryExecutor::Cid(ReadConnection& rc) {
    if (cid_ != 0) return cid_;
    Statement& s = rc.Prepared(kCollectionSelect);
    StatementScope scope(s);
    s.Bind(1, database_).Bind(2, collection_);
    if (s.Step()) cid_ = s.Int(0);
    s.Run();
    return cid_;
}

// Replaces the chunk with the next rows of the source. It may return true with an empty chunk
// while a collection group still has parents to pass, so callers go by `exhausted_` and the chunk,
// as NextCandidate does, and call again. The reader is leased for one call, and the position is
// carried over in `lastKey_`, `lastId_` and the group members.
bool QueryExecutor::Fill() {
    chunk_.clear();
    pos_ = 0;
    Store::ReaderLease lease(store_);
    ReadConnection& rc = *lease.c;
    try {
        if (source_ == Source::Index) {
            const char* dir = desc_ ? "DESC" : "ASC";
            const std::int64_t cid = Cid(rc);
            if (cid == 0) {
                exhausted_ = true;
                return false;
            }
            // SQLite does not reorder the tables of a CROSS JOIN, so the index rows drive the read
            // in (value, id) order and each one fetches its own document.
            std::string sql = "SELECT i.value, i.id, d.fields, d.create_us, d.update_us FROM field_index AS i CROSS JOIN "
                              "documents AS d ON d.db=?1 AND d.parent=?2 AND d.id=i.id WHERE i.cid=?10 AND "
                              "i.path=?3 AND i.kind=?4";
            sql += loIncl_ ? " AND i.value>=?5" : " AND i.value>?5";
            if (hasHi_) sql += hiIncl_ ? " AND i.value<=?6" : " AND i.value<?6";
            // Resumes strictly after the last row by both columns. If a chunk ends among rows
            // sharing key K at id "d9", the next one goes on with the ids after "d9" under K;
            // comparing the value alone would repeat or lose the rest of K.
            if (started_) sql += desc_ ? " AND (i.value, i.id)<(?7, ?8)" : " AND (i.value, i.id)>(?7, ?8)";
            sql += fmt::format(" ORDER BY i.value {0}, i.id {0} LIMIT ?9", dir);
            Statement& s = rc.Prepared(sql);
            StatementScope scope(s);
            s.Bind(1, database_).Bind(2, collection_).Bind(3, indexPath_).Bind(4, std::int64_t{indexKind_}).BindBlob(5, lo_);
            s.Bind(10, cid);
            if (hasHi_) s.BindBlob(6, hi_);
            if (started_) s.BindBlob(7, lastKey_).Bind(8, lastId_);
            s.Bind(9, kChunk);
            while (s.Step())
                chunk_.push_back({collection_, std::string(s.Text(1)), std::string(s.Blob(0)), std::string(s.Text(2)),
                                  s.Int(3), s.Int(4)});
        } else if (source_ == Source::Documents) {
            std::string sql = "SELECT id, fields, create_us, update_us FROM documents WHERE db=?1 AND parent=?2";
            if (started_) sql += desc_ ? " AND id<?3" : " AND id>?3";
            sql += desc_ ? " ORDER BY id DESC LIMIT ?4" : " ORDER BY id ASC LIMIT ?4";
            Statement& s = rc.Prepared(sql);
            StatementScope scope(s);
            s.Bind(1, database_).Bind(2, collection_);
            if (started_) s.Bind(3, lastId_);
            s.Bind(4, kChunk);
            while (s.Step())
                chunk_.push_back({collection_, std::string(s.Text(0)), {}, std::string(s.Text(1)), s.Int(2), s.Int(3)});
        } else {
            // A collection group: parents in the sub-tree whose last segment is the collection id, one
            // after another (a skip from each to the next), their documents in id order.
            const std::string low = parent_.empty() ? std::string() : parent_ + "/";
            // '0' is the byte after '/', so for the parent "rooms/r1" the open range from
            // "rooms/r1/" to "rooms/r10" holds just the longer strings that begin with
            // "rooms/r1/". "rooms/r10/messages" sorts after it and stays out.
            const std::string high = parent_.empty() ? std::string() : parent_ + "0";
            // Each hop seeks the next parent greater than the last, so a parent with many
            // documents costs one look-up to pass. After 1000 hops without a match the call ends
            // and gives up its lease; `lastParent_` keeps the place.
            for (int hops = 0; groupParent_.empty() && hops < 1000; ++hops) {
                Statement& next = rc.Prepared(high.empty()
                                                  ? "SELECT parent FROM documents WHERE db=?1 AND parent>?2 ORDER BY parent LIMIT 1"
                                                  : "SELECT parent FROM documents WHERE db=?1 AND parent>?2 AND parent<?3 "
                                                    "ORDER BY parent LIMIT 1");
                StatementScope scope(next);
                next.Bind(1, database_).Bind(2, lastParent_.empty() ? low : lastParent_);
                if (!high.empty()) next.Bind(3, high);
                if (!next.Step()) {
                    exhausted_ = true;
                    return false;
                }
                std::string p(next.Text(0));
                next.Run();
                const std::size_t slash = p.rfind('/');
                const std::string_view last = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
                lastParent_ = p;
                if (last == q_.collectionId) {
                    // Asked once per matching parent, before its documents are read. A refusal
                    // ends the whole query instead of leaving that parent out. An empty `mayList_`
                    // asks nothing.
                    if (mayList_ && !mayList_(p)) throw PermissionDenied();
                    groupParent_ = std::move(p);
                    lastId_.clear();
                    groupInParent_ = false;
                }
            }
            if (groupParent_.empty()) return true;  // more parents to skip: the next call goes on
            Statement& s = rc.Prepared(
                "SELECT id, fields, create_us, update_us FROM documents WHERE db=?1 AND parent=?2 AND id>?3 ORDER BY id "
                "LIMIT ?4");
            StatementScope scope(s);
            s.Bind(1, database_).Bind(2, groupParent_).Bind(3, lastId_).Bind(4, kChunk);
            while (s.Step())
                chunk_.push_back({groupParent_, std::string(s.Text(0)), {}, std::string(s.Text(1)), s.Int(2), s.Int(3)});
            // A short chunk means this parent is finished, and clearing it sends the next call on
            // to the following one. A parent with exactly 256 documents takes one more, empty read
            // first.
            if (static_cast<std::int64_t>(chunk_.size()) < kChunk) groupParent_.clear();
            else lastId_ = chunk_.back().id;
            return true;
        }
    } catch (const SqliteError& e) {
        lease.c.reset();
        throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
    }
    started_ = true;
    if (!chunk_.empty()) {
        lastKey_ = chunk_.back().key;
        lastId_ = chunk_.back().id;
    }
    if (static_cast<std::int64_t>(chunk_.size()) < kChunk) exhausted_ = true;
    return true;
}

bool QueryExecutor::NextCandidate(Candidate& c) {
    while (pos_ >= chunk_.size()) {
        if (exhausted_) return false;
        Fill();
    }
    c = std::move(chunk_[pos_++]);
    return true;
}

// Parses the stored text into `fields`, which is overwritten even when the answer is false, and
// checks it in full. Requiring every ordered field here is what lets CompareOrders and the cursor
// test dereference LookupField without a null check.
bool QueryExecutor::Accept(const Candidate& c, Json& fields) const {
    if (!IsJsonText(c.fields))
        throw Internal(fmt::format("The stored document \"{}/{}\" cannot be read: its fields are damaged.",
                                   DocumentsPrefix(database_) + c.parent, c.id));
    fields = Json::parse(c.fields);
    // A document lacking an ordered field is not in the query's index: it is left out.
    for (const auto& o : q_.orders)
        if (!o.isName && !LookupField(fields, o.path)) return false;
    return !q_.where || Matches(*q_.where, fields, DocumentsPrefix(database_) + c.parent + "/" + c.id);
}

int QueryExecutor::CompareOrders(const QueryMatch& a, const QueryMatch& b, std::size_t from) const {
    for (std::size_t i = from; i < q_.orders.size(); ++i) {
        const QueryOrder& o = q_.orders[i];
        int c = 0;
        if (o.isName) c = CompareValues(NameValue(DocumentName(a)), NameValue(DocumentName(b)));
        else c = CompareValues(*LookupField(a.fields, o.path), *LookupField(b.fields, o.path));
        if (c) return o.descending ? -c : c;
    }
    return 0;
}

// Gives the next accepted match in full query order. Without ties to sort, it passes candidates on
// as they come. Otherwise it gathers the matches under one index key, sorts them by the remaining
// orders and hands them out one at a time. Reading keys 5, 5, 7, it notices the end of the first
// group by reading 7, which it keeps in `pending_` as the start of the next.
bool QueryExecutor::NextOrdered(QueryMatch& out) {
    auto toMatch = [](Candidate& c, Json& fields) {
        return QueryMatch{c.parent, StoredDocument{std::move(c.id), true, std::move(c.fields), c.createUs, c.updateUs},
                          std::move(fields)};
    };
    if (!tieSort_) {
        Candidate c;
        Json fields;
        while (NextCandidate(c))
            if (Accept(c, fields)) {
                out = toMatch(c, fields);
                return true;
            }
        return false;
    }
    // A group whose candidates are all rejected leaves `ties_` empty, and the loop moves on to the
    // next key.
    while (tiePos_ >= ties_.size()) {
        ties_.clear();
        tiePos_ = 0;
        Candidate c;
        if (pending_) {
            c = std::move(*pending_);
            pending_.reset();
        } else if (!NextCandidate(c)) {
            return false;
        }
        const std::string key = c.key;
        Json fields;
        while (true) {
            if (Accept(c, fields)) {
                ties_.push_back(toMatch(c, fields));
                if (ties_.size() > kMaxTieGroup)
                    throw FailedPrecondition(fmt::format(
                        "The query requires a composite index: more than {} documents share one value of {}, beyond "
                        "what this server orders by the query's further orders without one.",
                        kMaxTieGroup, indexPath_));
            }
            Candidate next;
            if (!NextCandidate(next)) break;
            if (next.key != key) {
                pending_ = std::move(next);
                break;
            }
            c = std::move(next);
        }
        std::stable_sort(ties_.begin(), ties_.end(),
                         [&](const QueryMatch& a, const QueryMatch& b) { return CompareOrders(a, b, 1) < 0; });
    }
    out = std::move(ties_[tiePos_++]);
    return true;
}

// Applies the limit, the start cursor, the end cursor and the offset to the sorted matches, in
// that order. The offset therefore counts matches within the cursors, and a limit already reached
// ends the query before another row is read. Once `done_` is set, later calls return false.
bool QueryExecutor::Next(QueryMatch& out) {
    if (done_) return false;
    // Negative when the match comes before the cursor in query order, 0 when it agrees in all the
    // values given. A cursor with one value thus treats every document with that value as equal to
    // it.
    auto toCursor = [&](const QueryMatch& m, const QueryCursor& cur) {
        for (std::size_t i = 0; i < cur.values.size(); ++i) {
            const QueryOrder& o = q_.orders[i];
            int c = o.isName ? CompareValues(NameValue(DocumentName(m)), cur.values[i])
                             : CompareValues(*LookupField(m.fields, o.path), cur.values[i]);
            if (c) return o.descending ? -c : c;
        }
        return 0;
    };
    while (true) {
        if (q_.limit && returned_ >= *q_.limit) {
            done_ = true;
            return false;
        }
        if (!NextOrdered(out)) {
            done_ = true;
            return false;
        }
        if (q_.startAt) {
            const int c = toCursor(out, *q_.startAt);
            // With ages ordered ascending and a cursor of 30, `before` keeps the documents aged 30
            // and starts with them; without it they are skipped too.
            if (q_.startAt->before ? c < 0 : c <= 0) continue;
        }
        if (q_.endAt) {
            const int c = toCursor(out, *q_.endAt);
            // Matches arrive in order, so the first one past the end cursor finishes the query.
            // `before` here also leaves out the documents equal to the cursor.
            if (q_.endAt->before ? c >= 0 : c > 0) {
                done_ = true;
                return false;
            }
        }
        if (skipped_ < q_.offset) {
            ++skipped_;
            continue;
        }
        ++returned_;
        return true;
    }
}

// Tries the cheaper ways first: a composite index count, the counting structures, a count(*) over
// one range, and last a walk with Next. `structures` permits the first two, and an `upTo` of 0
// sets no bound of its own.
std::int64_t QueryExecutor::Count(std::int64_t upTo, bool structures) {
    std::int64_t bound = upTo;
    if (q_.limit) bound = bound == 0 ? *q_.limit : std::min(bound, *q_.limit);
    if (structures && !started_)
        if (auto n = CompositeCount(bound)) return *n;
    bool fromIndex = !q_.allDescendants && !q_.startAt && !q_.endAt && q_.offset == 0;
    std::vector<const QueryFilter*> conj;
    if (q_.where) Flatten(*q_.where, conj);
    if (fromIndex && !conj.empty()) {
        // Counting index rows skips Accept, so a filter on another field, or one such as != or IN
        // that is no single range, rules it out.
        fromIndex = source_ == Source::Index && indexKind_ == kIndexValue;
        for (const QueryFilter* f : conj)
            fromIndex = fromIndex && f->kind == QueryFilter::Kind::Field && !f->isName &&
                        FormatFieldPath(f->path) == indexPath_ && (f->op == "EQUAL" || IsRangeOp(f->op));
        // Every ordered field must be the filtered one: a document lacking another is not counted.
        for (const auto& o : q_.orders) fromIndex = fromIndex && (o.isName || FormatFieldPath(o.path) == indexPath_);
    } else if (fromIndex) {
        fromIndex = q_.orders.size() == 1;  // no filter, ordered by name: every document
    }
    if (!fromIndex) {
        const bool unordered = q_.explicitOrders == 0 && !q_.startAt && !q_.endAt && q_.offset == 0 && !q_.limit &&
                               !q_.allDescendants && q_.orders.size() > 1;
        bool hasEquality = false;
        for (const QueryFilter* f : conj)
            hasEquality = hasEquality || (f->kind == QueryFilter::Kind::Field && !f->isName &&
                                          (f->op == "EQUAL" || f->op == "ARRAY_CONTAINS"));
        if (unordered && hasEquality && !started_) {
            // The implicit orders only add that the filtered fields exist, which their filters ask
            // anyway: counted in name order, the equality filter's rows are read instead of a range.
            StructuredQuery byName = q_;
            // With one order left, the condition for this branch cannot hold again, so the
            // recursion ends after one step. The new executor plans from scratch and can pick the
            // equality's index rows: for status == "open" AND age > 20, the first plan would have
            // read the ages above 20.
            byName.orders = {QueryOrder{{}, true, false}};
            QueryExecutor plain(store_, database_, parent_, std::move(byName), mayList_);
            return plain.Count(upTo, structures);
        }
        std::int64_t n = 0;
        QueryMatch m;
        while ((bound == 0 || n < bound) && Next(m)) ++n;
        return n;
    }
    Store::ReaderLease lease(store_);
    auto bounded = [&](std::int64_t n) { return bound == 0 ? n : std::min(n, bound); };
    try {
        if (conj.empty()) {
            if (structures)
                if (auto n = store_.Counts().CountDocuments(*lease.c, database_, collection_)) return bounded(*n);
            Statement& s = lease.c->Prepared(
                "SELECT count(*) FROM (SELECT 1 FROM documents WHERE db=?1 AND parent=?2 LIMIT ?3)");
            StatementScope scope(s);
            // SQLite takes a negative LIMIT as no limit.
            s.Bind(1, database_).Bind(2, collection_).Bind(3, bound == 0 ? std::int64_t{-1} : bound);
            s.Step();
            return s.Int(0);
        }
        const std::int64_t cid = Cid(*lease.c);
        if (cid == 0) return 0;
        if (structures)
            if (auto n = store_.Counts().CountRange(*lease.c, cid, indexPath_, kIndexValue, lo_, loIncl_, hasHi_, hi_, hiIncl_))
                return bounded(*n);
        // Without a bound, a plain count: SQLite then steps the index range in its count loop, about
        // twice as fast as through a subquery.
        std::string range = "FROM field_index WHERE cid=?1 AND path=?3 AND kind=0";
        range += loIncl_ ? " AND value>=?4" : " AND value>?4";
        if (hasHi_) range += hiIncl_ ? " AND value<=?5" : " AND value<?5";
        Statement& s = lease.c->Prepared(bound == 0 ? "SELECT count(*) " + range
                                                    : "SELECT count(*) FROM (SELECT 1 " + range + " LIMIT ?6)");
        StatementScope scope(s);
        s.Bind(1, cid).Bind(3, indexPath_).BindBlob(4, lo_);
        if (hasHi_) s.BindBlob(5, hi_);
        if (bound != 0) s.Bind(6, bound);
        s.Step();
        return s.Int(0);
    } catch (const SqliteError& e) {
        lease.c.reset();
        throw Unavailable(fmt::format("The datastore cannot be read: {}", e.what()));
    }
}

}  // namespace vq::docstore
