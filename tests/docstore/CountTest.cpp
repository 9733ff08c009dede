// Counts from the order-statistics structures (CountCache, KeyCounts) against the walk of the index
// they replace and against the test's own model of the documents: over real HTTP, on a randomized
// collection whose values cross type boundaries, through creates, moves of a value (also to another
// type), deletes, commits that fail and batch writes with a refused write. A count inside a
// transaction is answered by the walk, so each count is asked both ways.
#include "TestServer.h"

#include "Document.h"
#include "Json.h"
#include "KeyCounts.h"
#include "ValueOrder.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fmt/format.h>

#include <map>
#include <optional>
#include <random>

namespace vq::docstore::test {
namespace {

// The trailing slash lets a caller append a path relative to the documents root, so "board/d001"
// becomes the full name that a write body needs.
const std::string kName = "projects/test/databases/(default)/documents/";

TEST(DocstoreCounts, KeyCountsMatchASortedMap) {
    // One generator with a fixed seed serves all three rounds. A failure repeats from run to run,
    // yet rounds 1 and 2 see different counts and steps although both start from 3000 keys.
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        KeyCounts kc;
        std::map<std::string, std::int64_t> model;
        // A bulk build (sorted), then random changes: many new keys in one place (splits), counts
        // down to zero (keys and whole blocks removed).
        const int bulk = round == 0 ? 0 : 3000;
        // Zero padding makes the text order equal the numeric order, so appending by rising i is
        // appending in key order. The step of 10 leaves gaps (k000010, k000020) for later keys to
        // land between existing ones.
        for (int i = 0; i < bulk; ++i) {
            const std::string k = fmt::format("k{:06}", i * 10);
            const std::int64_t c = 1 + static_cast<std::int64_t>(rng() % 4);
            kc.Append(k, c);
            model[k] = c;
        }
        // Round 0 gets here with nothing appended, so it also covers growing the structure by Add
        // alone from an empty bulk build.
        kc.Finish();
        // Forty draws in a hundred fall among the 600 keys from k015000 to k015599. The rest
        // spread over k000000 to k039999, which reaches past the last bulk key, k029990.
        auto key = [&] {
            const unsigned r = rng() % 100;
            if (r < 40) return fmt::format("k{:06}", 15000 + rng() % 600);  // a crowded stretch
            return fmt::format("k{:06}", rng() % 40000);
        };
        for (int step = 0; step < 20000; ++step) {
            const std::string k = key();
            auto it = model.find(k);
            // A decrement is chosen only for a key the model still holds, so its count is at least
            // 1 and Add has no ground to refuse it.
            const bool down = it != model.end() && rng() % 2 == 0;
            const std::int64_t delta = down ? -1 : 1;
            EXPECT_TRUE(kc.Add(k, delta));
            // The decrement sits inside the condition: a count going from 2 to 1 is lowered here
            // and then matches neither branch. Erasing at zero keeps the model's size comparable
            // with DistinctKeys below.
            if (down && --it->second == 0) model.erase(it);
            else if (!down) ++model[k];
            // Summing the model takes time linear in its size, so ranks are compared on every 97th
            // step only, 207 times a round.
            if (step % 97 == 0) {
                // Ranks at, between and beyond the keys.
                for (const std::string& probe : std::vector<std::string>{k, k + "5", std::string(), std::string("z"), key()}) {
                    // The two sums differ only when the probe is itself a key. For k = k015000 the
                    // probe "k0150005" sorts after it and before k015001, so both sums are equal
                    // there; "z" lies beyond every key and gives the total.
                    std::int64_t below = 0, atMost = 0;
                    for (const auto& [mk, mc] : model) {
                        below += mk < probe ? mc : 0;
                        atMost += mk <= probe ? mc : 0;
                    }
                    // The second argument says whether the probe's own count is included: false
                    // gives the strict rank, true the rank up to and including the key.
                    ASSERT_EQ(kc.Below(probe, false), below) << probe;
                    ASSERT_EQ(kc.Below(probe, true), atMost) << probe;
                }
            }
        }
        std::int64_t total = 0;
        for (const auto& [mk, mc] : model) total += mc;
        EXPECT_EQ(kc.Total(), total);
        EXPECT_EQ(kc.DistinctKeys(), model.size());
        const std::string lo = fmt::format("k{:06}", 12000), hi = fmt::format("k{:06}", 16000);
        std::int64_t inRange = 0;
        for (const auto& [mk, mc] : model) inRange += mk > lo && mk <= hi ? mc : 0;
        // The flag after the lower bound makes it inclusive, the next one says that an upper bound
        // is given, and the last makes that bound inclusive. This call therefore counts k012000 <
        // key <= k016000.
        EXPECT_EQ(kc.Range(lo, false, true, hi, true), inRange);
        // With no upper bound, the range from lo inclusive must be what remains of the total once
        // the keys strictly below lo are taken away.
        EXPECT_EQ(kc.Range(lo, true, false, {}, false), kc.Total() - kc.Below(lo, false));
    }
    // Removing what is not there is refused (the structure no longer mirrors its rows), never negative.
    KeyCounts kc;
    // The refused removals are not no-ops: taking 3 from a count of 2 returns false and leaves a
    // total of 0, neither 2 nor -1. After a false, the counts no longer stand for what was added.
    EXPECT_FALSE(kc.Add("a", -1));
    EXPECT_TRUE(kc.Add("a", 2));
    EXPECT_FALSE(kc.Add("a", -3));
    EXPECT_EQ(kc.Total(), 0);
}

// A value of `v` in the test's model: a canonical value, or none (the field is absent).
using Value = std::optional<Json>;

// Pairs the server's "board" collection with a model of it. Patch and Delete change both sides;
// Set changes the model alone and is for callers that send the write themselves. Check is
// meaningful only while the two agree.
class CountFixture {
public:
    explicit CountFixture(TestServer& s) : s_(s) {}

    // Four of the twelve cases fall to the default, so integers are the most frequent. The value
    // ranges are small on purpose of the counts: many documents tie on a value, which exercises
    // counts above one per key.
    std::string RandomValueText() {
        const unsigned r = rng_() % 12;
        // The cast comes before the subtraction because the generator's result is unsigned: 5 - 20
        // would wrap to a huge number instead of giving -15. The result lies in -20 to 20.
        const long long n = static_cast<long long>(rng_() % 41) - 20;
        switch (r) {
            case 0: return R"({"nullValue":null})";
            case 1: return rng_() % 2 ? R"({"booleanValue":true})" : R"({"booleanValue":false})";
            case 2: return fmt::format(R"({{"doubleValue":{}.5}})", n);
            case 3: return fmt::format(R"({{"doubleValue":{}}})", n);  // the same number as the integer n
            case 4: return fmt::format(R"({{"timestampValue":"2025-06-{:02}T10:00:00Z"}})", 1 + rng_() % 28);
            // Days 1 to 28 at 10:00 lie on both sides of Check's bound, midnight at the start of
            // June 14: day 13 is below it, day 14 above.
            case 5:
            case 6: return fmt::format(R"({{"stringValue":"{}"}})", std::string(1, static_cast<char>('a' + rng_() % 26)));
            // No filter in Check has an array operand, so these documents must show up in the
            // collection's total and in none of the filtered counts.
            case 7: return R"({"arrayValue":{"values":[{"integerValue":"1"}]}})";
            default: return fmt::format(R"({{"integerValue":"{}"}})", n);
        }
    }
    // The document's fields: `v` (or none), and an unrelated field.
    static std::string Fields(const std::optional<std::string>& v, int other) {
        // The braces stay open until the return: other = 3 without v gives
        // {"other":{"integerValue":"3"}}. Since "other" is present either way, a document without
        // v still has a field.
        std::string f = fmt::format(R"({{"other":{{"integerValue":"{}"}})", other);
        if (v) f += R"(,"v":)" + *v;
        return f + "}";
    }
    void Set(const std::string& id, const std::optional<std::string>& v) {
        // The canonical form is what CompareValues is given on both sides in Check. A document
        // without v is stored as an empty Value rather than left out, so the model's size remains
        // the number of documents.
        model_[id] = v ? Value(CanonicalValue(OrderedJson::parse(*v), "v")) : Value();
    }

    void Patch(const std::string& id, const std::optional<std::string>& v) {
        // The request names no field mask, so the body stands for the whole document: a Patch
        // without v removes the field from a document that had it.
        auto r = s_.PatchDoc("board/" + id, R"({"fields":)" + Fields(v, static_cast<int>(rng_() % 5)) + "}");
        // A failed ASSERT returns from this helper, so the model takes over a write only after the
        // server has accepted it.
        ASSERT_EQ(r.status, 200) << r.body;
        Set(id, v);
    }
    void Delete(const std::string& id) {
        // The id may belong to no document. The commit is still expected to answer 200, and
        // erasing a missing key from the model does nothing.
        auto r = s_.Rpc(":commit", R"({"writes":[{"delete":")" + kName + "board/" + id + R"("}]})");
        ASSERT_EQ(r.status, 200) << r.body;
        model_.erase(id);
    }
    // The fill creates d000 to d299 while ids are drawn from 400, so about a quarter of the first
    // draws name documents that do not exist yet.
    std::string Id() { return fmt::format("d{:03}", rng_() % 400); }

    // count(where v OP x): without and inside a transaction (the walk), and from the model.
    void Check(const std::string& what) {
        SCOPED_TRACE(what);
        struct Filter {
            std::string op, value;
        };
        // Integer and double operands are mixed because the two compare as one number line: both
        // EQUAL filters for 7 must give the same count, covering integers and doubles alike.
        const std::vector<Filter> filters = {
            {"GREATER_THAN", R"({"integerValue":"3"})"},       {"GREATER_THAN_OR_EQUAL", R"({"doubleValue":3})"},
            {"LESS_THAN", R"({"integerValue":"-4"})"},         {"LESS_THAN_OR_EQUAL", R"({"doubleValue":0.5})"},
            {"GREATER_THAN", R"({"doubleValue":-1000})"},      // every number, no other type
            {"LESS_THAN", R"({"stringValue":"m"})"},           {"GREATER_THAN_OR_EQUAL", R"({"stringValue":""})"},
            {"GREATER_THAN", R"({"booleanValue":false})"},     {"LESS_THAN_OR_EQUAL", R"({"nullValue":null})"},
            {"GREATER_THAN", R"({"timestampValue":"2025-06-14T00:00:00Z"})"},
            {"EQUAL", R"({"integerValue":"7"})"},              {"EQUAL", R"({"doubleValue":7})"},
            {"EQUAL", R"({"stringValue":"q"})"},               {"EQUAL", R"({"nullValue":null})"},
        };
        for (const auto& f : filters) {
            SCOPED_TRACE(f.op + " " + f.value);
            const Json x = CanonicalValue(OrderedJson::parse(f.value), "x");
            std::int64_t expected = 0;
            for (const auto& [id, v] : model_) {
                // A document without the field matches no filter on it, not even the one for null,
                // which needs an explicit null value.
                if (!v) continue;
                const int c = CompareValues(*v, x);
                // Equality needs no type test, as an integer 7 and a double 7 compare equal. A
                // range has to stay within the operand's type: v > 3 must leave out the string
                // "q", whichever way CompareValues orders the two types. Each bool adds 0 or 1.
                if (f.op == "EQUAL") expected += c == 0;
                else if (TypeRank(*v) == TypeRank(x))
                    expected += f.op == "GREATER_THAN" ? c > 0 : f.op == "GREATER_THAN_OR_EQUAL" ? c >= 0 : f.op == "LESS_THAN" ? c < 0 : c <= 0;
            }
            // The text starts with a comma because Count places it right after the "from" member;
            // an empty string there leaves a query without a filter.
            const std::string where = R"(,"where":{"fieldFilter":{"field":{"fieldPath":"v"},"op":")" + f.op +
                                      R"(","value":)" + f.value + "}}";
            ExpectCount(where, expected);
            // Two ranges on one field: the walk and the structure narrow the same way.
            if (f.op == "GREATER_THAN")
                ExpectCount(R"(,"where":{"compositeFilter":{"op":"AND","filters":[{"fieldFilter":{"field":{"fieldPath":"v"},"op":"GREATER_THAN","value":)" +
                                f.value + R"(}},{"fieldFilter":{"field":{"fieldPath":"v"},"op":"LESS_THAN","value":)" + f.value +
                                R"(}}]}})",
                            0);
        }
        ExpectCount("", static_cast<std::int64_t>(model_.size()));  // the collection's total
        // upTo bounds a count from the structure as it bounds a walk.
        EXPECT_EQ(Count("", R"({"upTo":"3"})", false), std::min<std::int64_t>(3, static_cast<std::int64_t>(model_.size())));
    }

    // Opening a read-only transaction with the query is what sends the count to the walk. The -1
    // returned on a failed request equals no real count, so the caller's comparison fails as well.
    std::int64_t Count(const std::string& where, const std::string& count = "{}", bool inTransaction = false) {
        const std::string body = R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"board"}])" + where +
                                 R"(},"aggregations":[{"alias":"n","count":)" + count + "}]}" +
                                 (inTransaction ? R"(,"newTransaction":{"readOnly":{}}})" : "}");
        auto r = s_.Rpc(":runAggregationQuery", body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return -1;
        // The reply is an array whose first element carries the result, and the integer arrives as
        // a JSON string, hence the conversion.
        return std::stoll(nlohmann::json::parse(r.body)[0]["result"]["aggregateFields"]["n"]["integerValue"].get<std::string>());
    }
    void ExpectCount(const std::string& where, std::int64_t expected) {
        // Both answers are held against the model, not only against each other, so a mistake
        // common to the two paths also shows. The labels tell which path went wrong.
        EXPECT_EQ(Count(where, "{}", true), expected) << "the walk";
        EXPECT_EQ(Count(where), expected) << "the structure";
    }

    // The test body draws from the fixture's generator too, so adding or moving a draw changes all
    // the data that follows it.
    std::mt19937& Rng() { return rng_; }
    std::size_t Size() const { return model_.size(); }

private:
    // Held by reference: the server has to outlive the fixture.
    TestServer& s_;
    std::mt19937 rng_{11};
    std::map<std::string, Value> model_;
};

// Runs the phases in a fixed order on one server, with each Check relying on the state left by the
// phases before it. The first Check gets the structures built, so the later ones ask whether
// writes also reach counts that already exist.
void CountThroughEveryKindOfWrite(std::size_t cacheBytes) {
    ServerOptions o;
    o.countCacheBytes = cacheBytes;
    TestServer s(o, true);
    CountFixture f(s);
    // Filled by commits of 50 writes.
    for (int c = 0; c < 6; ++c) {
        std::string writes;
        for (int i = 0; i < 50; ++i) {
            // Six commits of fifty give d000 to d299; c = 2 and i = 7 make d107.
            const std::string id = fmt::format("d{:03}", c * 50 + i);
            std::optional<std::string> v;
            // About one document in ten gets no v, which separates the collection's total from the
            // counts on v.
            if (f.Rng()() % 10) v = f.RandomValueText();
            writes += (i ? "," : "") + std::string(R"({"update":{"name":")") + kName + "board/" + id + R"(","fields":)" +
                      CountFixture::Fields(v, i) + "}}";
            // The model is updated before the commit is sent, which holds only because the ASSERT
            // after the loop ends the test if that commit is not accepted.
            f.Set(id, v);
        }
        ASSERT_EQ(s.Rpc(":commit", R"({"writes":[)" + writes + "]}").status, 200);
    }
    f.Check("filled");
    const ServerStats built = s.Instance().Stats();
    // Without this the test could pass with both requests walking the index, since they would then
    // agree trivially.
    EXPECT_GT(built.countStructureBuilds, 0u) << "the counts came from the structures";
    EXPECT_LE(built.countStructureBytes, cacheBytes);

    // Moves of a value (within a type and across types), new documents, a field removed, deletes.
    for (int i = 0; i < 150; ++i) {
        // Six draws in ten set a value, one removes v and three delete. New values are drawn
        // without regard to the old one, so many moves cross from one type to another.
        const unsigned r = f.Rng()() % 10;
        if (r < 6) f.Patch(f.Id(), f.RandomValueText());
        else if (r < 7) f.Patch(f.Id(), std::nullopt);
        else f.Delete(f.Id());
    }
    f.Check("after updates and deletes");

    // A commit whose last write fails changes nothing; a batchWrite applies all but the refused one.
    const std::string doomed = R"({"writes":[{"update":{"name":")" + kName + R"(board/d001","fields":{"v":{"integerValue":"7"}}}},)"
                               R"({"delete":")" + kName + R"(board/d002"},)"
                               R"({"update":{"name":")" + kName + R"(board/none","fields":{}},"currentDocument":{"exists":true}}]})";
    // Nothing creates board/none, so its exists precondition fails the whole commit. The model is
    // left alone: had d001's new 7 or d002's delete been counted before the failure, the next
    // Check would differ from it.
    EXPECT_EQ(s.Rpc(":commit", doomed).status, 404);
    f.Check("after a failed commit");
    const std::string batch = R"({"writes":[{"update":{"name":")" + kName + R"(board/new1","fields":{"v":{"integerValue":"7"}}}},)"
                              R"({"update":{"name":")" + kName + R"(board/none","fields":{}},"currentDocument":{"exists":true}},)"
                              R"({"update":{"name":")" + kName + R"(board/new2","fields":{"v":{"stringValue":"q"}}}}]})";
    // The call as a whole answers 200 although one of its writes is refused, so the status says
    // nothing about single writes; the Check that follows does.
    ASSERT_EQ(s.Rpc(":batchWrite", batch).status, 200);
    f.Set("new1", R"({"integerValue":"7"})");
    f.Set("new2", R"({"stringValue":"q"})");
    f.Check("after a batch write with a refused write");

    // A transaction's commit: its writes count once committed.
    const std::string t = s.Rpc(":beginTransaction", "{}").Json()["transaction"].get<std::string>();
    ASSERT_EQ(s.Rpc(":commit", R"({"transaction":")" + t + R"(","writes":[{"update":{"name":")" + kName +
                                   R"(board/tx","fields":{"v":{"integerValue":"100"}}}}]})")
                  .status,
              200);
    // 100 lies outside the random range of -20 to 20 and the document is new, so the total and
    // counts such as v > 3 must both rise by one.
    f.Set("tx", R"({"integerValue":"100"})");
    f.Check("after a transaction");
}

TEST(DocstoreCounts, CountsEqualTheWalkThroughEveryKindOfWrite) {
    CountThroughEveryKindOfWrite(ServerOptions{}.countCacheBytes);
}

// The expectation of at least one build applies under this small cap as well, so some structure
// has to fit in it; the bytes in use must stay within 4096.
TEST(DocstoreCounts, ARangeTooLargeForTheCapIsWalked) {
    // v's structure would take more than half of 4 KiB: its counts walk the index; totals still
    // come from theirs.
    CountThroughEveryKindOfWrite(4 * 1024);
}

TEST(DocstoreCounts, ConcurrentWritesLeaveTheStructuresExact) {
    // Counts built while writers run (a build's snapshot, then the commits made during its scan) end
    // equal to the walk once the writes are done.
    TestServer s({}, true);
    // Values 0 to 49 occur six times each, so before the writers start v > 20 matches 29 * 6 = 174
    // documents.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(s.PatchDoc(fmt::format("board/p{:03}", i), fmt::format(R"({{"fields":{{"v":{{"integerValue":"{}"}}}}}})", i % 50)).status, 200);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            // A generator per thread, because std::mt19937 may not be shared without locking. The
            // index is captured by value, as the loop variable changes while the threads run.
            std::mt19937 rng(static_cast<unsigned>(w));
            while (!stop.load()) {
                const std::string id = fmt::format("board/p{:03}", rng() % 400);
                // The writers ignore the replies. No model is kept here and the server's two
                // answers are compared with each other, so a write that fails does not upset the
                // result.
                if (rng() % 5 == 0) s.Rpc(":commit", R"({"writes":[{"delete":")" + kName + id + R"("}]})");
                else s.PatchDoc(id, fmt::format(R"({{"fields":{{"v":{{"integerValue":"{}"}}}}}})", rng() % 50));
            }
        });
    auto count = [&](const std::string& where, bool walk) {
        const std::string body = R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"board"}])" + where +
                                 R"(},"aggregations":[{"alias":"n","count":{}}]})" + (walk ? R"(,"newTransaction":{}})" : "}");
        auto r = s.Rpc(":runAggregationQuery", body);
        EXPECT_EQ(r.status, 200) << r.body;
        return nlohmann::json::parse(r.body)[0]["result"]["aggregateFields"]["n"]["integerValue"].get<std::string>();
    };
    const std::string above = R"(,"where":{"fieldFilter":{"field":{"fieldPath":"v"},"op":"GREATER_THAN","value":{"integerValue":"20"}}})";
    // These results are dropped because a count taken among running writes has no fixed right
    // answer. The calls are there to have structures built and used while commits arrive.
    for (int i = 0; i < 40; ++i) {
        count(above, false);
        count("", false);
    }
    stop = true;
    // The writers must be finished before the comparison; a write landing between the two counts
    // would make them differ with nothing wrong.
    for (auto& t : writers) t.join();
    EXPECT_EQ(count(above, false), count(above, true));
    EXPECT_EQ(count("", false), count("", true));
}

// The board's indexes as docs/online.md declares them for the hosted service.
const std::string kBoardIndexes = R"({"indexes":[
  {"collectionGroup":"collectibles","queryScope":"COLLECTION","fields":[
    {"fieldPath":"collectibleCount","order":"DESCENDING"},{"fieldPath":"highScore","order":"DESCENDING"},
    {"fieldPath":"__name__","order":"ASCENDING"}]},
  {"collectionGroup":"collectibles","queryScope":"COLLECTION","fields":[
    {"fieldPath":"collectibleCount","order":"ASCENDING"},{"fieldPath":"highScore","order":"ASCENDING"},
    {"fieldPath":"__name__","order":"ASCENDING"}]}],
  "fieldOverrides":[]})";

// Relative to the documents root: collection "collectibles" under document boards/w1. The queries
// are therefore posted to boards/w1 and name only the last segment.
const std::string kBoard = "boards/w1/collectibles";

// Two servers fed the same writes, one keeping the composite indexes: every query must answer the
// same rows and counts on both (and each count the same as the walk inside a transaction).
class BoardPair {
public:
    BoardPair() : plain_(Options(false), true), indexed_(Options(true), true) {}
    // Static so that a test running its own server on a file can use the same declarations. The
    // two option sets differ in the index text alone, so any difference in answers comes from the
    // composite indexes.
    static ServerOptions Options(bool indexed) {
        ServerOptions o;
        if (indexed) o.indexesText = kBoardIndexes;
        return o;
    }
    void Write(const std::string& body) {
        for (TestServer* s : {&plain_, &indexed_}) {
            auto r = s->Rpc(":commit", body);
            ASSERT_EQ(r.status, 200) << r.body;
        }
    }
    // A document's fields: collectibles and score as integers mostly, sometimes of another type or absent.
    std::string EntryFields() {
        // Out of twenty draws one gives no field, one a string, one a double and seventeen an
        // integer. Spreads of 5 and 8 put 260 entries on about 40 pairs, so ties on both fields
        // are common and the name has to decide the order.
        auto number = [&](int spread) -> std::string {
            const unsigned r = rng_() % 20;
            if (r == 0) return "";
            if (r == 1) return R"({"stringValue":"x"})";
            if (r == 2) return fmt::format(R"({{"doubleValue":{}}})", rng_() % spread);  // equal to the integer
            return fmt::format(R"({{"integerValue":"{}"}})", rng_() % spread);
        };
        std::string f = "{";
        const std::string cc = number(5), hs = number(8);
        if (!cc.empty()) f += R"("collectibleCount":)" + cc;
        // The comma belongs only between two present fields; with both absent the result is {}, an
        // entry that exists but has neither field.
        if (!hs.empty()) f += std::string(cc.empty() ? "" : ",") + R"("highScore":)" + hs;
        return f + "}";
    }
    // The update carries no mask, so it creates the entry or replaces it whole: a field missing
    // from the new text is removed from the stored entry.
    std::string Update(const std::string& id, const std::string& fields) {
        return R"({"update":{"name":")" + kName + kBoard + "/" + id + R"(","fields":)" + fields + "}}";
    }
    std::string Id() { return fmt::format("u{:03}", rng_() % 260); }
    std::mt19937& Rng() { return rng_; }

    // Compares the documents as arrays, so their order must match as well as their content. The
    // query must match something: the last expectation keeps two empty replies from passing as
    // equal.
    void SameRows(const std::string& structuredQuery) {
        SCOPED_TRACE(structuredQuery);
        const std::string body = R"({"structuredQuery":)" + structuredQuery + "}";
        auto a = plain_.Post(kBase + "boards/w1:runQuery", body);
        auto b = indexed_.Post(kBase + "boards/w1:runQuery", body);
        ASSERT_EQ(a.status, 200) << a.body;
        ASSERT_EQ(b.status, 200) << b.body;
        // Only elements holding a document are kept, since a reply may contain others that carry
        // no row.
        auto docs = [](const Reply& r) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& e : nlohmann::json::parse(r.body))
                if (e.contains("document")) {
                    auto d = e["document"];
                    d.erase("createTime");  // each server's own
                    d.erase("updateTime");
                    out.push_back(d);
                }
            return out;
        };
        EXPECT_EQ(docs(a), docs(b));
        EXPECT_GT(docs(a).size(), 0u);
    }
    // The server is a parameter rather than one of the members, which lets another test ask a
    // server of its own through this method.
    std::int64_t Count(TestServer& s, const std::string& where, bool walk) {
        const std::string body = R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"collectibles"}],"where":)" +
                                 where + R"(},"aggregations":[{"alias":"n","count":{}}]})" +
                                 (walk ? R"(,"newTransaction":{"readOnly":{}}})" : "}");
        auto r = s.Post(kBase + "boards/w1:runAggregationQuery", body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return -1;
        return std::stoll(nlohmann::json::parse(r.body)[0]["result"]["aggregateFields"]["n"]["integerValue"].get<std::string>());
    }
    void SameCount(const std::string& where) {
        SCOPED_TRACE(where);
        // The walk on the server without composite indexes is the reference for the other three
        // answers, so a wrong composite index cannot influence the expected value.
        const std::int64_t walk = Count(plain_, where, true);
        EXPECT_EQ(Count(plain_, where, false), walk);
        EXPECT_EQ(Count(indexed_, where, false), walk);
        EXPECT_EQ(Count(indexed_, where, true), walk);
    }

    // Public because the test reads each server's statistics.
    TestServer plain_, indexed_;

private:
    std::mt19937 rng_{5};
};

// The value is inserted as finished JSON, so it has to come already wrapped in its type, as Int
// does.
std::string Filter(const std::string& field, const std::string& op, const std::string& value) {
    return R"({"fieldFilter":{"field":{"fieldPath":")" + field + R"("},"op":")" + op + R"(","value":)" + value + "}}";
}
std::string Int(long long n) { return fmt::format(R"({{"integerValue":"{}"}})", n); }

// Expects a filled board, since SameRows rejects an empty result. It draws from the pair's
// generator, so a second call tries other entries and bounds.
void CheckBoard(BoardPair& p) {
    const std::string from = R"("from":[{"collectionId":"collectibles"}])";
    const std::string ranking = R"("orderBy":[{"field":{"fieldPath":"collectibleCount"},"direction":"DESCENDING"},)"
                                R"({"field":{"fieldPath":"highScore"},"direction":"DESCENDING"},)"
                                R"({"field":{"fieldPath":"__name__"},"direction":"ASCENDING"}])";
    const std::string select = R"("select":{"fields":[{"fieldPath":"collectibleCount"},{"fieldPath":"highScore"}]})";
    // The game's top rows; the whole board; its reverse (read backwards); ascending (the other index);
    // an equality on the first field, then the rest of the order; an offset.
    p.SameRows("{" + from + "," + select + "," + ranking + R"(,"limit":40})");
    p.SameRows("{" + from + "," + ranking + "}");
    // The exact reverse of the first declared index, including the name, which is why reading that
    // index backwards can serve it.
    p.SameRows("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"collectibleCount"},"direction":"ASCENDING"},)"
                            R"({"field":{"fieldPath":"highScore"},"direction":"ASCENDING"},)"
                            R"({"field":{"fieldPath":"__name__"},"direction":"DESCENDING"}],"limit":30})");
    p.SameRows("{" + from + R"(,"orderBy":[{"field":{"fieldPath":"collectibleCount"}},{"field":{"fieldPath":"highScore"}}],"offset":5})");
    // With collectibleCount fixed to 3, what is left of the first index is already sorted by
    // highScore descending and then by name, as asked here.
    p.SameRows("{" + from + R"(,"where":)" + Filter("collectibleCount", "EQUAL", Int(3)) +
               R"(,"orderBy":[{"field":{"fieldPath":"highScore"},"direction":"DESCENDING"},{"field":{"fieldPath":"__name__"}}]})");
    // The rank's tied count for entries across the board (and names at either end), the same form
    // turned the other way, and single ranges of the score within one collectibles value (also of
    // another type than the scores, and inclusive).
    for (int i = 0; i < 12; ++i) {
        const long long c = static_cast<long long>(p.Rng()() % 5), h = static_cast<long long>(p.Rng()() % 8);
        const std::string ref = R"({"referenceValue":")" + kName + kBoard + "/" + p.Id() + R"("})";
        // Counts entries with c collectibles that score beyond h, or score exactly h and have a
        // name beyond ref. For c = 3, h = 5 and u100 the first call below counts scores 6 and 7,
        // plus those entries at 5 whose name comes before u100.
        auto tied = [&](const char* scoreOp, const char* nameOp) {
            return R"({"compositeFilter":{"op":"AND","filters":[)" + Filter("collectibleCount", "EQUAL", Int(c)) +
                   R"(,{"compositeFilter":{"op":"OR","filters":[)" + Filter("highScore", scoreOp, Int(h)) +
                   R"(,{"compositeFilter":{"op":"AND","filters":[)" + Filter("highScore", "EQUAL", Int(h)) + "," +
                   Filter("__name__", nameOp, ref) + "]}}]}}]}}";
        };
        p.SameCount(tied("GREATER_THAN", "LESS_THAN"));
        // Complements the form above: the inclusive name bound takes in ref itself, so for one c
        // the two counts together cover each entry with a numeric score once.
        p.SameCount(tied("LESS_THAN", "GREATER_THAN_OR_EQUAL"));
        // Every third round, starting with the first, compares the score with the string "a", so
        // only entries whose score is the string "x" can match and the numbers must stay out.
        for (const char* op : {"GREATER_THAN", "LESS_THAN_OR_EQUAL", "GREATER_THAN_OR_EQUAL", "LESS_THAN"})
            p.SameCount(R"({"compositeFilter":{"op":"AND","filters":[)" + Filter("collectibleCount", "EQUAL", Int(c)) + "," +
                        Filter("highScore", op, i % 3 == 0 ? std::string(R"({"stringValue":"a"})") : Int(h)) + "]}}");
    }
}

TEST(DocstoreCounts, CompositeIndexesGiveTheRowsAndCountsOfTheCurrentPath) {
    BoardPair p;
    for (int c = 0; c < 4; ++c) {
        std::string writes;
        for (int i = 0; i < 65; ++i) writes += (i ? "," : "") + p.Update(fmt::format("u{:03}", c * 65 + i), p.EntryFields());
        p.Write(R"({"writes":[)" + writes + "]}");
    }
    CheckBoard(p);
    // Equal answers alone would not show that the composite index was used; the larger number of
    // structures on the indexed server does. It is read here, after CheckBoard has asked the
    // counts that build them.
    EXPECT_GT(p.indexed_.Instance().Stats().countStructures, p.plain_.Instance().Stats().countStructures)
        << "the indexed server counted from the composite index's structure";
    // Moves within the board and across types, fields removed, deletes; then the same again.
    for (int i = 0; i < 120; ++i) {
        // One step in six deletes and the others replace an entry, one write per commit. The
        // structures from the first CheckBoard already exist, so the second one also tests them
        // after changes.
        const unsigned r = p.Rng()() % 6;
        if (r == 0) p.Write(R"({"writes":[{"delete":")" + kName + kBoard + "/" + p.Id() + R"("}]})");
        else p.Write(R"({"writes":[)" + p.Update(p.Id(), p.EntryFields()) + "]}");
    }
    CheckBoard(p);
}

TEST(DocstoreCounts, CompositeIndexesAreMadeOnOpenAndDroppedWhenNoLongerDeclared) {
    const auto dir = MakeTempDir();
    const std::string db = (dir / "board.db").string();
    // The runs share one database file. Each server lives in its own block so that it is closed
    // before rows() reads the file or the next server opens it.
    auto serve = [&](bool indexed) {
        ServerOptions o = BoardPair::Options(indexed);
        o.dataPath = db;
        return std::make_unique<TestServer>(o, true);
    };
    // Reads the file directly, past the server: the number of composite rows and the format
    // version. A statement that cannot be prepared leaves st null, stepping it yields no row, and
    // the result is -1, which matches no expectation.
    auto rows = [&] {
        sqlite3* h = nullptr;
        EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        auto one = [&](const char* sql) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(h, sql, -1, &st, nullptr);
            const std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
            sqlite3_finalize(st);
            return n;
        };
        const std::pair<std::int64_t, std::int64_t> out{one("SELECT count(*) FROM field_index WHERE kind=2"), one("PRAGMA user_version")};
        sqlite3_close(h);
        return out;
    };
    const std::string where = R"({"compositeFilter":{"op":"AND","filters":[)" + Filter("collectibleCount", "EQUAL", Int(2)) + "," +
                              Filter("highScore", "GREATER_THAN", Int(3)) + "]}}";
    std::int64_t expected = 0;
    {
        auto s = serve(false);
        std::string writes;
        for (int i = 0; i < 100; ++i) {
            writes += (i ? "," : "") + std::string(R"({"update":{"name":")") + kName + kBoard + fmt::format("/e{:03}", i) +
                      R"(","fields":{"collectibleCount":)" + Int(i % 4) + R"(,"highScore":)" + Int(i % 7) + "}}}";
            // Evaluates the filter on the generated values. Entries 6, 18, 26, 34, 46, 54, 62, 74,
            // 82 and 90 satisfy both conditions, so expected ends at 10.
            expected += i % 4 == 2 && i % 7 > 3;
        }
        ASSERT_EQ(s->Rpc(":commit", R"({"writes":[)" + writes + "]}").status, 200);
    }
    EXPECT_EQ(rows(), (std::pair<std::int64_t, std::int64_t>{0, 2}));
    {
        auto s = serve(true);  // made from the documents already there: one row per index and entry
        // Used only for its Count method, which is pointed at the server under test; the pair's
        // own two servers are not asked.
        BoardPair counter;
        EXPECT_EQ(counter.Count(*s, where, false), expected);
        EXPECT_EQ(s->Instance().Stats().countStructures, 1u);
    }
    // 100 entries in two declared indexes make 200 rows, and keeping them raises the file's
    // version from 2 to 3.
    EXPECT_EQ(rows(), (std::pair<std::int64_t, std::int64_t>{200, 3}));
    {
        auto s = serve(false);  // not kept by a server without them: gone, and the file is format 2 again
        // This write happens while no composite rows are kept, so the next indexed server has to
        // build them from the documents as they are now, not from earlier rows.
        ASSERT_EQ(s->PatchDoc(kBoard + "/e002", R"({"fields":{"collectibleCount":{"integerValue":"0"}}})").status, 200);
    }
    EXPECT_EQ(rows(), (std::pair<std::int64_t, std::int64_t>{0, 2}));
    {
        auto s = serve(true);
        BoardPair counter;
        // Entry e002 had 2 collectibles but a score of 2 % 7 = 2, not above 3. It was not among
        // those counted, so the subtracted term is 0 and the answer is still 10.
        EXPECT_EQ(counter.Count(*s, where, false), expected - (2 % 7 > 3 ? 1 : 0));
    }
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing and failing the test.
    std::filesystem::remove_all(dir, ec);
}

TEST(DocstoreCounts, BadIndexDeclarationsAreRefusedAtStart) {
    // Pairs a declaration with a fragment that the error must contain, so the message has to point
    // at the cause while the wording around it stays free to change.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "is not a JSON object"},
        {R"({"indexes":[{"collectionGroup":"c","queryScope":"COLLECTION_GROUP","fields":[{"fieldPath":"a","order":"ASCENDING"},{"fieldPath":"b","order":"ASCENDING"}]}]})",
         "COLLECTION_GROUP"},
        {R"({"indexes":[{"collectionGroup":"c","fields":[{"fieldPath":"a","arrayConfig":"CONTAINS"},{"fieldPath":"b","order":"ASCENDING"}]}]})",
         "arrayConfig"},
        {R"({"indexes":[{"collectionGroup":"c","fields":[{"fieldPath":"a","order":"ASCENDING"},{"fieldPath":"__name__","order":"DESCENDING"}]}]})",
         "__name__"},
        {R"({"indexes":[{"collectionGroup":"c","fields":[{"fieldPath":"a","order":"ASCENDING"}]}]})", "two fields"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        ServerOptions o;
        o.indexesText = text;
        try {
            // The refusal has to come from the constructor as a std::runtime_error. A server that
            // starts is reported as a failure, and an exception of an unrelated type is not caught
            // here, so it fails the test too.
            TestServer s(o, true);
            ADD_FAILURE() << "started";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vq::docstore::test
