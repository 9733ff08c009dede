#pragma once
// Structured queries: the parsed form of a StructuredQuery and the executor that streams its matches
// from the single-field index (Index.h) or the documents' primary key, in the query's order.
//
// The plan: a query ordered by a field reads that field's index rows in order, within the range its
// filters (and its start cursor) allow; a query ordered by the document name alone reads the index
// rows of one of its equality (or array-contains) filters, else the collection in id order. Every
// other filter is checked on each document read. Orders after the first field are applied to the
// documents that share one value of it, at most kMaxTieGroup of them: beyond that the query needs a
// composite index and is refused with FAILED_PRECONDITION. Reads go in chunks, each on a snapshot of
// its own, so no read holds a snapshot (and the WAL) for the length of an answer.
#include "Document.h"
#include "Json.h"
#include "Store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vq::docstore {

class Rules;
struct ReadConnection;

struct QueryFilter {
    enum class Kind { Field, Unary, And, Or };
    Kind kind = Kind::Field;
    FieldPath path;
    bool isName = false;  // __name__
    std::string op;       // LESS_THAN, ..., IS_NULL, ...
    Json value;           // canonical (Field)
    std::vector<QueryFilter> children;
};

struct QueryOrder {
    FieldPath path;
    bool isName = false;
    bool descending = false;
};

struct QueryCursor {
    std::vector<Json> values;
    bool before = false;
};

struct StructuredQuery {
    std::string collectionId;
    bool allDescendants = false;
    std::optional<QueryFilter> where;
    std::vector<QueryOrder> orders;  // as run: the implicit orders added, ending with __name__
    std::size_t explicitOrders = 0;  // how many of them the query gave
    std::optional<QueryCursor> startAt, endAt;
    std::int64_t offset = 0;
    std::optional<std::int64_t> limit;
    bool hasSelect = false;
    std::vector<FieldPath> select;  // empty with hasSelect: names only
};

inline constexpr std::size_t kMaxTieGroup = 20000;

// `database`: "projects/P/databases/D"; references in the query must be in it. Throws INVALID_ARGUMENT.
StructuredQuery ParseStructuredQuery(const OrderedJson& q, const std::string& database);

struct QueryMatch {
    std::string parent;  // collection path (relative)
    StoredDocument document;
    Json fields;
};

class QueryExecutor {
public:
    // `parent`: the relative path of the parent document ("" for the root). `mayList` is asked once
    // per collection a collection-group query reaches (a single collection is checked by the caller).
    QueryExecutor(Store& store, std::string database, std::string parent, StructuredQuery query,
                  std::function<bool(const std::string& collection)> mayList = {});
    // The next match in order (after cursors, offset, limit); false at the end. Throws ApiError.
    bool Next(QueryMatch& out);
    // The number of matches, at most `upTo` (0: no bound), from the index alone when the filters
    // allow it (none, or ranges on one field); else, for a query without orders, cursors, offset or
    // limit of its own, over the rows of one of its equality filters when it has one (an order does
    // not change a count); else by running the query. The index counts come from the store's count
    // structures (CountCache.h) in O(log n) when `structures` allows it (not inside a transaction,
    // whose reads must be of the rows themselves) and one is available, else from a walk of the range.
    std::int64_t Count(std::int64_t upTo, bool structures = true);

    const StructuredQuery& query() const { return q_; }
    std::string DocumentName(const QueryMatch& m) const;

private:
    struct Candidate {
        std::string parent, id, key, fields;
        std::int64_t createUs = 0, updateUs = 0;
    };
    bool Fill();
    // A declared composite index whose order is the query's (after equalities on its leading fields,
    // which are then a key prefix, and no other filter): the query reads its rows. False: none.
    bool PlanComposite(const std::vector<const QueryFilter*>& conj);
    // A count over a composite index: equalities on its leading fields and a bound on the rest in its
    // order (a range of the next field, or the tied form `f op v OR (f == v AND __name__ op n)`);
    // nullopt when the query has another shape.
    std::optional<std::int64_t> CompositeCount(std::int64_t bound);
    // The collection's number in the index; 0 when it has none (no document was ever indexed there).
    std::int64_t Cid(ReadConnection& rc);
    bool NextCandidate(Candidate& c);
    bool Accept(const Candidate& c, Json& fields) const;
    int CompareOrders(const QueryMatch& a, const QueryMatch& b, std::size_t from) const;
    bool NextOrdered(QueryMatch& out);

    Store& store_;
    std::string database_, parent_, collection_;
    StructuredQuery q_;
    std::function<bool(const std::string&)> mayList_;

    enum class Source { Index, Documents, Group } source_ = Source::Documents;
    std::string indexPath_;
    int indexKind_ = 0;
    std::string lo_, hi_;
    bool loIncl_ = true, hiIncl_ = false, hasHi_ = false;
    bool desc_ = false;
    bool tieSort_ = false;

    std::vector<Candidate> chunk_;
    std::size_t pos_ = 0;
    bool exhausted_ = false;
    bool started_ = false;
    std::string lastKey_, lastId_, lastParent_, groupParent_;
    bool groupInParent_ = false;
    std::string listedParent_;
    std::int64_t cid_ = 0;

    std::vector<QueryMatch> ties_;
    std::size_t tiePos_ = 0;
    std::optional<Candidate> pending_;
    std::int64_t skipped_ = 0, returned_ = 0;
    bool done_ = false;
};

}  // namespace vq::docstore
