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

#include <fmt/format.h>

#include <map>
#include <optional>
#include <random>

namespace vq::docstore::test {
namespace {

const std::string kName = "projects/test/databases/(default)/documents/";

TEST(DocstoreCounts, KeyCountsMatchASortedMap) {
    std::mt19937 rng(7);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        KeyCounts kc;
        std::map<std::string, std::int64_t> model;
        // A bulk build (sorted), then random changes: many new keys in one place (splits), counts
        // down to zero (keys and whole blocks removed).
        const int bulk = round == 0 ? 0 : 3000;
        for (int i = 0; i < bulk; ++i) {
            const std::string k = fmt::format("k{:06}", i * 10);
            const std::int64_t c = 1 + static_cast<std::int64_t>(rng() % 4);
            kc.Append(k, c);
            model[k] = c;
        }
        kc.Finish();
        auto key = [&] {
            const unsigned r = rng() % 100;
            if (r < 40) return fmt::format("k{:06}", 15000 + rng() % 600);  // a crowded stretch
            return fmt::format("k{:06}", rng() % 40000);
        };
        for (int step = 0; step < 20000; ++step) {
            const std::string k = key();
            auto it = model.find(k);
            const bool down = it != model.end() && rng() % 2 == 0;
            const std::int64_t delta = down ? -1 : 1;
            EXPECT_TRUE(kc.Add(k, delta));
            if (down && --it->second == 0) model.erase(it);
            else if (!down) ++model[k];
            if (step % 97 == 0) {
                // Ranks at, between and beyond the keys.
                for (const std::string& probe : std::vector<std::string>{k, k + "5", std::string(), std::string("z"), key()}) {
                    std::int64_t below = 0, atMost = 0;
                    for (const auto& [mk, mc] : model) {
                        below += mk < probe ? mc : 0;
                        atMost += mk <= probe ? mc : 0;
                    }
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
        EXPECT_EQ(kc.Range(lo, false, true, hi, true), inRange);
        EXPECT_EQ(kc.Range(lo, true, false, {}, false), kc.Total() - kc.Below(lo, false));
    }
    // Removing what is not there is refused (the structure no longer mirrors its rows), never negative.
    KeyCounts kc;
    EXPECT_FALSE(kc.Add("a", -1));
    EXPECT_TRUE(kc.Add("a", 2));
    EXPECT_FALSE(kc.Add("a", -3));
    EXPECT_EQ(kc.Total(), 0);
}

// A value of `v` in the test's model: a canonical value, or none (the field is absent).
using Value = std::optional<Json>;

class CountFixture {
public:
    explicit CountFixture(TestServer& s) : s_(s) {}

    std::string RandomValueText() {
        const unsigned r = rng_() % 12;
        const long long n = static_cast<long long>(rng_() % 41) - 20;
        switch (r) {
            case 0: return R"({"nullValue":null})";
            case 1: return rng_() % 2 ? R"({"booleanValue":true})" : R"({"booleanValue":false})";
            case 2: return fmt::format(R"({{"doubleValue":{}.5}})", n);
            case 3: return fmt::format(R"({{"doubleValue":{}}})", n);  // the same number as the integer n
            case 4: return fmt::format(R"({{"timestampValue":"2025-06-{:02}T10:00:00Z"}})", 1 + rng_() % 28);
            case 5:
            case 6: return fmt::format(R"({{"stringValue":"{}"}})", std::string(1, static_cast<char>('a' + rng_() % 26)));
            case 7: return R"({"arrayValue":{"values":[{"integerValue":"1"}]}})";
            default: return fmt::format(R"({{"integerValue":"{}"}})", n);
        }
    }
    // The document's fields: `v` (or none), and an unrelated field.
    static std::string Fields(const std::optional<std::string>& v, int other) {
        std::string f = fmt::format(R"({{"other":{{"integerValue":"{}"}})", other);
        if (v) f += R"(,"v":)" + *v;
        return f + "}";
    }
    void Set(const std::string& id, const std::optional<std::string>& v) {
        model_[id] = v ? Value(CanonicalValue(OrderedJson::parse(*v), "v")) : Value();
    }

    void Patch(const std::string& id, const std::optional<std::string>& v) {
        auto r = s_.PatchDoc("board/" + id, R"({"fields":)" + Fields(v, static_cast<int>(rng_() % 5)) + "}");
        ASSERT_EQ(r.status, 200) << r.body;
        Set(id, v);
    }
    void Delete(const std::string& id) {
        auto r = s_.Rpc(":commit", R"({"writes":[{"delete":")" + kName + "board/" + id + R"("}]})");
        ASSERT_EQ(r.status, 200) << r.body;
        model_.erase(id);
    }
    std::string Id() { return fmt::format("d{:03}", rng_() % 400); }

    // count(where v OP x): without and inside a transaction (the walk), and from the model.
    void Check(const std::string& what) {
        SCOPED_TRACE(what);
        struct Filter {
            std::string op, value;
        };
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
                if (!v) continue;
                const int c = CompareValues(*v, x);
                if (f.op == "EQUAL") expected += c == 0;
                else if (TypeRank(*v) == TypeRank(x))
                    expected += f.op == "GREATER_THAN" ? c > 0 : f.op == "GREATER_THAN_OR_EQUAL" ? c >= 0 : f.op == "LESS_THAN" ? c < 0 : c <= 0;
            }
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

    std::int64_t Count(const std::string& where, const std::string& count = "{}", bool inTransaction = false) {
        const std::string body = R"({"structuredAggregationQuery":{"structuredQuery":{"from":[{"collectionId":"board"}])" + where +
                                 R"(},"aggregations":[{"alias":"n","count":)" + count + "}]}" +
                                 (inTransaction ? R"(,"newTransaction":{"readOnly":{}}})" : "}");
        auto r = s_.Rpc(":runAggregationQuery", body);
        EXPECT_EQ(r.status, 200) << r.body;
        if (r.status != 200) return -1;
        return std::stoll(nlohmann::json::parse(r.body)[0]["result"]["aggregateFields"]["n"]["integerValue"].get<std::string>());
    }
    void ExpectCount(const std::string& where, std::int64_t expected) {
        EXPECT_EQ(Count(where, "{}", true), expected) << "the walk";
        EXPECT_EQ(Count(where), expected) << "the structure";
    }

    std::mt19937& Rng() { return rng_; }
    std::size_t Size() const { return model_.size(); }

private:
    TestServer& s_;
    std::mt19937 rng_{11};
    std::map<std::string, Value> model_;
};

void CountThroughEveryKindOfWrite(std::size_t cacheBytes) {
    ServerOptions o;
    o.countCacheBytes = cacheBytes;
    TestServer s(o, true);
    CountFixture f(s);
    // Filled by commits of 50 writes.
    for (int c = 0; c < 6; ++c) {
        std::string writes;
        for (int i = 0; i < 50; ++i) {
            const std::string id = fmt::format("d{:03}", c * 50 + i);
            std::optional<std::string> v;
            if (f.Rng()() % 10) v = f.RandomValueText();
            writes += (i ? "," : "") + std::string(R"({"update":{"name":")") + kName + "board/" + id + R"(","fields":)" +
                      CountFixture::Fields(v, i) + "}}";
            f.Set(id, v);
        }
        ASSERT_EQ(s.Rpc(":commit", R"({"writes":[)" + writes + "]}").status, 200);
    }
    f.Check("filled");
    const ServerStats built = s.Instance().Stats();
    EXPECT_GT(built.countStructureBuilds, 0u) << "the counts came from the structures";
    EXPECT_LE(built.countStructureBytes, cacheBytes);

    // Moves of a value (within a type and across types), new documents, a field removed, deletes.
    for (int i = 0; i < 150; ++i) {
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
    EXPECT_EQ(s.Rpc(":commit", doomed).status, 404);
    f.Check("after a failed commit");
    const std::string batch = R"({"writes":[{"update":{"name":")" + kName + R"(board/new1","fields":{"v":{"integerValue":"7"}}}},)"
                              R"({"update":{"name":")" + kName + R"(board/none","fields":{}},"currentDocument":{"exists":true}},)"
                              R"({"update":{"name":")" + kName + R"(board/new2","fields":{"v":{"stringValue":"q"}}}}]})";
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
    f.Set("tx", R"({"integerValue":"100"})");
    f.Check("after a transaction");
}

TEST(DocstoreCounts, CountsEqualTheWalkThroughEveryKindOfWrite) {
    CountThroughEveryKindOfWrite(ServerOptions{}.countCacheBytes);
}

TEST(DocstoreCounts, ARangeTooLargeForTheCapIsWalked) {
    // v's structure would take more than half of 4 KiB: its counts walk the index; totals still
    // come from theirs.
    CountThroughEveryKindOfWrite(4 * 1024);
}

TEST(DocstoreCounts, ConcurrentWritesLeaveTheStructuresExact) {
    // Counts built while writers run (a build's snapshot, then the commits made during its scan) end
    // equal to the walk once the writes are done.
    TestServer s({}, true);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(s.PatchDoc(fmt::format("board/p{:03}", i), fmt::format(R"({{"fields":{{"v":{{"integerValue":"{}"}}}}}})", i % 50)).status, 200);
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            std::mt19937 rng(static_cast<unsigned>(w));
            while (!stop.load()) {
                const std::string id = fmt::format("board/p{:03}", rng() % 400);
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
    for (int i = 0; i < 40; ++i) {
        count(above, false);
        count("", false);
    }
    stop = true;
    for (auto& t : writers) t.join();
    EXPECT_EQ(count(above, false), count(above, true));
    EXPECT_EQ(count("", false), count("", true));
}

}  // namespace
}  // namespace vq::docstore::test
