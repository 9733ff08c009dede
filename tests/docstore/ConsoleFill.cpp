// docstore_console_fill: writes a data file the console can be shown and measured on, the way the
// game's clients would leave it: board entries on the three boards, players' names, verified runs
// and analytics events over the last days. Deterministic (a fixed seed), written straight into the
// store by many threads (group commit, no fsync): a million entries take seconds, not an hour of
// HTTP round trips.
//
//   docstore_console_fill --data FILE [--project P] [--entries N] [--week KEY] [--day KEY]
//                         [--players-with-events N] [--verified N]
#include "Json.h"
#include "Path.h"
#include "Rules.h"
#include "Store.h"
#include "Time.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace vq::docstore;

namespace {

// A stateless scramble of an index: the same input gives the same value in any thread and on any
// run, so the writers need no shared generator. The unsigned arithmetic wraps by definition.
std::uint64_t Mix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// The number travels as decimal text, which keeps all 64 bits; a JSON number read as a double
// would lose digits above 2^53.
Json Int(std::int64_t v) { return Json{{"integerValue", std::to_string(v)}}; }
Json Text(const std::string& v) { return Json{{"stringValue", v}}; }

// The text form is made from op.fields, after the move, because the fields parameter is then
// empty. Both forms have to describe the same document.
WriteOp Doc(const std::string& db, std::vector<std::string> segments, Json fields) {
    WriteOp op;
    op.trusted = true;
    op.path.database = db;
    op.path.segments = std::move(segments);
    op.fields = std::move(fields);
    op.fieldsText = ToCompact(op.fields);
    return op;
}

// Cuts at each slash and keeps empty pieces: "a/b" gives {a, b}, "a/" gives {a, ""}. For the last
// piece end is npos, and substr clamps the huge length to the end of the string.
std::vector<std::string> Split(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto end = s.find('/', start);
        out.push_back(s.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string data, project = "velquor", week = "2026-W01", day = "2026-01-01";
    long entries = 2000, eventPlayers = 300, verified = 50;
    // Options are read in pairs, so i + 1 must still be inside argv before the value is touched.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--data") data = v;
        else if (k == "--project") project = v;
        else if (k == "--entries") entries = std::atol(v.c_str());
        else if (k == "--week") week = v;
        else if (k == "--day") day = v;
        else if (k == "--players-with-events") eventPlayers = std::atol(v.c_str());
        else if (k == "--verified") verified = std::atol(v.c_str());
        else {
            std::cerr << "docstore_console_fill: unknown option " << k << "\n";
            return 2;
        }
    }
    // atol turns text that is no number into 0, so "--entries abc" ends here with the usage text.
    if (data.empty() || entries < 1) {
        std::cerr << "usage: docstore_console_fill --data FILE [--project P] [--entries N] [--week KEY] [--day KEY]\n";
        return 2;
    }
    const std::string db = "projects/" + project + "/databases/(default)";
    const auto t0 = std::chrono::steady_clock::now();
    Rules rules = Rules::AllowAll();
    Store store(data, false, rules, nullptr);

    // Every write of the fill, made on the fly by index: entries, then names, then the rest.
    const std::int64_t nowUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch()).count();
    const std::int64_t dayUs = 86'400'000'000LL;
    // One analytics event of a player: atUs is microseconds since the Unix epoch, and length and
    // score are written out only for game_over.
    struct Event {
        std::string name;
        std::int64_t atUs;
        double length;
        std::int64_t score;
    };
    // Padding to seven digits makes the ids sort as text in the order of their index, up to
    // 9,999,999.
    auto uid = [](long i) { return fmt::format("dev{:07}", i); };
    // Players with events: a first day in the last 30 days, a session that day and on some later
    // days (half come back the next day, a fifth a week later), one to three runs a session.
    auto eventsOf = [&](long p) {
        std::vector<Event> out;
        const std::uint64_t h = Mix(static_cast<std::uint64_t>(p) * 7919);
        // Days are counted backwards from now, so a later visit has a smaller number. With h % 30
        // = 20, h divides by both 2 and 5 and the days are 20, 19 and 13. The guards on first keep
        // a return visit from falling in the future.
        const int first = static_cast<int>(h % 30);
        std::vector<int> days = {first};
        if (h % 2 == 0 && first >= 1) days.push_back(first - 1);
        if (h % 5 == 0 && first >= 7) days.push_back(first - 7);
        for (int d : days) {
            // Up to an hour is taken off by hash, so the players' sessions do not all open at the
            // same moment.
            const std::int64_t base = nowUs - static_cast<std::int64_t>(d) * dayUs - static_cast<std::int64_t>(h % 3600) * 1'000'000;
            out.push_back({"app_open", base, 0, 0});
            const int runs = 1 + static_cast<int>(Mix(h + static_cast<std::uint64_t>(d)) % 3);
            for (int r = 0; r < runs; ++r) {
                // r stays below 3, so d * 31 + r differs for each day and run of a player: day 2,
                // run 1 gives 63.
                const std::uint64_t hr = Mix(h ^ static_cast<std::uint64_t>(d * 31 + r));
                const std::int64_t score = static_cast<std::int64_t>(hr % 700);
                // Runs end a minute apart after the session opens. A score of 100 gives a length
                // of 25.25, and the added quarter keeps a score of 0 from having no length.
                out.push_back({"game_over", base + (r + 1) * 60'000'000LL, static_cast<double>(score) / 4.0 + 0.25, score});
            }
        }
        return out;
    };

    // The only work queue: fetch_add hands each index to exactly one thread, and the index alone
    // decides what is written.
    std::atomic<long> next{0};
    std::atomic<long> failed{0};
    const long boardWrites = entries, nameWrites = entries;
    const long weekly = entries / 2, daily = entries / 4;
    // The sections are summed in the order the worker takes them off, so a new section must be
    // added in both places. The defaults give 2000 + 2000 + 1000 + 500 + 100 + 300 = 5900 indexes.
    const long total = boardWrites + nameWrites + weekly + daily + 2 * std::min(verified, entries) + eventPlayers;
    auto worker = [&] {
        for (long i; (i = next.fetch_add(1)) < total;) {
            std::vector<WriteOp> ops;
            long k = i;
            // The values depend on p alone, so a player has the same row on the three boards
            // whichever thread writes it.
            auto entry = [&](long p) {
                const std::uint64_t h = Mix(static_cast<std::uint64_t>(p));
                return Json{{"collectibleCount", Int(static_cast<std::int64_t>(h % 5000))},
                            {"highScore", Int(static_cast<std::int64_t>((h >> 20) % 2000))},
                            {"timestamp", Text("2026-01-01T00:00:00Z")}};
            };
            // Each condition below also subtracts the section before it, so k is counted from the
            // start of its own section. With the defaults, index 4500 becomes 2500, then 500, and
            // lands in the weekly board as player 1000.
            if (k < boardWrites) {
                ops.push_back(Doc(db, {"leaderboardData", uid(k)}, entry(k)));
            } else if ((k -= boardWrites) < nameWrites) {
                ops.push_back(Doc(db, {"users", uid(k)}, Json{{"userName", Text(fmt::format("Pilot{:07}", k))}}));
            } else if ((k -= nameWrites) < weekly) {
                auto seg = Split("weeklyLeaderboard/" + week + "/collectibles");
                seg.push_back(uid(k * 2));
                ops.push_back(Doc(db, seg, entry(k * 2)));
            } else if ((k -= weekly) < daily) {
                auto seg = Split("dailyLeaderboard/" + day + "/collectibles");
                // Every fourth player: 4k stays below entries, and these players are on the weekly
                // board too, which takes every second one.
                seg.push_back(uid(k * 4));
                ops.push_back(Doc(db, seg, entry(k * 4)));
            } else if ((k -= daily) < 2 * std::min(verified, entries)) {
                // Two neighbouring indexes share a player: 6 and 7 are both player 3, the even one
                // writing the run and the odd one the best. Different threads may take them, so
                // both derive the run id and score from p.
                const long p = k / 2;
                const std::uint64_t h = Mix(static_cast<std::uint64_t>(p));
                // The same bits as highScore in entry, so the verified score agrees with the
                // player's board row.
                const std::int64_t score = static_cast<std::int64_t>((h >> 20) % 2000);
                const std::string when = FormatMicros(nowUs - static_cast<std::int64_t>(p) * 3'600'000'000LL);
                if (k % 2 == 0)
                    ops.push_back(Doc(db, {"verifiedRuns", fmt::format("{}_{}", uid(p), h % 100000)},
                                      Json{{"score", Int(score)}, {"runTime", Json{{"doubleValue", static_cast<double>(score) / 4.0}}},
                                           {"collectibles", Int(static_cast<std::int64_t>(h % 90))}, {"device", Text(uid(p))},
                                           {"recordSha256", Text(std::string(64, 'a'))}, {"stateHash", Text("0123456789abcdef")},
                                           {"verifiedAt", Json{{"timestampValue", when}}}}));
                else
                    ops.push_back(Doc(db, {"verifiedBest", uid(p)},
                                      Json{{"score", Int(score)}, {"run", Text(fmt::format("{}_{}", uid(p), h % 100000))},
                                           {"runTime", Json{{"doubleValue", static_cast<double>(score) / 4.0}}},
                                           {"collectibles", Int(static_cast<std::int64_t>(h % 90))}, {"verifiedAt", Json{{"timestampValue", when}}}}));
            } else {
                // What is left is the player number for events, from 0 to eventPlayers - 1. One
                // index here yields several documents.
                k -= 2 * std::min(verified, entries);
                int n = 0;
                for (const Event& e : eventsOf(k)) {
                    Json params = e.name == "game_over"
                                      ? Json{{"survival_time", Json{{"doubleValue", e.length}}}, {"score", Int(e.score)}}
                                      : Json::object();
                    // The running n keeps ids apart even if two events share a name and a
                    // millisecond. An event without parameters gets an empty mapValue with no
                    // "fields" key.
                    ops.push_back(Doc(db, {"analytics", fmt::format("{}_{}_{}_{}", uid(k), e.name, e.atUs / 1000, 1000 + n++)},
                                      Json{{"eventName", Text(e.name)},
                                           {"timestamp", Json{{"timestampValue", FormatMicros(e.atUs)}}},
                                           {"parameters", Json{{"mapValue", params.empty() ? Json::object() : Json{{"fields", params}}}}}}));
                }
            }
            // A failed write is counted and the fill goes on; the count decides the exit code at
            // the end.
            for (auto& op : ops)
                if (store.Write(std::move(op)).error) ++failed;
        }
    };
    std::vector<std::thread> threads;
    // Enough writers to fill batches; a small fill (the browser test's) stays light on a busy machine.
    const long writers = std::clamp(total / 500, 4L, 48L);
    // The worker captures by reference, so its copies share next and failed; the threads must be
    // joined before those go out of scope. The defaults give 5900 / 500 = 11 threads.
    for (long t = 0; t < writers; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    // Closed before the clock is read, so the reported time includes the closing.
    store.Close();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("filled %s: %ld entries (%ld weekly, %ld daily), %ld verified players, events of %ld players in %.1f s; %ld failed\n",
                data.c_str(), entries, weekly, daily, std::min(verified, entries), eventPlayers, s, failed.load());
    return failed.load() == 0 ? 0 : 1;
}
